// libtiff's RGBA reading of the kinds the own codec leaves out: the file opened through
// procedures of our own, every size it announces checked, and one strip or tile read at a
// time.

#include "tiff/libtiff_rgba.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "pictures/coding_bounds.h"
#include "platform/file_descriptor.h"
#include "platform/translation.h"
#include "tiff/tiff_error.h"

namespace pictavo {

namespace {

// What libtiff reports on one handle: its first error (the reason a read fails), else its
// first warning.
struct MessageLog {
    std::string error;
    std::string warning;

    std::string Reason(const std::string& fallback) const {
        if (!error.empty()) return error;
        if (!warning.empty()) return warning;
        return fallback;
    }
};

std::string Format(const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module == nullptr || *module == '\0') return text;
    return std::string(module) + ": " + text;
}

// Non-zero: handled here, libtiff's global handlers (which print) are not called.
int OnError(TIFF*, void* log, const char* module, const char* format, va_list arguments) {
    auto& messages = *static_cast<MessageLog*>(log);
    if (messages.error.empty()) messages.error = Format(module, format, arguments);
    return 1;
}

int OnWarning(TIFF*, void* log, const char* module, const char* format, va_list arguments) {
    auto& messages = *static_cast<MessageLog*>(log);
    if (messages.warning.empty()) messages.warning = Format(module, format, arguments);
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

[[noreturn]] void Fail(const std::string& reason) { throw ETiffError::ReadingWithReason(reason); }

[[noreturn]] void FailTooShort() {
    Fail(Tr("the file is too short for the picture it announces"));
}

// The file libtiff reads, through a position of its own, and mapped whole when libtiff
// asks, as its own tools read (its unmapped reading of uncompressed tiles (4.5) refuses
// every tile whose raw buffer it rounded up).
struct TLibtiffFile {
    explicit TLibtiffFile(const std::string& fileName);

    FileDescriptor file;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    void* map = nullptr;
    std::size_t mapSize = 0;
};

TLibtiffFile& FileOf(thandle_t handle) { return *static_cast<TLibtiffFile*>(handle); }

tmsize_t ReadFile(thandle_t handle, void* buffer, tmsize_t count) {
    TLibtiffFile& f = FileOf(handle);
    if (count <= 0) return 0;
    std::size_t done = 0;
    while (done < std::size_t(count)) {
        const ssize_t got = ::pread(f.file.Get(), static_cast<char*>(buffer) + done, std::size_t(count) - done,
                                    off_t(f.position));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && done == 0) return -1;
        if (got <= 0) break;
        done += std::size_t(got);
        f.position += std::uint64_t(got);
    }
    return tmsize_t(done);
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    TLibtiffFile& f = FileOf(handle);
    // Unsigned arithmetic: a step back arrives as its two's complement.
    switch (whence) {
        case SEEK_SET: f.position = offset; break;
        case SEEK_CUR: f.position += offset; break;
        case SEEK_END: f.position = f.size + offset; break;
        default: return toff_t(-1);
    }
    return f.position;
}

int CloseFile(thandle_t) { return 0; }  // the descriptor closes with its owner

toff_t FileSizeOf(thandle_t handle) { return FileOf(handle).size; }

int MapFile(thandle_t handle, void** base, toff_t* size) {
    TLibtiffFile& f = FileOf(handle);
    if (f.size == 0 || f.size > std::numeric_limits<std::size_t>::max()) return 0;
    void* map = ::mmap(nullptr, std::size_t(f.size), PROT_READ, MAP_SHARED, f.file.Get(), 0);
    if (map == MAP_FAILED) return 0;
    f.map = map;
    f.mapSize = std::size_t(f.size);
    *base = map;
    *size = f.size;
    return 1;
}

void UnmapFile(thandle_t handle, void* base, toff_t size) {
    ::munmap(base, std::size_t(size));
    FileOf(handle).map = nullptr;
}

// Opened without waiting on a FIFO of that name.
TLibtiffFile::TLibtiffFile(const std::string& fileName)
    : file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (!file.Valid()) throw ETiffError::Reading(errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) throw ETiffError::Reading(errno);
    if (!S_ISREG(info.st_mode)) Fail(Tr("not a regular file"));
    size = std::uint64_t(info.st_size);
}

// The most bytes a strip or tile of codedBytes bytes can decode to, by its coding; rows
// is its row count and rowBytes the bytes of one decoded row. 0: no bound is known.
std::uint64_t MaxDecodedBytes(std::uint16_t compression, std::uint64_t codedBytes,
                              std::uint64_t rowBytes) {
    switch (compression) {
        case COMPRESSION_NONE: return codedBytes;
        case COMPRESSION_LZW: return MaxLzwOutput(codedBytes);
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return MaxDeflateOutput(codedBytes);
        case COMPRESSION_PACKBITS: return MaxPackBitsOutput(codedBytes);
        // 64 samples of at most 2 bytes (12-bit JPEG) per block.
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: return MaxJpegBlocks(codedBytes) * 64 * 2;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return MaxFaxRows(codedBytes) * rowBytes;
        default: return 0;
    }
}

// Every strip or tile must be able to hold what it decodes to, and for a picture held
// whole the sum of what they decode to must stay within the budget of a file of this
// size, before libtiff reads one.
void CheckAnnouncedSize(TIFF* tif, std::uint64_t fileSize, TStripTarget target) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint64_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // Each piece has its offset and byte count stored in the file.
    if (pieces == 0 || pieces > fileSize / 4 + 1) FailTooShort();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    std::uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::max<std::uint32_t>(1, std::min(rowsPerStrip, height));
    const std::uint64_t stripsPerPlane = (std::uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
    const std::uint64_t rowBytes = tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
    const std::uint64_t budget = DecodingBudget(fileSize);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < pieces; ++i) {
        std::uint64_t decoded = 0;
        if (tiled) {
            decoded = TIFFTileSize64(tif);
        } else {
            const std::uint64_t first = (i % stripsPerPlane) * rowsPerStrip;
            const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, height - first);
            decoded = TIFFVStripSize64(tif, std::uint32_t(rows));
        }
        if (decoded == 0) FailTooShort();
        const std::uint64_t offset = TIFFGetStrileOffset(tif, std::uint32_t(i));
        const std::uint64_t count = TIFFGetStrileByteCount(tif, std::uint32_t(i));
        const std::uint64_t coded = offset < fileSize ? std::min(count, fileSize - offset) : 0;
        const std::uint64_t bound = MaxDecodedBytes(compression, coded, rowBytes);
        if (bound != 0 && decoded > bound) FailTooShort();
        total += decoded;
        if (target == TStripTarget::Bitmap && total > budget) FailTooShort();
    }
}

// libtiff's 32-bit ABGR raster words as red, green, blue, alpha bytes.
void RasterToRgbaBytes(std::uint8_t* pixels, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count * 4; i += 4) {
            std::swap(pixels[i], pixels[i + 3]);
            std::swap(pixels[i + 1], pixels[i + 2]);
        }
    }
}

// The kind of the first extra sample, when it is alpha.
std::uint16_t AlphaKind(TIFF* tif) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || kinds == nullptr)
        return EXTRASAMPLE_UNSPECIFIED;
    return kinds[0];
}

}  // namespace

// Rows read a block at a time drop the file's pages they mapped after about this many
// bytes of pixels, so that the pages read do not add up in memory.
constexpr std::uint64_t kMappedPagesKept = std::uint64_t(4) << 20;

struct TLibtiffRgba::TState {
    explicit TState(const std::string& fileName) : file(fileName) {}

    MessageLog log;
    TLibtiffFile file;
    TStripTarget target = TStripTarget::Bitmap;
    std::uint64_t readSinceDrop = 0;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options;
    std::unique_ptr<TIFF, TiffClose> tif;
    TIFFRGBAImage image{};
    std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> imageEnd;
    std::uint32_t width = 0, height = 0, blockRows = 1, blockColumns = 1;
    bool straightColours = false, plainRgb = false;
    std::vector<std::uint8_t> block;  // a strip or tile as ReadPlain decodes it

    // After each read: a failure libtiff reports fails, and rows that stream drop the
    // pages of the file read so far.
    void Finished(bool succeeded, std::uint64_t pixels) {
        if (!succeeded || !log.error.empty()) Fail(log.Reason(Tr("the image data cannot be read")));
        readSinceDrop += pixels * 4;
        if (target == TStripTarget::Rows && file.map != nullptr && readSinceDrop >= kMappedPagesKept) {
            ::madvise(file.map, file.mapSize, MADV_DONTNEED);
            readSinceDrop = 0;
        }
    }
};

TLibtiffRgba::TLibtiffRgba(const std::string& fileName, TStripTarget target) : state_(std::make_unique<TState>(fileName)) {
    TState& s = *state_;
    s.target = target;
    const std::uint64_t fileSize = s.file.size;
    s.options.reset(TIFFOpenOptionsAlloc());
    if (!s.options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(s.options.get(), OnError, &s.log);
    TIFFOpenOptionsSetWarningHandlerExtR(s.options.get(), OnWarning, &s.log);
    TIFFOpenOptionsSetMaxSingleMemAlloc(s.options.get(), tmsize_t(DecodingBudget(fileSize)));

    s.tif.reset(TIFFClientOpenExt(fileName.c_str(), "r", &s.file, ReadFile, WriteFile, SeekFile, CloseFile,
                                  FileSizeOf, MapFile, UnmapFile, s.options.get()));
    TIFF* const tif = s.tif.get();
    if (!tif) Fail(s.log.Reason(Tr("not a TIFF file")));

    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height) ||
        s.width == 0 || s.height == 0)
        Fail(s.log.Reason(Tr("the image has no size")));
    // A picture held whole, its raster and the bitmap made from it stay within the budget
    // of a file of this size: CCITT codes a blank row in one bit, so a few bytes could
    // otherwise cost gigabytes. Streamed rows cost their width.
    const std::uint64_t pixels = std::uint64_t(s.width) * s.height;
    const bool tooLarge = target == TStripTarget::Bitmap
                              ? pixels > kMaxPicturePixels || pixels * 8 > DecodingBudget(fileSize)
                              : s.width > std::uint32_t(kMaxStreamedSide) || s.height > std::uint32_t(kMaxStreamedSide);
    if (tooLarge)
        Fail(FormatText(Tr("the picture is too large (%s x %s pixels)"),
                        {std::to_string(s.width), std::to_string(s.height)}));
    CheckAnnouncedSize(tif, fileSize, target);

    // Unassociated alpha is read as if it were associated, so that libtiff leaves the
    // colours as the file holds them instead of premultiplying them.
    const std::uint16_t alphaKind = AlphaKind(tif);
    s.straightColours = alphaKind == EXTRASAMPLE_UNASSALPHA;
    if (s.straightColours) {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds);
        std::vector<std::uint16_t> associated(kinds, kinds + count);
        associated[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, associated.data());
    }

    char message[1024] = {};
    if (!TIFFRGBAImageBegin(&s.image, tif, 1, message))
        Fail(message[0] != '\0' ? std::string(message) : s.log.Reason(Tr("unsupported TIFF image")));
    s.imageEnd.reset(&s.image);
    // The rows as the file stores them: no orientation applied.
    s.image.req_orientation = s.image.orientation;

    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    s.plainRgb = s.image.photometric == PHOTOMETRIC_RGB && s.image.bitspersample == 8 &&
                 s.image.samplesperpixel == 3 && s.image.alpha == 0 && planar == PLANARCONFIG_CONTIG;

    std::uint32_t rows = 0, columns = s.width;
    if (TIFFIsTiled(tif)) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &columns);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    s.blockRows = std::max<std::uint32_t>(1, std::min(rows, s.height));
    s.blockColumns = std::max<std::uint32_t>(1, std::min(columns, s.width));
}

TLibtiffRgba::~TLibtiffRgba() = default;

std::uint32_t TLibtiffRgba::Width() const { return state_->width; }
std::uint32_t TLibtiffRgba::Height() const { return state_->height; }
bool TLibtiffRgba::HasAlpha() const { return state_->image.alpha != 0; }
bool TLibtiffRgba::StraightColours() const { return state_->straightColours; }
std::uint32_t TLibtiffRgba::BlockRows() const { return state_->blockRows; }
std::uint32_t TLibtiffRgba::BlockColumns() const { return state_->blockColumns; }

void TLibtiffRgba::Read(std::uint32_t first, std::uint32_t count, std::uint32_t column, std::uint32_t columns,
                        std::uint8_t* rgba) {
    TState& s = *state_;
    s.image.row_offset = int(first);
    s.image.col_offset = int(column);
    const bool read = TIFFRGBAImageGet(&s.image, reinterpret_cast<std::uint32_t*>(rgba), columns, count) != 0;
    s.Finished(read, std::uint64_t(columns) * count);
    RasterToRgbaBytes(rgba, std::size_t(columns) * count);
}

bool TLibtiffRgba::PlainRgb() const { return state_->plainRgb; }
bool TLibtiffRgba::Tiled() const { return TIFFIsTiled(state_->tif.get()) != 0; }

void TLibtiffRgba::ReadPlain(std::uint32_t first, std::uint32_t column, const std::uint8_t*& rgb,
                             std::size_t& rowBytes) {
    TState& s = *state_;
    TIFF* const tif = s.tif.get();
    const bool tiled = TIFFIsTiled(tif) != 0;
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (size <= 0) Fail(s.log.Reason(Tr("the image data cannot be read")));
    s.block.assign(std::size_t(size), 0);
    const tmsize_t read =
        tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, column, first, 0, 0), s.block.data(), size)
              : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), s.block.data(), size);
    s.Finished(read >= 0, std::uint64_t(size) / 3);
    rowBytes = std::size_t(tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif));
    rgb = s.block.data() + (tiled ? 0 : std::size_t(column) * 3);
}

void UnpremultiplyRgba(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const unsigned alpha = pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = pixels[i + c];
            pixels[i + c] = alpha == 0 ? 0 : std::uint8_t(std::min(255u, (v * 255 + alpha / 2) / alpha));
        }
    }
}
}  // namespace pictavo
