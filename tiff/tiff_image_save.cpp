// The writing side of TTiffImage: files, streams and database BLOBs.

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/blob_field.h"
#include "platform/byte_order.h"
#include "platform/file_writer.h"
#include "tiff/codec_run.h"
#include "tiff/rgb_order.h"
#include "tiff/tiff_image.h"

namespace pictavo {

namespace {

constexpr int kPlainLZW = -1;
constexpr std::uint8_t kStreamPadByte = 0x49;
// The entry whose value is the one strip's byte count, in every directory the writer makes.
constexpr std::size_t kStripByteCountsEntry = 11;

using Bytes = std::vector<std::uint8_t>;

Bytes EntryBytes(const std::vector<TTag>& tags) {
    Bytes out(12 * tags.size());
    std::uint8_t* p = out.data();
    for (const TTag& tag : tags) {
        PutLE16(p, tag.TagType);
        PutLE16(p + 2, tag.DataType);
        PutLE32(p + 4, tag.DataLength);
        PutLE32(p + 8, tag.DataOrPointer);
        p += 12;
    }
    return out;
}

Bytes ArrayBytes(const std::vector<std::uint32_t>& values) {
    Bytes out(4 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) PutLE32(out.data() + 4 * i, values[i]);
    return out;
}

// Header, entry count, entries, next-directory offset 0 and, with two or more strips,
// both strip arrays: everything that lies before the first strip.
Bytes FileHeadBytes(const TIFD& ifd) {
    Bytes head(ifd.WriteArraysOffset(), 0);
    head[0] = 'I';
    head[1] = 'I';
    PutLE16(&head[2], 42);
    PutLE32(&head[4], 8);
    PutLE16(&head[8], ifd.TagCount);
    const Bytes entries = EntryBytes(ifd.PTags);
    std::copy(entries.begin(), entries.end(), head.begin() + TIFD::WriteEntriesOffset);
    // The next-directory offset at 178 stays 0.
    if (ifd.StripeCount >= 2) {
        const Bytes offsets = ArrayBytes(ifd.OffSets);
        const Bytes counts = ArrayBytes(ifd.ByteCounts);
        head.insert(head.end(), offsets.begin(), offsets.end());
        head.insert(head.end(), counts.begin(), counts.end());
    }
    return head;
}

// Horizontal differencing (Predictor 2) of one row: each sample from the second pixel on
// less the same sample of the pixel to its left, modulo 256. From the right end, so that
// every sample is taken from the pixel's original neighbour.
void DifferenceRow(std::uint8_t* row, std::size_t bytes, std::size_t samples) {
    for (std::size_t k = bytes; k-- > samples;) row[k] = std::uint8_t(row[k] - row[k - samples]);
}

// The range low-order bits of red, green and blue taken as 0, as smoothing does to every
// byte; alpha is left as it is.
void SmoothColourSamples(std::uint8_t* rgba, std::size_t pixels, int range) {
    const std::uint8_t mask = std::uint8_t((0xFFu >> range) << range);
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
        rgba[0] &= mask;
        rgba[1] &= mask;
        rgba[2] &= mask;
    }
}

void CheckSmoothRange(TSmoothRange range) {
    if (range < 0 || range > 4)
        throw std::invalid_argument("TIFF smoothing range must lie between 0 and 4");
}

}  // namespace


// Where the file image goes: blocks at explicit offsets.
class TTiffSink {
public:
    virtual ~TTiffSink() = default;
    virtual void Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) = 0;
    // Called after a compressed strip that ends at the odd offset `at`; the next strip
    // starts at at + 1.
    virtual void SkipPadByte(std::uint64_t at) = 0;
    void Write(std::uint64_t offset, const Bytes& bytes) { Write(offset, bytes.data(), bytes.size()); }
};

namespace {

// The target file is written under a temporary name and put in its place only when it is
// complete, so that a failed save keeps the file that was there.
class FileSink : public TTiffSink {
public:
    explicit FileSink(const std::string& fileName) : file_(fileName) { ThrowOnFailure(); }
    void Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
        file_.WriteAt(offset, std::span(data, count));
        ThrowOnFailure();
    }
    // Left unwritten: a new file reads 0 there.
    void SkipPadByte(std::uint64_t) override {}
    void Commit() {
        const TWriteResult result = file_.Commit();
        if (result.Status != wsWritten) throw ETiffError::Saving(result.Error);
    }

private:
    void ThrowOnFailure() const {
        if (file_.Failed()) throw ETiffError::Saving(file_.Error());
    }
    TReplacingFile file_;
};

class StreamSink : public TTiffSink {
public:
    explicit StreamSink(QIODevice& device) : device_(device) {}
    void Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
        if (offset > std::uint64_t(std::numeric_limits<qint64>::max()) ||
            !device_.seek(static_cast<qint64>(offset)))
            Failed("the stream cannot be positioned");
        while (count > 0) {
            const qint64 done = device_.write(reinterpret_cast<const char*>(data),
                                              static_cast<qint64>(count));
            if (done <= 0) Failed("the stream could not be written");
            data += done;
            count -= static_cast<std::size_t>(done);
        }
    }
    void SkipPadByte(std::uint64_t at) override { Write(at, &kStreamPadByte, 1); }

    // Buffered file devices report a failed write only when they pass it on.
    void Finish() {
        if (auto* file = qobject_cast<QFileDevice*>(&device_); file != nullptr && !file->flush())
            Failed("the stream could not be written");
    }

private:
    [[noreturn]] void Failed(const char* fallback) {
        const QString text = device_.errorString();
        // QIODevice's own placeholder says nothing; the fallback does.
        if (text.isEmpty() || text == QLatin1String("Unknown error"))
            throw ETiffError::SavingWithReason(fallback);
        throw ETiffError::SavingWithReason(text.toStdString());
    }
    QIODevice& device_;
};

}  // namespace

void TTiffImage::WriteImage(TTiffSink& sink, int smoothRange) {
    const std::uint64_t width = IFD.Width;
    const std::uint64_t height = IFD.Lenght;
    const std::uint64_t strips = IFD.StripeCount;
    const std::uint64_t rowsPerStrip = IFD.RowsPerStrip;
    const int bits = static_cast<int>(IFD.BitsPerPixel);
    const bool compressing = IFD.Compression == 5;
    const TRgbaImage* const straight = IFD.ExtraSamples == esUnassociatedAlpha ? straight_.get() : nullptr;

    // Everything before the first strip, the strip arrays with their planned values.
    sink.Write(0, FileHeadBytes(IFD));

    // A palette bitmap gets the writer's palette; its indices are the file's samples.
    // Straight pixels leave the bitmap alone.
    const TPixelFormat format = PixelFormat();
    TDrawHeader header;
    header.BitCount = bits;
    switch (straight != nullptr ? pf32bit : format) {
        case pf1bit: BuildPalettes(1, 1, header); break;
        case pf4bit: BuildBitmapPalette(4, 1); break;
        case pf8bit: BuildBitmapPalette(8, 1); break;
        default: break;
    }

    const std::size_t rowBytes = static_cast<std::size_t>((width * bits + 7) / 8);
    // Unused low bits of a row's last byte are written as 0.
    const unsigned tailBits = static_cast<unsigned>((width * bits) % 8);
    const std::uint8_t tailMask = tailBits == 0 ? 0xFF : std::uint8_t(0xFF << (8 - tailBits));
    // Rows come out of the bitmap padded to 4 bytes; they pass through this buffer, so
    // that nothing is written past a strip.
    Bytes paddedRow(DibRowBytes(static_cast<int>(width), bits));
    const TBitmap& source = *this;  // reading must not unshare the pixels
    const std::size_t pixelsPerRow = static_cast<std::size_t>(width);
    const std::size_t samples = IFD.SamplesPerPixel;
    // Smoothing takes the low bits of colour samples only: alpha stays exact, so that an
    // opaque pixel stays opaque.
    const bool smoothColoursOnly = straight != nullptr && smoothRange > 0;

    // The first strip is the largest.
    Bytes strip(IFD.ByteCounts[0]);
    TLZW lzw;  // one codec for every strip: each code stream starts afresh
    Bytes code(compressing ? TLZW::MaxEncodedSize(strip.size()) : 0);

    std::uint64_t transferred = 0;
    for (std::uint64_t i = 0; i < strips; ++i) {
        const std::uint64_t firstRow = rowsPerStrip * i;
        const std::uint64_t rows = std::min(rowsPerStrip, height - firstRow);
        const std::size_t stripLength = static_cast<std::size_t>(rows * rowBytes);

        for (std::uint64_t r = 0; r < rows; ++r) {
            const int y = static_cast<int>(firstRow + r);
            std::uint8_t* dest = strip.data() + r * rowBytes;
            bool copied = false;
            // Straight pixels are the file's samples as they are; 24- and 32-bit rows come
            // straight from the bitmap's own rows, the others through its row transfer.
            // Red and blue change places on the way.
            if (straight != nullptr) {
                std::memcpy(dest, straight->Pixels.data() + std::size_t(y) * rowBytes, rowBytes);
                if (smoothColoursOnly) SmoothColourSamples(dest, pixelsPerRow, smoothRange);
                copied = true;
            } else if (format == pf24bit || format == pf32bit) {
                if (const std::uint8_t* line = source.ScanLine(y)) {
                    CopySwappingRedBlue(line, dest, pixelsPerRow, format == pf32bit);
                    copied = true;
                }
            } else if (source.GetRow(y, bits, paddedRow.data(), nullptr)) {
                if (bits == 24) {
                    CopySwappingRedBlue(paddedRow.data(), dest, pixelsPerRow, false);
                } else {
                    std::memcpy(dest, paddedRow.data(), rowBytes);
                    dest[rowBytes - 1] &= tailMask;
                }
                copied = true;
            }
            if (copied) {
                ++transferred;
                if (IFD.Prediction) DifferenceRow(dest, rowBytes, samples);
            } else {
                std::memset(strip.data() + r * rowBytes, 0, rowBytes);
            }
        }

        if (!compressing) {
            sink.Write(IFD.OffSets[i], strip.data(), stripLength);
            continue;
        }
        std::uint32_t count = static_cast<std::uint32_t>(stripLength);
        if (smoothRange == kPlainLZW || smoothColoursOnly)
            lzw.EncodeLZW(strip.data(), code.data(), count);
        else
            lzw.SmoothEncodeLZW(strip.data(), code.data(), smoothRange, count);
        IFD.ByteCounts[i] = count;
        const std::uint64_t offset = IFD.OffSets[i];
        const std::uint64_t end = offset + count;
        if (end > std::numeric_limits<std::uint32_t>::max()) throw ETiffError::Saving(EFBIG);
        // Every strip after the first starts at an even offset.
        if (i + 1 < strips) IFD.OffSets[i + 1] = static_cast<std::uint32_t>(end + (end & 1));
        sink.Write(offset, code.data(), count);
        if (end & 1) sink.SkipPadByte(end);
        std::fill_n(code.begin(), count, std::uint8_t(0));  // the encoder wants it cleared
    }

    // The real placement of compressed strips replaces the planned one.
    if (compressing) {
        if (strips == 1) {
            IFD.StripeByteCounts = IFD.ByteCounts[0];
            IFD.PTags[kStripByteCountsEntry].DataOrPointer = IFD.ByteCounts[0];
            sink.Write(TIFD::WriteEntriesOffset, EntryBytes(IFD.PTags));
        } else {
            sink.Write(IFD.WriteArraysOffset(), ArrayBytes(IFD.OffSets));
            sink.Write(IFD.WriteArraysOffset() + 4 * strips, ArrayBytes(IFD.ByteCounts));
        }
    }
    if (transferred < height) throw ETiffError::SavingBadFormat();
}

TIFD TTiffImage::WriteDirectory(bool Compressing, bool predicting) const {
    if (straight_ != nullptr && (straight_->Width != Width() || straight_->Height != Height() ||
                                 straight_->Pixels.size() != 4 * std::size_t(straight_->Width) *
                                                                 std::size_t(straight_->Height)))
        throw std::invalid_argument("the straight pixels do not have the picture's size");
    TTiffWriteOptions options;
    options.Prediction = predicting && prediction_;
    options.Alpha = straight_ != nullptr;
    return TIFD::WriteCreate(*this, Compressing, options);  // refuses what it cannot save
}

void TTiffImage::SetPrediction(bool Value) { prediction_ = Value; }

void TTiffImage::SetStraightPixels(std::shared_ptr<const TRgbaImage> Pixels) { straight_ = std::move(Pixels); }

void TTiffImage::SaveFile(const std::string& FileName, bool Compressing, int smoothRange) {
    RunOnDirectory(IFD, TTiffOperation::Save, [&] {
        IFD = WriteDirectory(Compressing, smoothRange == kPlainLZW);
        FileSink sink(FileName);
        WriteImage(sink, smoothRange);
        sink.Commit();
    });
}

void TTiffImage::SaveToTifFile(const std::string& FileName, bool Compressing) {
    SaveFile(FileName, Compressing, kPlainLZW);
}

void TTiffImage::SaveToTifFileSLZW(const std::string& FileName, TSmoothRange SmoothRange) {
    CheckSmoothRange(SmoothRange);
    SaveFile(FileName, true, SmoothRange);
}

void TTiffImage::SaveTiffToStream(QIODevice* TiffStream, bool Compressing) {
    RunOnDirectory(IFD, TTiffOperation::Save, [&] {
        IFD = WriteDirectory(Compressing, true);
        if (TiffStream == nullptr) throw ETiffError::SavingWithReason("no stream was given");
        if (!TiffStream->isWritable() || TiffStream->isSequential())
            throw ETiffError::SavingWithReason("the stream is not open for writing at any position");
        StreamSink sink(*TiffStream);
        WriteImage(sink, kPlainLZW);
        sink.Finish();
    });
}

void TTiffImage::SaveTiffToBLOB(const TBlobField& Destination, bool Compressing) {
    QBuffer image;
    image.open(QIODevice::WriteOnly);
    SaveTiffToStream(&image, Compressing);
    const QByteArray& bytes = image.data();
    try {
        Destination.SetBytes(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())));
    } catch (const std::bad_alloc&) {
        throw ETiffError::Saving(ENOMEM);
    } catch (const std::exception& error) {
        throw ETiffError::SavingWithReason(error.what());
    }
}

}  // namespace pictavo
