// Rows of the TIFF kinds libtiff reads for the codec, one strip or one row of tiles at a
// time: libtiff's RGBA reading runs over the same image as for the whole picture, each
// read starting at a block's first row, so every row comes out as the whole read gives it.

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
// A row of tiles is decoded in bands of about this many bytes of RGBA, a whole number of
// tiles wide, into the rows' format.
constexpr std::uint64_t kBandBytes = std::uint64_t(256) << 10;

class TLibtiffRowReader final : public TPictureRowReader {
public:
    explicit TLibtiffRowReader(std::unique_ptr<TLibtiffRgba> file) : file_(std::move(file)) {
        info_.Width = int(file_->Width());
        info_.Height = int(file_->Height());
        info_.Format = file_->HasAlpha() ? TRowFormat::Rgba32 : TRowFormat::Bgr24;
        info_.BufferBytes = BlockRowBytes();
    }

    // What one row of blocks takes at most: its RGBA raster (decoded in bands, its rows in
    // the rows' format and one band's raster, which are less).
    std::uint64_t BlockRowBytes() const {
        return std::uint64_t(file_->Width()) * file_->BlockRows() * 4;
    }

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
        if (!file_->StraightColours()) UnpremultiplyRgba(from, pixels);
        if (to != from) std::memcpy(to, from, std::size_t(pixels) * 4);
    }

    // 8-bit RGB: libtiff's decoded strips and tiles, their red and blue exchanged.
    void DecodePlain(TRowSink& sink) {
        const std::uint32_t width = file_->Width();
        const std::uint32_t height = file_->Height();
        const std::uint32_t blockRows = file_->BlockRows();
        const std::uint32_t tile = file_->BlockColumns();
        const std::uint8_t* rgb = nullptr;
        std::size_t stride = 0;
        if (!file_->Tiled()) {
            for (std::uint32_t first = 0; first < height; first += blockRows) {
                file_->ReadPlain(first, 0, rgb, stride);
                for (std::uint32_t r = 0; r < std::min(blockRows, height - first); ++r) {
                    CopySwappingRedBlue(rgb + std::size_t(r) * stride, sink.NextRow(), width, false);
                    sink.RowDone();
                }
            }
            return;
        }
        const std::size_t rowBytes = std::size_t(width) * 3;
        std::vector<std::uint8_t> rows(rowBytes * blockRows);
        for (std::uint32_t first = 0; first < height; first += blockRows) {
            const std::uint32_t count = std::min(blockRows, height - first);
            for (std::uint32_t column = 0; column < width; column += tile) {
                file_->ReadPlain(first, column, rgb, stride);
                for (std::uint32_t r = 0; r < count; ++r)
                    CopySwappingRedBlue(rgb + std::size_t(r) * stride, rows.data() + std::size_t(r) * rowBytes + column * 3,
                                        std::min(tile, width - column), false);
            }
            for (std::uint32_t r = 0; r < count; ++r) {
                std::memcpy(sink.NextRow(), rows.data() + std::size_t(r) * rowBytes, rowBytes);
                sink.RowDone();
            }
        }
    }

    void Decode(TRowSink& sink) {
        if (file_->PlainRgb()) return DecodePlain(sink);
        const std::uint32_t width = file_->Width();
        const std::uint32_t height = file_->Height();
        const std::uint32_t blockRows = file_->BlockRows();
        const std::uint32_t tile = file_->BlockColumns();
        const std::uint64_t tilesInBand = std::max<std::uint64_t>(1, kBandBytes / (std::uint64_t(tile) * blockRows * 4));
        const std::uint32_t band = std::uint32_t(std::min<std::uint64_t>(width, tilesInBand * tile));
        std::vector<std::uint8_t> rgba(std::size_t(band) * blockRows * 4);
        if (band == width) {
            // Strips, or tiles as wide as the picture: a block's rows straight to the sink.
            for (std::uint32_t first = 0; first < height; first += blockRows) {
                const std::uint32_t count = std::min(blockRows, height - first);
                file_->Read(first, count, 0, width, rgba.data());
                for (std::uint32_t r = 0; r < count; ++r) {
                    Convert(rgba.data() + std::size_t(r) * width * 4, sink.NextRow(), width);
                    sink.RowDone();
                }
            }
            return;
        }
        // A row of tiles, band by band, into its rows in the rows' format.
        const std::size_t pixelBytes = std::size_t(RowFormatBytes(info_.Format));
        const std::size_t rowBytes = std::size_t(width) * pixelBytes;
        std::vector<std::uint8_t> rows(rowBytes * blockRows);
        for (std::uint32_t first = 0; first < height; first += blockRows) {
            const std::uint32_t count = std::min(blockRows, height - first);
            for (std::uint32_t column = 0; column < width; column += band) {
                const std::uint32_t columns = std::min(band, width - column);
                file_->Read(first, count, column, columns, rgba.data());
                for (std::uint32_t r = 0; r < count; ++r)
                    Convert(rgba.data() + std::size_t(r) * columns * 4,
                            rows.data() + std::size_t(r) * rowBytes + std::size_t(column) * pixelBytes, columns);
            }
            for (std::uint32_t r = 0; r < count; ++r) {
                std::memcpy(sink.NextRow(), rows.data() + std::size_t(r) * rowBytes, rowBytes);
                sink.RowDone();
            }
        }
    }

    std::unique_ptr<TLibtiffRgba> file_;
};

}  // namespace

std::unique_ptr<TPictureRowReader> OpenLibtiffRows(const std::string& fileName) {
    std::unique_ptr<TLibtiffRgba> file;
    TIFD scratch;
    RunOnDirectory(scratch, TTiffOperation::Load,
                   [&] { file = std::make_unique<TLibtiffRgba>(fileName, TStripTarget::Rows); });
    auto reader = std::make_unique<TLibtiffRowReader>(std::move(file));
    if (reader->BlockRowBytes() > kMaxBlockRowBytes) return nullptr;
    return reader;
}

}  // namespace pictavo
