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

// A block (its RGBA raster) larger than this is left to the whole-picture loader.
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t(64) << 20;

class TLibtiffRowReader final : public TPictureRowReader {
public:
    explicit TLibtiffRowReader(std::unique_ptr<TLibtiffRgba> file) : file_(std::move(file)) {
        info_.Width = int(file_->Width());
        info_.Height = int(file_->Height());
        info_.Format = file_->HasAlpha() ? TRowFormat::Rgba32 : TRowFormat::Bgr24;
    }

    static std::uint64_t BlockBytes(const TLibtiffRgba& file) {
        return std::uint64_t(file.Width()) * file.BlockRows() * 4;
    }

    void ReadRows(TRowSink& sink) override {
        TIFD scratch;
        RunOnDirectory(scratch, TTiffOperation::Load, [&] { Decode(sink); });
    }

private:
    void Decode(TRowSink& sink) {
        const std::size_t width = file_->Width();
        const std::uint32_t height = file_->Height();
        const std::uint32_t block = file_->BlockRows();
        const bool alpha = file_->HasAlpha();
        const bool premultiplied = alpha && !file_->StraightColours();
        std::vector<std::uint8_t> rgba(width * block * 4);
        for (std::uint32_t first = 0; first < height; first += block) {
            const std::uint32_t count = std::min(block, height - first);
            file_->Read(first, count, rgba.data());
            for (std::uint32_t r = 0; r < count; ++r) {
                std::uint8_t* row = rgba.data() + std::size_t(r) * width * 4;
                std::uint8_t* out = sink.NextRow();
                if (!alpha) {
                    CopySwappingRedBlue(row, out, width, true);
                } else {
                    if (premultiplied) UnpremultiplyRgba(row, width);
                    std::memcpy(out, row, width * 4);
                }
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
    if (TLibtiffRowReader::BlockBytes(*file) > kMaxBlockBytes) return nullptr;
    return std::make_unique<TLibtiffRowReader>(std::move(file));
}

}  // namespace pictavo
