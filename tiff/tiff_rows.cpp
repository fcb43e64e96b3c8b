#include "tiff/tiff_rows.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_descriptor.h"
#include "tiff/codec_run.h"
#include "tiff/libtiff_rgba.h"
#include "tiff/lzw.h"
#include "tiff/rgb_order.h"
#include "tiff/tiff_image.h"
#include "tiff/tiff_kind.h"
#include "tiff/tiff_source.h"
#include "tiff/tiff_strips.h"

namespace pictavo {

namespace {

// Larger LZW strips (one strip for a whole large picture) decode in one block: the
// whole-picture loader reads them.
constexpr std::uint64_t kMaxStreamedStripBytes = std::uint64_t(16) << 20;
// Uncompressed rows are read in pieces of about this size.
constexpr std::uint64_t kReadPieceBytes = std::uint64_t(1) << 20;

[[noreturn]] void BadFormat() { throw ETiffError::ReadingBadFormat(); }

// The loader's predictor steps, shared rather than copied.
struct TPredictor : TTiffImage {
    using TTiffImage::UndoPredictor32;
    using TTiffImage::UndoPredictor8;
};

class TTiffRowReader final : public TPictureRowReader {
public:
    TTiffRowReader(FileDescriptor file, TIFD ifd)
        : file_(std::move(file)), source_(file_.Get()), ifd_(std::move(ifd)), layout_(ifd_) {
        info_.Width = int(layout_.width);
        info_.Height = int(layout_.height);
        info_.Format = TRowFormat::Bgr24;
        // A piece of uncompressed rows; an LZW strip's rows and about as many bytes of codes.
        std::uint64_t strip = 0;
        if (ifd_.Compression == kTiffCompressionLZW)
            for (std::uint64_t i = 0; i < layout_.strips; ++i) strip = std::max(strip, layout_.StripRows(i));
        info_.BufferBytes = ifd_.Compression == kTiffCompressionLZW ? 2 * strip * layout_.rowBytes : kReadPieceBytes;
    }

    // Whether every strip decodes within the streamed budget.
    bool StripsFit() const {
        if (ifd_.Compression != kTiffCompressionLZW) return true;
        for (std::uint64_t i = 0; i < layout_.strips; ++i)
            if (layout_.StripRows(i) * layout_.rowBytes > kMaxStreamedStripBytes) return false;
        return true;
    }

    void ReadRows(TRowSink& sink) override {
        TIFD scratch;
        RunOnDirectory(scratch, TTiffOperation::Load, [&] { Decode(sink); });
    }

private:
    // One row as the file stores it (the predictor undone, except for 24 bits with
    // prediction: predicted says so) into the sink, as the loader transfers it.
    void EmitRow(TRowSink& sink, std::uint8_t* row, bool predicted) {
        const std::size_t width = std::size_t(layout_.width);
        std::uint8_t* out = sink.NextRow();
        if (bits_ == 24 && predicted) UndoPredictorSwappingRedBlue(row, out, width);
        else if (bits_ == 24 || bits_ == 32) CopySwappingRedBlue(row, out, width, bits_ == 32);
        else if (line_.SetRow(0, bits_, row, std::size_t(layout_.rowBytes), colors_) &&
                 line_.GetRow(0, 24, lineRow_.data(), nullptr))
            std::memcpy(out, lineRow_.data(), width * 3);  // GetRow pads the row
        else
            BadFormat();
        sink.RowDone();
    }

    void Decode(TRowSink& sink) {
        bits_ = int(ifd_.BitsPerPixel);
        colors_ = PrepareTiffBitmap(ifd_, line_);
        line_.SetSize(int(layout_.width), 1);
        lineRow_.resize(std::size_t(DibRowBytes(int(layout_.width), 24)));
        const std::size_t rowBytes = std::size_t(layout_.rowBytes);
        std::vector<std::uint8_t> buffer;
        if (ifd_.Compression == kTiffCompressionNone) {
            // No predictor in uncompressed images, whatever the directory says. Each strip
            // gives at most RowsPerStrip rows: strips that leave rows out fail as the loader
            // fails, before any row.
            std::uint64_t rows = 0;
            for (std::uint64_t i = 0; i < layout_.strips; ++i) rows += layout_.TransferRows(i);
            if (rows < layout_.height) BadFormat();
            const std::uint64_t pieceRows = std::max<std::uint64_t>(1, kReadPieceBytes / layout_.rowBytes);
            for (std::uint64_t i = 0; i < layout_.strips; ++i) {
                const std::uint64_t stripRows = layout_.TransferRows(i);
                for (std::uint64_t first = 0; first < stripRows; first += pieceRows) {
                    const std::uint64_t count = std::min(pieceRows, stripRows - first);
                    buffer.resize(std::size_t(count * layout_.rowBytes));
                    source_.Read(ifd_.OffSets[i] + first * layout_.rowBytes, buffer.data(), buffer.size());
                    for (std::uint64_t r = 0; r < count; ++r) EmitRow(sink, buffer.data() + r * rowBytes, false);
                }
            }
            return;
        }
        // LZW, as the loader decodes a file held whole: every row of a strip, the rows its
        // codes do not give as zeros, the predictor undone on 8-bit samples only.
        TLZW lzw;
        std::vector<std::uint8_t> block;
        const std::size_t width = std::size_t(layout_.width);
        for (std::uint64_t i = 0; i < layout_.strips; ++i) {
            const std::uint64_t offset = ifd_.OffSets[i];
            const std::uint64_t stripRows = layout_.StripRows(i);
            block.assign(std::size_t(stripRows * layout_.rowBytes), 0);
            // The loader's code stream runs on to the file's end: a strip whose byte count
            // stops short of its rows is read on, as far as its rows can need.
            const std::uint64_t further = std::min<std::uint64_t>(
                source_.Size() - offset, TLZW::MaxEncodedSize(block.size()) + 4096);
            buffer.resize(std::size_t(std::min<std::uint64_t>(ifd_.ByteCounts[i], further)));
            source_.Read(offset, buffer.data(), buffer.size());
            std::size_t decoded = lzw.DecodeLZW(buffer.data(), buffer.size(), block.data(), block.size());
            if (decoded < block.size() && further > buffer.size()) {
                buffer.resize(std::size_t(further));
                source_.Read(offset, buffer.data(), buffer.size());
                std::fill(block.begin(), block.end(), 0);
                decoded = lzw.DecodeLZW(buffer.data(), buffer.size(), block.data(), block.size());
            }
            std::memset(block.data() + decoded, 0, block.size() - decoded);
            for (std::uint64_t r = 0; r < stripRows; ++r) {
                std::uint8_t* row = block.data() + r * rowBytes;
                if (ifd_.Prediction) {
                    if (bits_ == 32) TPredictor::UndoPredictor32(row, width - 1);
                    else if (bits_ == 8) TPredictor::UndoPredictor8(row, width - 1);
                }
                EmitRow(sink, row, ifd_.Prediction);
            }
        }
    }

    FileDescriptor file_;
    TFileTiffSource source_;
    TIFD ifd_;
    TStripLayout layout_;
    int bits_ = 0;
    TBitmap line_;  // one row in the loader's pixel format, for the indexed kinds
    TColorTable colors_;
    std::vector<std::uint8_t> lineRow_;  // its row in blue-green-red, as GetRow writes it
};

}  // namespace

std::unique_ptr<TPictureRowReader> OpenTiffRows(const std::string& fileName) {
    if (IsForeignTiffKind(fileName)) return OpenLibtiffRows(fileName);
    std::unique_ptr<TTiffRowReader> reader;
    TIFD scratch;
    RunOnDirectory(scratch, TTiffOperation::Load, [&] {
        FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.Valid()) throw ETiffError::Reading(errno);
        TIFD ifd = TIFD::CreateFromFile(file.Get());
        TFileTiffSource source(file.Get());
        // Checked as the loader checks a file held whole, so that both refuse the same files.
        CheckStripsLoadable(ifd, source, true, TStripTarget::Rows);
        reader = std::make_unique<TTiffRowReader>(std::move(file), std::move(ifd));
    });
    if (!reader || !reader->StripsFit()) return nullptr;
    return reader;
}

}  // namespace pictavo
