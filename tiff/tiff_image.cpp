#include "tiff/tiff_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/blob_field.h"
#include "tiff/lzw.h"
#include "tiff/tiff_source.h"

namespace pictavo {

namespace {

constexpr std::uint16_t kCompressionNone = 1;
constexpr std::uint16_t kCompressionLZW = 5;

// No structure of a classic TIFF file can start beyond 4 GiB, nor can a loadable strip
// reach much further; what lies beyond is never read into memory.
constexpr std::uint64_t kMaxFileImage = (std::uint64_t(1) << 32) + (std::uint64_t(1) << 31);

[[noreturn]] void BadFormat() { throw ETiffError::ReadingBadFormat(); }

class FileDescriptor {
public:
    explicit FileDescriptor(const std::string& fileName)
        : fd_(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw ETiffError::Reading(errno);
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Every failure of a load leaves as the load error; the directory goes with the load.
template <class Load>
void RunLoad(TIFD& ifd, Load&& load) {
    struct DropDirectory {
        TIFD& ifd;
        ~DropDirectory() { ifd = TIFD(); }
    } drop{ifd};
    try {
        load();
    } catch (const ETiffError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ETiffError::Reading(ENOMEM);
    } catch (const std::length_error&) {
        throw ETiffError::Reading(ENOMEM);
    } catch (const std::exception& error) {
        throw ETiffError::ReadingWithReason(error.what());
    }
}

// Strip geometry: strip i holds the rows from RowsPerStrip * i on.
struct Layout {
    std::uint64_t width, height, bitsPerPixel, rowsPerStrip, strips, rowBytes;

    explicit Layout(const TIFD& ifd)
        : width(ifd.Width),
          height(ifd.Lenght),
          bitsPerPixel(ifd.BitsPerPixel),
          rowsPerStrip(ifd.RowsPerStrip),
          strips(ifd.StripeCount),
          rowBytes((width * bitsPerPixel + 7) / 8) {}

    std::uint64_t FirstRow(std::uint64_t i) const { return rowsPerStrip * i; }
    // The rows a strip holds: RowsPerStrip, and for the last strip all rows left.
    std::uint64_t StripRows(std::uint64_t i) const {
        return i + 1 < strips ? rowsPerStrip : height - FirstRow(i);
    }
    // The rows taken from a strip: never more than RowsPerStrip, so that a last strip
    // that claims more rows than a strip holds leaves the image short.
    std::uint64_t TransferRows(std::uint64_t i) const {
        return std::min(StripRows(i), rowsPerStrip);
    }
};

}  // namespace

TTiffImage::TTiffImage() { SetPixelFormat(pf24bit); }

void TTiffImage::SwapRedBlue24(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, p += 3) std::swap(p[0], p[2]);
}

void TTiffImage::SwapRedBlue32(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, p += 4) std::swap(p[0], p[2]);
}

void TTiffImage::UndoPredictor8(std::uint8_t* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p[k + 1] = std::uint8_t(p[k + 1] + p[k]);
}

void TTiffImage::UndoPredictor24(std::uint8_t* p, std::size_t n) {
    for (std::size_t k = 0; k < 3 * n; ++k) p[k + 3] = std::uint8_t(p[k + 3] + p[k]);
}

void TTiffImage::UndoPredictor32(std::uint8_t* p, std::size_t n) {
    for (std::size_t k = 0; k < 4 * n; ++k) p[k + 4] = std::uint8_t(p[k + 4] + p[k]);
}

TTiffImage::Tables TTiffImage::PaletteTables(int bits, int photometric) const {
    Tables t;
    auto grey = [](int v) { return RGB(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)); };
    switch (bits) {
        case 1:
            // The bitmap palette holds the two colours in the other order than the file's
            // indices: its stored bits are the inverse of the file's.
            if (photometric == 0) {
                t.bitmapPalette = {clBlack, clWhite};
                t.drawColors = {clWhite, clBlack};
            } else {
                t.bitmapPalette = {clWhite, clBlack};
                t.drawColors = {clBlack, clWhite};
            }
            break;
        case 4:
        case 8: {
            const int n = bits == 4 ? 16 : 256;
            const int step = 256 / n;
            if (photometric == 0 || photometric == 1) {
                for (int j = 0; j < n; ++j) {
                    const int down = photometric == 0;
                    t.bitmapPalette.push_back(grey(down ? 256 - step - step * j : step * j));
                    t.drawColors.push_back(grey(down ? 255 - step * j : step * j + step - 1));
                }
            } else if (photometric == 3) {
                for (int j = 0; j < n; ++j) {
                    const auto index = std::uint16_t(j);
                    const TColor c = RGB(IFD.GetColor(index, 0, n), IFD.GetColor(index, 1, n),
                                         IFD.GetColor(index, 2, n));
                    t.bitmapPalette.push_back(c);
                    t.drawColors.push_back(c);
                }
            }
            break;
        }
        default: break;
    }
    return t;
}

void TTiffImage::BuildPalettes(int bits, int photometric, TDrawHeader& header) {
    Tables t = PaletteTables(bits, photometric);
    if (t.bitmapPalette.empty()) return;
    if (BitsPerPixelOf(PixelFormat()) == bits) SetPalette(t.bitmapPalette);
    header.Colors = std::move(t.drawColors);
}

void TTiffImage::BuildBitmapPalette(int bits, int photometric) {
    const Tables t = PaletteTables(bits, photometric);
    if (!t.bitmapPalette.empty() && BitsPerPixelOf(PixelFormat()) == bits)
        SetPalette(t.bitmapPalette);
}

void TTiffImage::ResetImage() {
    SetHeight(1);
    SetWidth(1);
    FreeImage();
}

// Everything the decoding relies on, checked before anything is allocated for the image.
void TTiffImage::CheckLoadable() const {
    if (IFD.Compression != kCompressionNone && IFD.Compression != kCompressionLZW) BadFormat();
    const std::uint32_t bits = IFD.BitsPerPixel;
    const std::uint16_t photometric = IFD.PhotometricInterpretation;
    switch (bits) {
        case 1: case 24: case 32: break;
        case 4:
        case 8:
            if (photometric > 1 && photometric != 3) BadFormat();
            // The colour map: three channels of 2^bits values each.
            if (photometric == 3 && IFD.ColorMapValues() < 3u * (1u << bits)) BadFormat();
            break;
        default: BadFormat();  // 2, 16, 48 bits and the rest
    }
    const Layout layout(IFD);
    if (layout.width == 0 || layout.height == 0) BadFormat();
    if (layout.width * layout.height > MaxPixels) BadFormat();
    if (layout.strips == 0 || layout.rowsPerStrip == 0) BadFormat();
    if (IFD.OffSets.size() != layout.strips || IFD.ByteCounts.size() != layout.strips) BadFormat();
    // The last strip must keep at least one row.
    if (layout.rowsPerStrip * (layout.strips - 1) >= layout.height) BadFormat();
}

void TTiffImage::PrepareBitmap(TDrawHeader& header) {
    const int bits = static_cast<int>(IFD.BitsPerPixel);
    const int photometric = IFD.PhotometricInterpretation;
    header.BitCount = bits;
    // Palette images and 32-bit images end as 24-bit bitmaps, every pixel keeping the
    // colour it shows; they are transferred into 24 bits straight away.
    if (photometric == 3 || bits == 32) {
        SetPixelFormat(pf24bit);
        if (bits <= 8) header.Colors = PaletteTables(bits, photometric).drawColors;
    } else {
        switch (bits) {
            case 1: SetPixelFormat(pf1bit); break;
            case 4: SetPixelFormat(pf4bit); break;
            case 8: SetPixelFormat(pf8bit); break;
            default: SetPixelFormat(pf24bit); break;
        }
        if (bits <= 8) BuildPalettes(bits, photometric, header);
    }
    SetSize(static_cast<int>(IFD.Width), static_cast<int>(IFD.Lenght));
}

void TTiffImage::DecodeStrips(TTiffSource& source, std::uint8_t* inPlaceImage) {
    CheckLoadable();
    TDrawHeader header;
    PrepareBitmap(header);

    const Layout layout(IFD);
    const int bits = header.BitCount;
    const std::size_t rowBytes = static_cast<std::size_t>(layout.rowBytes);
    const std::size_t width = static_cast<std::size_t>(layout.width);
    std::uint64_t transferred = 0;
    auto drawRow = [&](std::uint64_t y, const std::uint8_t* row) {
        if (SetRow(static_cast<int>(y), bits, row, rowBytes, header.Colors)) ++transferred;
    };
    auto swapRedBlue = [&](std::uint8_t* p, std::size_t pixels) {
        if (bits == 24) SwapRedBlue24(p, pixels);
        if (bits == 32) SwapRedBlue32(p, pixels);
    };

    std::vector<std::uint8_t> buffer;
    if (IFD.Compression == kCompressionNone) {
        // No predictor in uncompressed images, whatever the directory says.
        for (std::uint64_t i = 0; i < layout.strips; ++i) {
            const std::uint64_t rows = layout.TransferRows(i);
            const std::uint64_t bytes = rows * layout.rowBytes;
            const std::uint64_t offset = IFD.OffSets[i];
            if (!source.Contains(offset, bytes)) BadFormat();
            std::uint8_t* strip;
            if (inPlaceImage != nullptr) {
                strip = inPlaceImage + offset;
            } else {
                buffer.resize(static_cast<std::size_t>(bytes));
                source.Read(offset, buffer.data(), bytes);
                strip = buffer.data();
            }
            swapRedBlue(strip, static_cast<std::size_t>(width * rows));
            for (std::uint64_t r = 0; r < rows; ++r)
                drawRow(layout.FirstRow(i) + r, strip + r * rowBytes);
        }
    } else if (inPlaceImage != nullptr) {
        // The whole image decoded into one block, each code stream taken in place; the
        // block starts cleared, so rows that no strip decodes show zeros.
        TLZW lzw;
        const std::size_t total = static_cast<std::size_t>(layout.height * layout.rowBytes);
        std::vector<std::uint8_t> block(total);
        for (std::uint64_t i = 0; i < layout.strips; ++i) {
            const std::uint64_t offset = IFD.OffSets[i];
            if (offset >= source.Size()) BadFormat();
            const std::size_t at = static_cast<std::size_t>(layout.FirstRow(i) * layout.rowBytes);
            lzw.DecodeLZW(inPlaceImage + offset, static_cast<std::size_t>(source.Size() - offset),
                          block.data() + at,
                          static_cast<std::size_t>(layout.StripRows(i) * layout.rowBytes));
        }
        swapRedBlue(block.data(), static_cast<std::size_t>(width * layout.height));
        for (std::uint64_t y = 0; y < layout.height; ++y) {
            std::uint8_t* row = block.data() + y * rowBytes;
            if (IFD.Prediction) {
                if (bits == 24) UndoPredictor24(row, width - 1);
                else if (bits == 32) UndoPredictor32(row, width - 1);
                else if (bits == 8) UndoPredictor8(row, width - 1);
            }
            drawRow(y, row);
        }
    } else {
        // One strip at a time: its code stream, then its rows.
        TLZW lzw;
        std::vector<std::uint8_t> output;
        for (std::uint64_t i = 0; i < layout.strips; ++i) {
            const std::uint64_t offset = IFD.OffSets[i];
            const std::uint64_t codeBytes = IFD.ByteCounts[i];
            // An LZW strip holds at least its Clear and EndOfInformation codes.
            if (codeBytes == 0 || !source.Contains(offset, codeBytes)) BadFormat();
            buffer.resize(static_cast<std::size_t>(codeBytes));
            source.Read(offset, buffer.data(), codeBytes);
            const std::uint64_t stripRows = layout.StripRows(i);
            output.assign(static_cast<std::size_t>(stripRows * layout.rowBytes), 0);
            lzw.DecodeLZW(buffer.data(), buffer.size(), output.data(), output.size());
            swapRedBlue(output.data(), static_cast<std::size_t>(width * stripRows));
            const std::uint64_t rows = layout.TransferRows(i);
            for (std::uint64_t r = 0; r < rows; ++r) {
                std::uint8_t* row = output.data() + r * rowBytes;
                if (IFD.Prediction) {
                    if (bits == 24) UndoPredictor24(row, width - 1);
                    else if (bits == 32) UndoPredictor32(row, width - 1);
                    // Byte by byte at 1 and 4 bits too, but never past the row.
                    else UndoPredictor8(row, std::min(width, rowBytes) - 1);
                }
                drawRow(layout.FirstRow(i) + r, row);
            }
        }
    }
    if (transferred < layout.height) BadFormat();
}

void TTiffImage::LoadFromTifFile(const std::string& FileName) {
    ResetImage();
    RunLoad(IFD, [&] {
        std::unique_ptr<std::uint8_t[]> image;
        std::uint64_t size = 0;
        {
            FileDescriptor file(FileName);
            TFileTiffSource reader(file.get());
            // The header first, so that no other file is read whole.
            std::uint8_t header[8];
            reader.Read(0, header, sizeof header);
            if (!TIFD::IsTiffHeader(header)) BadFormat();
            size = std::min(reader.Size(), kMaxFileImage);
            image = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
            reader.Read(0, image.get(), size);
        }  // the file is closed before decoding
        const std::span<const std::uint8_t> view(image.get(), static_cast<std::size_t>(size));
        IFD = TIFD::ReadCreate(view, std::uint32_t(view[4]) | (std::uint32_t(view[5]) << 8) |
                                         (std::uint32_t(view[6]) << 16) |
                                         (std::uint32_t(view[7]) << 24));
        TMemoryTiffSource source(view);
        DecodeStrips(source, image.get());
    });
}

void TTiffImage::LoadFromTifFileEx(const std::string& FileName) {
    ResetImage();
    RunLoad(IFD, [&] {
        FileDescriptor file(FileName);
        IFD = TIFD::CreateFromFile(file.get());
        TFileTiffSource source(file.get());
        DecodeStrips(source, nullptr);
    });
}

void TTiffImage::LoadTiffFromStream(QIODevice* TiffStream) {
    ResetImage();
    RunLoad(IFD, [&] {
        if (TiffStream == nullptr) throw ETiffError::ReadingWithReason("no stream was given");
        IFD = TIFD::CreateFromStream(*TiffStream);
        TStreamTiffSource source(*TiffStream);
        DecodeStrips(source, nullptr);
    });
}

void TTiffImage::LoadTiffFromBLOB(const TBlobField& Source) {
    TBlobStream stream(Source);
    if (!stream.open(QIODevice::ReadOnly)) {
        ResetImage();
        throw ETiffError::ReadingWithReason(stream.errorString().toStdString());
    }
    LoadTiffFromStream(&stream);
}

}  // namespace pictavo
