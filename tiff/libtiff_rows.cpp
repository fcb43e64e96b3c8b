// Rows of the TIFF kinds libtiff reads for the codec, one strip or one row of tiles at a
// time. Each strip and each tile is read on its own, so that what a damaged one leaves out
// is the zeros of its fresh buffer, not what an earlier one left there; the whole-picture
// loader reads the same rows.

#include <algorithm>
#include <cstring>
#include <vector>

#include "tiff/codec_run.h"
#include "tiff/libtiff_rgba.h"
#include "tiff/rgb_order.h"

namespace pictavo {

namespace {

// A row of blocks whose RGBA raster is larger than this is left to the whole-picture
// loader.
constexpr std::uint64_t kMaxBlockRowBytes = std::uint64_t(64) << 20;

class TLibtiffRowReader final : public TPictureRowReader {
public:
    explicit TLibtiffRowReader(std::unique_ptr<TLibtiffRgba> file) : file_(std::move(file)) {
        info_.Width = int(file_->Width());
        info_.Height = int(file_->Height());
        info_.Format = file_->HasAlpha() ? TRowFormat::Rgba32 : TRowFormat::Bgr24;
        info_.BufferBytes = BlockRowBytes();
    }

    // What one row of blocks takes at most: its RGBA raster (for tiles, its rows in the
    // rows' format and one tile's raster, which are less).
    std::uint64_t BlockRowBytes() const { return std::uint64_t(file_->Width()) * file_->BlockRows() * 4; }

    void ReadRows(TRowSink& sink) override {
        TIFD scratch;
        RunOnDirectory(scratch, TTiffOperation::Load, [&] { Decode(sink); });
    }

private:
    // A row of pixels as libtiff gives it into the rows' format, at to.
    void Convert(std::uint8_t* from, std::uint8_t* to, std::uint32_t pixels) const {
        if (info_.Format == TRowFormat::Bgr24) {
            CopySwappingRedBlue(from, to, pixels, true);
            return;
        }
        // Associated alpha (and an unspecified extra sample, which libtiff takes as such)
        // holds premultiplied colours; the straight ones are recovered from them.
        if (!file_->StraightColours()) UnpremultiplyRgba(from, pixels);
        std::memcpy(to, from, std::size_t(pixels) * 4);
    }

    // A block's rows: the RGBA reading's (rgba), or for 8-bit RGB libtiff's decoded samples
    // with red and blue exchanged, into rows of rowBytes bytes at to.
    void Block(std::uint32_t first, std::uint32_t count, std::uint32_t column, std::uint32_t columns,
               std::vector<std::uint8_t>& rgba, std::uint8_t* to, std::size_t rowBytes) {
        if (file_->PlainRgb()) {
            const std::uint8_t* rgb = nullptr;
            std::size_t stride = 0;
            file_->ReadPlain(first, column, rgb, stride);
            for (std::uint32_t r = 0; r < count; ++r)
                CopySwappingRedBlue(rgb + std::size_t(r) * stride, to + std::size_t(r) * rowBytes, columns, false);
            return;
        }
        rgba.resize(std::size_t(columns) * count * 4);
        file_->Read(first, count, column, columns, rgba.data());
        for (std::uint32_t r = 0; r < count; ++r)
            Convert(rgba.data() + std::size_t(r) * columns * 4, to + std::size_t(r) * rowBytes, columns);
    }

    void Decode(TRowSink& sink) {
        const std::uint32_t width = file_->Width();
        const std::uint32_t height = file_->Height();
        const std::uint32_t blockRows = file_->BlockRows();
        const std::size_t rowBytes = std::size_t(width) * std::size_t(RowFormatBytes(info_.Format));
        std::vector<std::uint8_t> rgba;
        if (!file_->Tiled()) {
            // A strip's rows straight into the sink's.
            for (std::uint32_t first = 0; first < height; first += blockRows) {
                const std::uint32_t count = std::min(blockRows, height - first);
                if (file_->PlainRgb()) {
                    const std::uint8_t* rgb = nullptr;
                    std::size_t stride = 0;
                    file_->ReadPlain(first, 0, rgb, stride);
                    for (std::uint32_t r = 0; r < count; ++r) {
                        CopySwappingRedBlue(rgb + std::size_t(r) * stride, sink.NextRow(), width, false);
                        sink.RowDone();
                    }
                    continue;
                }
                rgba.resize(std::size_t(width) * count * 4);
                file_->Read(first, count, 0, width, rgba.data());
                for (std::uint32_t r = 0; r < count; ++r) {
                    Convert(rgba.data() + std::size_t(r) * width * 4, sink.NextRow(), width);
                    sink.RowDone();
                }
            }
            return;
        }
        // A row of tiles, tile by tile, into its rows in the rows' format.
        const std::uint32_t tile = file_->BlockColumns();
        const std::size_t pixelBytes = std::size_t(RowFormatBytes(info_.Format));
        std::vector<std::uint8_t> rows(rowBytes * blockRows);
        for (std::uint32_t first = 0; first < height; first += blockRows) {
            const std::uint32_t count = std::min(blockRows, height - first);
            for (std::uint32_t column = 0; column < width; column += tile)
                Block(first, count, column, std::min(tile, width - column), rgba, rows.data() + column * pixelBytes,
                      rowBytes);
            for (std::uint32_t r = 0; r < count; ++r) {
                std::memcpy(sink.NextRow(), rows.data() + std::size_t(r) * rowBytes, rowBytes);
                sink.RowDone();
            }
        }
    }

    std::unique_ptr<TLibtiffRgba> file_;
};

}  // namespace

std::unique_ptr<TPictureRowReader> LibtiffRowsOf(std::unique_ptr<TLibtiffRgba> file) {
    return std::make_unique<TLibtiffRowReader>(std::move(file));
}

std::unique_ptr<TPictureRowReader> OpenLibtiffRows(const std::string& fileName) {
    std::unique_ptr<TLibtiffRgba> file;
    TIFD scratch;
    RunOnDirectory(scratch, TTiffOperation::Load,
                   [&] { file = std::make_unique<TLibtiffRgba>(fileName, TStripTarget::Rows); });
    if (std::uint64_t(file->Width()) * file->BlockRows() * 4 > kMaxBlockRowBytes) return nullptr;
    return LibtiffRowsOf(std::move(file));
}

}  // namespace pictavo
