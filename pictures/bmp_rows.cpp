// Windows bitmaps streamed row by row: the headers and rows are decoded by the loader's
// own reader (raster/bmp_reading.h), the file read in bounded pieces.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/picture_rows.h"
#include "platform/exception.h"
#include "platform/system_error.h"
#include "raster/bmp_reading.h"

namespace pictavo {

namespace {

using decoder_support::FilePtr;

// Uncompressed rows are read in pieces of about this size, compressed streams in blocks.
constexpr std::size_t kReadPieceBytes = std::size_t(1) << 20;
constexpr std::size_t kStreamBlockBytes = std::size_t(64) << 10;

// A short read: the system's error, or the file's end (it may have become shorter).
[[noreturn]] void FailRead(std::FILE* file) {
    if (std::ferror(file)) throw Exception(SystemErrorText(errno));
    FailBmpTruncated();
}

// The compressed stream from the file, one block at a time.
class TFileBytes final : public TBmpByteSource {
public:
    explicit TFileBytes(std::FILE* file) : file_(file), block_(kStreamBlockBytes) {}

private:
    bool Refill() override {
        const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
        if (got == 0 && std::ferror(file_)) FailRead(file_);
        next_ = block_.data();
        end_ = next_ + got;
        return got > 0;
    }

    std::FILE* file_;
    std::vector<std::uint8_t> block_;
};

class TBmpRowReader final : public TPictureRowReader {
public:
    TBmpRowReader(std::string fileName, FilePtr file, TBmpLayout layout)
        : fileName_(std::move(fileName)), file_(std::move(file)), layout_(std::move(layout)) {
        info_.Width = layout_.Width;
        info_.Height = layout_.Height;
        info_.Format = TRowFormat::Bgr24;
        info_.Orientation = layout_.TopDown ? 1 : 4;
    }

    void ReadRows(TRowSink& sink) override {
        try {
            if (fseeko(file_.get(), off_t(layout_.PixelOffset), SEEK_SET) != 0)
                throw Exception(SystemErrorText(errno));
            if (layout_.Format != pf24bit) {
                line_.SetPixelFormat(layout_.Format);
                if (!layout_.Table.empty()) line_.SetPalette(layout_.Table);
                line_.SetSize(layout_.Width, 1);
                lineRow_.resize(DibRowBytes(layout_.Width, 24));
            }
            if (layout_.Rle) {
                TFileBytes bytes(file_.get());
                DecodeBmpRle(layout_, bytes, [&](const std::uint8_t* row) {
                    std::memcpy(line_.ScanLine(0), row, line_.RowBytes());
                    EmitLine(sink);
                });
            } else {
                ReadStoredRows(sink);
            }
        } catch (const Exception& e) {
            throw Exception(fileName_ + ": " + e.what());
        }
    }

private:
    // The row of line_ as the resampler reads a bitmap of its format.
    void EmitLine(TRowSink& sink) {
        if (!line_.GetRow(0, 24, lineRow_.data(), nullptr))
            throw Exception("The picture's rows cannot be read for scaling.");
        std::memcpy(sink.NextRow(), lineRow_.data(), std::size_t(layout_.Width) * 3);
        sink.RowDone();
    }

    // Uncompressed rows in pieces; the file's last row may lack its padding.
    void ReadStoredRows(TRowSink& sink) {
        const std::size_t fileRowBytes = layout_.FileRowBytes();
        const int height = layout_.Height;
        const int pieceRows = int(std::clamp<std::size_t>(kReadPieceBytes / fileRowBytes, 1, std::size_t(height)));
        std::vector<std::uint8_t> piece(std::size_t(pieceRows) * fileRowBytes);
        for (int first = 0; first < height; first += pieceRows) {
            const int count = std::min(pieceRows, height - first);
            const std::size_t bytes = std::size_t(count - 1) * fileRowBytes +
                                      (first + count == height ? layout_.RowPixelBytes() : fileRowBytes);
            if (std::fread(piece.data(), 1, bytes, file_.get()) != bytes) FailRead(file_.get());
            for (int r = 0; r < count; ++r) {
                const std::uint8_t* stored = piece.data() + std::size_t(r) * fileRowBytes;
                if (layout_.Format == pf24bit) {
                    DecodeBmpRow(layout_, stored, sink.NextRow());
                    sink.RowDone();
                } else {
                    DecodeBmpRow(layout_, stored, line_.ScanLine(0));
                    EmitLine(sink);
                }
            }
        }
    }

    std::string fileName_;
    FilePtr file_;
    TBmpLayout layout_;
    TBitmap line_;  // one row in the loader's pixel format, for all but 24 bits
    std::vector<std::uint8_t> lineRow_;
};

}  // namespace

std::unique_ptr<TPictureRowReader> OpenBmpRows(const std::string& fileName) {
    try {
        FilePtr file(std::fopen(fileName.c_str(), "rb"));
        if (!file) throw Exception(SystemErrorText(errno));
        struct stat status {};
        if (::fstat(::fileno(file.get()), &status) != 0) throw Exception(SystemErrorText(errno));
        const std::uint64_t fileSize = std::uint64_t(std::max<off_t>(status.st_size, 0));
        std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(fileSize, kBmpHeaderBytes)));
        if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) FailRead(file.get());
        const TBmpLayout layout = ReadBmpLayout(head.data(), head.size(), fileSize, kMaxStreamedSide);
        // An RLE stream can pass over every row in a few bytes: beyond the pictures the
        // loader accepts, its picture stays within what decoding such a file may take.
        const std::uint64_t pixels = std::uint64_t(layout.Width) * std::uint64_t(layout.Height);
        if (layout.Rle && pixels > kMaxPicturePixels && pixels > DecodingBudget(fileSize)) FailBmpTooLarge();
        // Without pixels, or with a side the resampler does not stream (the loader reads such
        // a picture when it is not too large).
        if (layout.Width < 1 || layout.Height < 1 || layout.Width > kMaxStreamedSide || layout.Height > kMaxStreamedSide)
            return nullptr;
        return std::make_unique<TBmpRowReader>(fileName, std::move(file), layout);
    } catch (const Exception& e) {
        throw Exception(fileName + ": " + e.what());
    }
}

}  // namespace pictavo
