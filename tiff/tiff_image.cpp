#include "tiff/tiff_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "pictures/coding_bounds.h"
#include "platform/blob_field.h"
#include "platform/byte_order.h"
#include "platform/file_descriptor.h"
#include "tiff/codec_run.h"
#include "tiff/lzw.h"
#include "tiff/rgb_order.h"
#include "tiff/tiff_source.h"
#include "tiff/tiff_strips.h"

namespace pictavo {

namespace {

// No structure of a classic TIFF file can start beyond 4 GiB, nor can a loadable strip
// reach much further; what lies beyond is never read into memory.
constexpr std::uint64_t kMaxFileImage = (std::uint64_t(1) << 32) + (std::uint64_t(1) << 31);

[[noreturn]] void BadFormat() { throw ETiffError::ReadingBadFormat(); }

// The memory image of a whole file: anonymous memory asking for huge pages, so that a
// large file costs a few page faults rather than one per 4 KiB.
class FileImage {
public:
    explicit FileImage(std::size_t size) : size_(size) {
        if (size_ == 0) return;
        mapped_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped_ == MAP_FAILED) {
            mapped_ = nullptr;
            throw std::bad_alloc();
        }
        ::madvise(mapped_, size_, MADV_HUGEPAGE);
    }
    ~FileImage() {
        if (mapped_ != nullptr) ::munmap(mapped_, size_);
    }
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(mapped_); }
    std::size_t size() const { return size_; }

private:
    void* mapped_ = nullptr;
    std::size_t size_;
};

FileDescriptor OpenForReading(const std::string& fileName) {
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) throw ETiffError::Reading(errno);
    return file;
}

}  // namespace

TTiffImage::TTiffImage() { SetPixelFormat(pf24bit); }

void TTiffImage::SwapRedBlue24(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, p += 3) std::swap(p[0], p[2]);
}

void TTiffImage::SwapRedBlue32(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, p += 4) std::swap(p[0], p[2]);
}

// The running sums stay in registers: the same result as adding p[k] to p[k + stride]
// for ascending k, without a dependency through memory from one pixel to the next.
void TTiffImage::UndoPredictor8(std::uint8_t* p, std::size_t n) {
    std::uint8_t v = p[0];
    for (std::size_t k = 1; k <= n; ++k) p[k] = v = std::uint8_t(v + p[k]);
}

void TTiffImage::UndoPredictor24(std::uint8_t* p, std::size_t n) {
    std::uint8_t r = p[0], g = p[1], b = p[2];
    for (std::size_t i = 1; i <= n; ++i) {
        std::uint8_t* q = p + 3 * i;
        q[0] = r = std::uint8_t(r + q[0]);
        q[1] = g = std::uint8_t(g + q[1]);
        q[2] = b = std::uint8_t(b + q[2]);
    }
}

void TTiffImage::UndoPredictor32(std::uint8_t* p, std::size_t n) {
    std::uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
    for (std::size_t i = 1; i <= n; ++i) {
        std::uint8_t* q = p + 4 * i;
        q[0] = r = std::uint8_t(r + q[0]);
        q[1] = g = std::uint8_t(g + q[1]);
        q[2] = b = std::uint8_t(b + q[2]);
        q[3] = a = std::uint8_t(a + q[3]);
    }
}

void TTiffImage::BuildPalettes(int bits, int photometric, TDrawHeader& header) {
    TTiffPaletteTables t = TiffPaletteTables(IFD, bits, photometric);
    if (t.bitmapPalette.empty()) return;
    if (BitsPerPixelOf(PixelFormat()) == bits) SetPalette(t.bitmapPalette);
    header.Colors = std::move(t.drawColors);
}

void TTiffImage::BuildBitmapPalette(int bits, int photometric) {
    const TTiffPaletteTables t = TiffPaletteTables(IFD, bits, photometric);
    if (!t.bitmapPalette.empty() && BitsPerPixelOf(PixelFormat()) == bits)
        SetPalette(t.bitmapPalette);
}

void TTiffImage::ResetImage() {
    SetHeight(1);
    SetWidth(1);
    FreeImage();
}

void TTiffImage::CheckLoadable(const TTiffSource& source, bool wholeFile) const {
    CheckStripsLoadable(IFD, source, wholeFile, TStripTarget::Bitmap);
}

void TTiffImage::PrepareBitmap(TDrawHeader& header) {
    header.BitCount = static_cast<int>(IFD.BitsPerPixel);
    header.Colors = PrepareTiffBitmap(IFD, *this);
    SetSize(static_cast<int>(IFD.Width), static_cast<int>(IFD.Lenght));
}

void TTiffImage::DecodeStrips(TTiffSource& source, const std::uint8_t* inPlaceImage) {
    const bool wholeFile = inPlaceImage != nullptr;
    CheckLoadable(source, wholeFile);
    TDrawHeader header;
    PrepareBitmap(header);

    const TStripLayout layout(IFD);
    const int bits = header.BitCount;
    const std::size_t rowBytes = static_cast<std::size_t>(layout.rowBytes);
    const std::size_t width = static_cast<std::size_t>(layout.width);
    // Rows whose pixels go into the bitmap unchanged bypass the general transfer: RGB
    // into the 24-bit bitmap with red and blue exchanged (the extra sample of 32-bit
    // pixels dropped), and 8-bit indices whose colours are the bitmap's own palette.
    const bool directRgb = (bits == 24 || bits == 32) && PixelFormat() == pf24bit;
    const bool directIndices = bits == 8 && PixelFormat() == pf8bit && Palette() == header.Colors;
    std::vector<std::uint8_t> dibRow;
    std::uint64_t transferred = 0;
    // One row as the file stores it (red, green, blue at 24 and 32 bits).
    auto drawRow = [&](std::uint64_t y, const std::uint8_t* row) {
        const int line = static_cast<int>(y);
        if (directRgb) {
            CopySwappingRedBlue(row, ScanLine(line), width, bits == 32);
            ++transferred;
        } else if (directIndices) {
            std::memcpy(ScanLine(line), row, width);
            ++transferred;
        } else {
            const std::uint8_t* dib = row;
            if (bits == 24 || bits == 32) {
                // The transfer reads blue, green, red.
                dibRow.assign(row, row + rowBytes);
                if (bits == 24) SwapRedBlue24(dibRow.data(), width);
                else SwapRedBlue32(dibRow.data(), width);
                dib = dibRow.data();
            }
            if (SetRow(line, bits, dib, rowBytes, header.Colors)) ++transferred;
        }
    };

    std::vector<std::uint8_t> buffer;
    if (IFD.Compression == kTiffCompressionNone) {
        // No predictor in uncompressed images, whatever the directory says.
        for (std::uint64_t i = 0; i < layout.strips; ++i) {
            const std::uint64_t rows = layout.TransferRows(i);
            const std::uint64_t bytes = rows * layout.rowBytes;
            const std::uint64_t offset = IFD.OffSets[i];
            const std::uint8_t* strip;
            if (wholeFile) {
                strip = inPlaceImage + offset;  // used in place
            } else {
                buffer.resize(static_cast<std::size_t>(bytes));
                source.Read(offset, buffer.data(), bytes);
                strip = buffer.data();
            }
            for (std::uint64_t r = 0; r < rows; ++r)
                drawRow(layout.FirstRow(i) + r, strip + r * rowBytes);
        }
    } else {
        // One TLZW for all strips. Rows that a strip does not decode show zeros; the
        // decoder stops at the strip's rows. Each strip's rows are transferred while they
        // are still in the cache: the strips decode into separate rows, so the result is
        // that of decoding the whole image first. A strip larger than the caches decodes
        // straight into the bitmap where the bitmap's rows are the file's (8-bit indices,
        // or 24-bit RGB whose red and blue are exchanged afterwards) and follow one
        // another without padding: so it needs no block of its own. A smaller one decodes
        // faster into a block that stays in the cache.
        constexpr std::uint64_t kLargeStrip = std::uint64_t(1) << 20;
        const bool contiguous = layout.height < 2 || ScanLine(1) == ScanLine(0) + RowBytes();
        const bool rowsAsInFile = contiguous && RowBytes() == rowBytes && (directIndices || (directRgb && bits == 24));
        TLZW lzw;
        std::vector<std::uint8_t> output;
        for (std::uint64_t i = 0; i < layout.strips; ++i) {
            const std::uint64_t offset = IFD.OffSets[i];
            const std::uint8_t* codes;
            std::size_t codeBytes;
            if (wholeFile) {
                // The code stream in place, running to its EndOfInformation code.
                codes = inPlaceImage + offset;
                codeBytes = static_cast<std::size_t>(source.Size() - offset);
            } else {
                codeBytes = static_cast<std::size_t>(IFD.ByteCounts[i]);
                buffer.resize(codeBytes);
                source.Read(offset, buffer.data(), codeBytes);
                codes = buffer.data();
            }
            // The whole-image form transfers every row it decoded; the strip form no
            // more than RowsPerStrip of a strip.
            const std::uint64_t stripRows = layout.StripRows(i);
            const std::uint64_t rows = wholeFile ? stripRows : layout.TransferRows(i);
            const std::uint64_t firstRow = layout.FirstRow(i);
            const bool inBitmap = rowsAsInFile && rows * layout.rowBytes >= kLargeStrip;
            std::uint8_t* block;
            std::size_t blockBytes;
            if (inBitmap) {
                block = ScanLine(static_cast<int>(firstRow));
                blockBytes = static_cast<std::size_t>(rows * layout.rowBytes);
            } else {
                output.resize(static_cast<std::size_t>(stripRows * layout.rowBytes));
                block = output.data();
                blockBytes = output.size();
            }
            const std::size_t decoded = lzw.DecodeLZW(codes, codeBytes, block, blockBytes);
            std::memset(block + decoded, 0, blockBytes - decoded);
            for (std::uint64_t r = 0; r < rows; ++r) {
                std::uint8_t* row = block + r * rowBytes;
                if (directRgb && bits == 24) {
                    // Red and blue exchanged on the way into the bitmap (in place when the
                    // strip decoded there), the predictor undone in the same pass.
                    std::uint8_t* line = inBitmap ? row : ScanLine(static_cast<int>(firstRow + r));
                    if (IFD.Prediction) UndoPredictorSwappingRedBlue(row, line, width);
                    else CopySwappingRedBlue(row, line, width, false);
                    ++transferred;
                    continue;
                }
                if (IFD.Prediction) {
                    if (bits == 24) UndoPredictor24(row, width - 1);
                    else if (bits == 32) UndoPredictor32(row, width - 1);
                    else if (bits == 8) UndoPredictor8(row, width - 1);
                    // The strip form undoes it byte by byte at 1 and 4 bits too, but never
                    // past the row.
                    else if (!wholeFile) UndoPredictor8(row, std::min(width, rowBytes) - 1);
                }
                if (inBitmap) ++transferred;
                else drawRow(firstRow + r, row);
            }
        }
    }
    if (transferred < layout.height) BadFormat();
}

void TTiffImage::LoadFromTifFile(const std::string& FileName) {
    ResetImage();
    RunOnDirectory(IFD, TTiffOperation::Load, [&] {
        std::unique_ptr<FileImage> image;
        std::uint64_t size = 0;
        {
            const FileDescriptor file = OpenForReading(FileName);
            TFileTiffSource reader(file.Get());
            // The header first, so that no other file is read whole.
            std::uint8_t header[8];
            reader.Read(0, header, sizeof header);
            if (!TIFD::IsTiffHeader(header)) BadFormat();
            size = std::min(reader.Size(), kMaxFileImage);
            image = std::make_unique<FileImage>(static_cast<std::size_t>(size));
            reader.Read(0, image->data(), size);
        }  // the file is closed before decoding
        const std::span<const std::uint8_t> view(image->data(), image->size());
        IFD = TIFD::ReadCreate(view, GetLE32(view.data() + 4));
        TMemoryTiffSource source(view);
        DecodeStrips(source, image->data());
    });
}

void TTiffImage::LoadFromTifFileEx(const std::string& FileName) {
    ResetImage();
    RunOnDirectory(IFD, TTiffOperation::Load, [&] {
        const FileDescriptor file = OpenForReading(FileName);
        IFD = TIFD::CreateFromFile(file.Get());
        TFileTiffSource source(file.Get());
        DecodeStrips(source, nullptr);
    });
}

void TTiffImage::LoadTiffFromStream(QIODevice* TiffStream) {
    ResetImage();
    RunOnDirectory(IFD, TTiffOperation::Load, [&] {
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
