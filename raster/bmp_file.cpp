// Windows bitmap files (.bmp): reading every common variant, writing the bitmap at its
// own pixel format.
//
// Read: BITMAPCOREHEADER (12 bytes), BITMAPINFOHEADER (40) and its longer forms (52, 56,
// 64, V4 108, V5 124); 1, 4, 8, 16, 24, 32 bits per pixel; BI_RGB, BI_RLE8, BI_RLE4,
// BI_BITFIELDS (and BI_ALPHABITFIELDS); bottom-up and top-down rows. What a file becomes:
//   1, 4, 8 bits        pf1bit, pf4bit, pf8bit with the file's colour table
//   16 bits, 5-5-5      pf16bit (BI_RGB, or bit fields with the 5-5-5 masks)
//   16 bits, other masks pf24bit: every channel scaled exactly to 8 bits (5-6-5 and the
//                       like have no 16-bit format of their own here)
//   24 bits             pf24bit
//   32 bits             pf32bit; BI_RGB and the standard masks keep the fourth byte as
//                       stored, other masks are rearranged to blue, green, red, alpha
//                       (alpha 0 without an alpha mask). No per-pixel-alpha mark: the
//                       channels of a bitmap file are not premultiplied.
// Pixels an RLE stream skips (delta, early end of line or bitmap) take colour index 0.
//
// Written: BITMAPFILEHEADER + BITMAPINFOHEADER, bottom-up, BI_RGB, the colour table of the
// palette formats; 16 bits as 5-5-5, 32 bits with the fourth byte as stored.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include "platform/byte_order.h"
#include "platform/exception.h"
#include "platform/file_writer.h"
#include "platform/system_error.h"
#include "platform/translation.h"
#include "raster/bitmap.h"

namespace pictavo {

namespace {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                        kBiAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;

[[noreturn]] void Fail(const char* text) { throw Exception(Tr(text)); }
[[noreturn]] void Truncated() { Fail(PICTAVO_N_("The bitmap file is truncated.")); }

// Bounds-checked little-endian reads; every offset is checked before it is used.
class ByteView {
public:
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Size() const { return size_; }
    bool Has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    const std::uint8_t* At(std::uint64_t offset, std::uint64_t count) const {
        if (!Has(offset, count)) Truncated();
        return data_ + offset;
    }
    std::uint16_t U16(std::uint64_t offset) const { return GetLE16(At(offset, 2)); }
    std::uint32_t U32(std::uint64_t offset) const { return GetLE32(At(offset, 4)); }
    std::int32_t I32(std::uint64_t offset) const { return std::int32_t(U32(offset)); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// One channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (mask) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    std::uint8_t Get(std::uint32_t pixel) const {
        if (!mask) return 0;
        std::uint64_t v = (pixel & mask) >> shift;
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // absolute value
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::uint64_t tableOffset = 0;
    int tableEntryBytes = 4;
};

void CheckSignature(const ByteView& file) {
    if (file.Size() < 2 || file.At(0, 2)[0] != 'B' || file.At(0, 2)[1] != 'M')
        Fail(PICTAVO_N_("The file is not a Windows bitmap."));
}

bool IsInfoHeaderSize(std::uint32_t headerSize) {
    switch (headerSize) {
    case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
    }
}

// BITMAPCOREHEADER: 16-bit sizes, colour table entries of 3 bytes.
Header ReadCoreHeader(const ByteView& file) {
    const std::uint64_t base = kFileHeaderSize;
    Header h;
    h.headerSize = 12;
    file.At(base, 12);
    h.width = file.U16(base + 4);
    h.height = file.U16(base + 6);
    h.bitCount = file.U16(base + 10);
    h.tableEntryBytes = 3;
    h.tableOffset = base + 12;
    return h;
}

// The masks of a bit-field file: inside the longer headers, after a plain info header.
// Returns where the colour table begins.
std::uint64_t ReadMasks(const ByteView& file, Header& h) {
    const std::uint64_t base = kFileHeaderSize;
    std::uint64_t afterHeader = base + h.headerSize;
    if (h.compression != kBiBitfields && h.compression != kBiAlphaBitfields) return afterHeader;
    int count = h.compression == kBiAlphaBitfields ? 4 : 3;
    if (h.headerSize >= 52) {
        for (int i = 0; i < 3; ++i) h.masks[i] = file.U32(base + 40 + 4 * std::uint64_t(i));
        if (h.headerSize >= 56) h.masks[3] = file.U32(base + 52);
    } else {
        for (int i = 0; i < count; ++i) h.masks[i] = file.U32(afterHeader + 4 * std::uint64_t(i));
        afterHeader += 4 * std::uint64_t(count);
    }
    return afterHeader;
}

// BITMAPINFOHEADER and its longer forms.
Header ReadInfoHeader(const ByteView& file, std::uint32_t headerSize) {
    const std::uint64_t base = kFileHeaderSize;
    Header h;
    h.headerSize = headerSize;
    file.At(base, h.headerSize);
    std::int32_t w = file.I32(base + 4), hh = file.I32(base + 8);
    if (w < 0 || hh == std::numeric_limits<std::int32_t>::min())
        Fail(PICTAVO_N_("The bitmap file has invalid dimensions."));
    h.width = w;
    h.topDown = hh < 0;
    h.height = hh < 0 ? -std::int64_t(hh) : hh;
    h.bitCount = file.U16(base + 14);
    h.compression = file.U32(base + 16);
    h.colorsUsed = file.U32(base + 32);
    if (h.headerSize == 64 && h.compression > kBiRle4)
        Fail(PICTAVO_N_("The bitmap file uses an unsupported compression."));  // OS/2 Huffman or RLE24
    h.tableOffset = ReadMasks(file, h);
    return h;
}

Header ReadHeader(const ByteView& file) {
    CheckSignature(file);
    const std::uint32_t headerSize = file.U32(kFileHeaderSize);
    if (headerSize == 12) return ReadCoreHeader(file);
    if (!IsInfoHeaderSize(headerSize)) Fail(PICTAVO_N_("The bitmap file has a header of an unsupported kind."));
    return ReadInfoHeader(file, headerSize);
}

void CheckFormat(const Header& h) {
    switch (h.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: Fail(PICTAVO_N_("The bitmap file has an unsupported number of bits per pixel."));
    }
    switch (h.compression) {
    case kBiRgb: break;
    case kBiRle8:
        if (h.bitCount != 8) Fail(PICTAVO_N_("The bitmap file is damaged."));
        break;
    case kBiRle4:
        if (h.bitCount != 4) Fail(PICTAVO_N_("The bitmap file is damaged."));
        break;
    case kBiBitfields: case kBiAlphaBitfields:
        if (h.bitCount != 16 && h.bitCount != 32) Fail(PICTAVO_N_("The bitmap file is damaged."));
        break;
    case kBiJpeg: case kBiPng:
        Fail(PICTAVO_N_("The bitmap file holds a JPEG or PNG picture, which is not supported."));
    default:
        Fail(PICTAVO_N_("The bitmap file uses an unsupported compression."));
    }
    if ((h.compression == kBiRle8 || h.compression == kBiRle4) && h.topDown)
        Fail(PICTAVO_N_("The bitmap file is damaged."));  // compressed bitmaps are always bottom-up
    if (h.width * h.height > kMaxBitmapPixels) Fail(PICTAVO_N_("The bitmap is too large."));
}

// Colour table: colorsUsed entries (0: all that the depth allows), at most that many, and
// never past pixelLimit, where the file says its pixels begin.
TColorTable ReadColorTable(const ByteView& file, const Header& h, std::uint64_t pixelLimit) {
    if (h.bitCount > 8) return {};
    std::uint64_t capacity = std::uint64_t(1) << h.bitCount;
    std::uint64_t count = h.colorsUsed == 0 || h.headerSize == 12 ? capacity : std::min<std::uint64_t>(h.colorsUsed, capacity);
    if (pixelLimit >= h.tableOffset)
        count = std::min<std::uint64_t>(count, (pixelLimit - h.tableOffset) / std::uint64_t(h.tableEntryBytes));
    if (count == 0) Fail(PICTAVO_N_("The bitmap file has no colour table."));
    const std::uint8_t* p = file.At(h.tableOffset, count * std::uint64_t(h.tableEntryBytes));
    TColorTable table;
    table.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i, p += h.tableEntryBytes) table.push_back(RGB(p[2], p[1], p[0]));
    return table;
}

// Where the pixels of a file without a valid offset begin: right after the colour table,
// whose length above 8 bits (where it is optional) only colorsUsed gives.
std::uint64_t PixelsAfterTable(const Header& h, const TColorTable& table) {
    const std::uint64_t tableBytes = h.bitCount > 8 ? std::uint64_t(h.colorsUsed) * 4
                                                    : table.size() * std::uint64_t(h.tableEntryBytes);
    return h.tableOffset + tableBytes;
}

// The channels of bit-field pixels that the bitmap does not store as they stand.
struct BitFields {
    Channel red, green, blue, alpha;
};

// None for the layouts a bitmap format holds as they are: 5-5-5, and blue, green, red with
// alpha or nothing in the fourth byte.
std::optional<BitFields> BitFieldsToDecode(const Header& h) {
    if (h.compression == kBiRgb) return std::nullopt;
    const std::uint32_t* m = h.masks;
    switch (h.bitCount) {
    case 16:
        if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return std::nullopt;
        break;
    case 32:
        if (m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && (m[3] == 0 || m[3] == 0xFF000000u))
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    const std::uint32_t keep = h.bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    return BitFields{Channel(m[0] & keep), Channel(m[1] & keep), Channel(m[2] & keep), Channel(m[3] & keep)};
}

TPixelFormat FormatOf(int bitCount, bool decodesBitFields) {
    switch (bitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return decodesBitFields ? pf24bit : pf16bit;
    case 32: return pf32bit;
    default: return pf24bit;
    }
}

// Bit-field pixels of 2 or 4 bytes to blue, green, red, and alpha for 4-byte ones.
void UnpackBitFieldRow(const std::uint8_t* src, int width, int bytesPerPixel, const BitFields& fields,
                       std::uint8_t* dst) {
    const int outStep = bytesPerPixel == 4 ? 4 : 3;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = src + std::size_t(x) * std::size_t(bytesPerPixel);
        const std::uint32_t v = bytesPerPixel == 2 ? GetLE16(p) : GetLE32(p);
        std::uint8_t* q = dst + std::size_t(x) * std::size_t(outStep);
        q[0] = fields.blue.Get(v);
        q[1] = fields.green.Get(v);
        q[2] = fields.red.Get(v);
        if (outStep == 4) q[3] = fields.alpha.Get(v);
    }
}

// Uncompressed rows: all must be there; only the padding of the last row may be missing.
void ReadRows(const ByteView& file, std::uint64_t offset, const Header& h, const std::optional<BitFields>& fields,
              TBitmap& bmp) {
    const int width = int(h.width), height = int(h.height);
    const std::size_t fileRowBytes = DibRowBytes(width, h.bitCount);
    const std::uint64_t lastRow = (std::uint64_t(width) * std::uint64_t(h.bitCount) + 7) / 8;
    const std::uint64_t need = height == 0 ? 0 : std::uint64_t(height - 1) * fileRowBytes + lastRow;
    const std::uint8_t* pixels = file.At(offset, need);
    bmp.SetSize(width, height);
    // A bitmap without columns has no rows to fill.
    for (int y = 0; y < height && width > 0; ++y) {
        const std::uint8_t* src = pixels + std::size_t(h.topDown ? y : height - 1 - y) * fileRowBytes;
        std::uint8_t* dst = bmp.ScanLine(y);
        if (fields)
            UnpackBitFieldRow(src, width, h.bitCount / 8, *fields, dst);
        else
            std::memcpy(dst, src, std::size_t(lastRow));
    }
}

// The rows of a new bitmap lie one after the other: one clear for all of them (a tall file
// would otherwise cost one call per row).
void ClearRows(TBitmap& bmp) {
    const int height = bmp.Height();
    if (bmp.Width() <= 0 || height <= 0) return;
    std::uint8_t* first = bmp.ScanLine(0);
    const std::size_t rowBytes = bmp.RowBytes();
    if (bmp.ScanLine(height - 1) == first + std::size_t(height - 1) * rowBytes) {
        std::memset(first, 0, rowBytes * std::size_t(height));
    } else {
        for (int y = 0; y < height; ++y) std::memset(bmp.ScanLine(y), 0, rowBytes);
    }
}

// Decodes an RLE8 or RLE4 stream into a bitmap that is already sized, index 0 everywhere.
// Row y of the stream is bitmap row height - 1 - y.
class RleDecoder {
public:
    RleDecoder(const ByteView& file, std::uint64_t offset, TBitmap& bmp, bool four)
        : file_(file), bmp_(bmp), four_(four), width_(bmp.Width()), height_(bmp.Height()), pos_(offset) {}

    void Decode() {
        while (y_ < height_) {
            if (pos_ >= file_.Size()) Truncated();  // the stream ended before the last row
            const unsigned count = Byte();
            const unsigned value = Byte();
            if (count > 0) {
                PutRun(count, value);
                continue;
            }
            switch (value) {
            case 0: NextLine(); break;
            case 1: return;  // end of bitmap
            case 2: Skip(); break;
            default: PutAbsolute(value);
            }
        }
    }

private:
    // Of the two pixels of an RLE4 byte, the high nibble comes first.
    static unsigned Nibble(unsigned byte, unsigned i) { return (i & 1) ? byte & 0x0F : byte >> 4; }

    unsigned Byte() {
        if (pos_ >= file_.Size()) Truncated();
        return file_.At(pos_++, 1)[0];
    }
    // `count` pixels of `value`, none past the end of the row.
    void PutRun(unsigned count, unsigned value) {
        for (unsigned i = 0; i < count && x_ < width_; ++i) Put(four_ ? Nibble(value, i) : value);
    }
    // `count` pixels as they stand in the stream, padded to a 16-bit boundary.
    void PutAbsolute(unsigned count) {
        std::uint64_t bytes = four_ ? (count + 1) / 2 : count;
        const std::uint8_t* p = file_.At(pos_, bytes);
        for (unsigned i = 0; i < count; ++i) {
            if (x_ >= width_) { ++x_; continue; }
            Put(four_ ? Nibble(p[i / 2], i) : p[i]);
        }
        pos_ += bytes + (bytes & 1);
    }
    void NextLine() {
        x_ = 0;
        ++y_;
    }
    // A delta: right and up by the next two bytes.
    void Skip() {
        unsigned dx = Byte(), dy = Byte();
        x_ += dx;
        y_ += dy;
    }
    void Put(unsigned index) {
        if (x_ < width_ && y_ < height_) {
            if (rowY_ != y_) {
                row_ = bmp_.ScanLine(int(height_ - 1 - y_));
                rowY_ = y_;
            }
            if (four_) {
                std::uint8_t& b = row_[x_ >> 1];
                b = (x_ & 1) ? std::uint8_t((b & 0xF0) | (index & 0x0F)) : std::uint8_t((b & 0x0F) | (index << 4));
            } else {
                row_[x_] = std::uint8_t(index);
            }
        }
        ++x_;
    }

    const ByteView& file_;
    TBitmap& bmp_;
    const bool four_;
    const std::int64_t width_, height_;
    std::uint64_t pos_;
    std::int64_t x_ = 0, y_ = 0;  // y counts from the bottom row
    std::uint8_t* row_ = nullptr;
    std::int64_t rowY_ = -1;
};

// RLE: start from index 0 everywhere (pixels the stream skips).
void ReadRleRows(const ByteView& file, std::uint64_t offset, const Header& h, TBitmap& bmp) {
    bmp.SetSize(int(h.width), int(h.height));
    ClearRows(bmp);
    RleDecoder(file, offset, bmp, h.compression == kBiRle4).Decode();
}

}  // namespace

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) size = 0;
    const ByteView file(data, size);
    const Header h = ReadHeader(file);
    CheckFormat(h);

    // Pixel data: where the file header says, unless that points into the headers (some
    // writers leave it 0); then right after the colour table.
    const std::uint32_t declaredOffset = file.U32(10);
    const bool offsetValid = declaredOffset >= h.tableOffset;
    const TColorTable table =
        ReadColorTable(file, h, offsetValid ? declaredOffset : std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t pixelOffset = offsetValid ? declaredOffset : PixelsAfterTable(h, table);

    const std::optional<BitFields> fields = BitFieldsToDecode(h);
    TBitmap result;
    result.SetPixelFormat(FormatOf(h.bitCount, fields.has_value()));
    if (!table.empty()) result.SetPalette(table);
    if (h.compression == kBiRle8 || h.compression == kBiRle4)
        ReadRleRows(file, pixelOffset, h, result);
    else
        ReadRows(file, pixelOffset, h, fields, result);
    image_ = std::move(result.image_);
    hasAlpha_ = false;
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw Exception(fileName + ": " + SystemErrorText(errno));
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0) throw Exception(fileName + ": " + SystemErrorText(errno));
    // The largest bitmap accepted (2^28 pixels at 32 bits) plus headers and table.
    if (std::uint64_t(length) > (std::uint64_t(1) << 30) + 4096)
        throw Exception(fileName + ": " + Tr("The bitmap is too large."));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), length))
        throw Exception(fileName + ": " + SystemErrorText(errno));
    try {
        LoadFromMemory(bytes.data(), bytes.size());
    } catch (const Exception& e) {
        throw Exception(fileName + ": " + e.what());
    }
}

TBitmapFile::TBitmapFile(const TBitmap& bitmap) {
    if (bitmap.Empty()) throw Exception(Tr("An empty bitmap cannot be saved."));
    const int bpp = BitsPerPixelOf(bitmap.PixelFormat());
    const std::size_t rowBytes = bitmap.RowBytes();
    const std::size_t tableBytes = bpp <= 8 ? bitmap.Palette().size() * 4 : 0;
    const std::size_t offset = kFileHeaderSize + 40 + tableBytes;
    const std::uint64_t imageBytes = std::uint64_t(rowBytes) * std::uint64_t(bitmap.Height());
    if (offset + imageBytes > std::numeric_limits<std::uint32_t>::max())
        throw Exception(Tr("The bitmap is too large."));
    size_ = offset + std::size_t(imageBytes);
    header_.assign(offset, 0);
    std::uint8_t* out = header_.data();
    out[0] = 'B';
    out[1] = 'M';
    PutLE32(out + 2, std::uint32_t(size_));
    PutLE32(out + 10, std::uint32_t(offset));
    PutLE32(out + 14, 40);
    PutLE32(out + 18, std::uint32_t(bitmap.Width()));
    PutLE32(out + 22, std::uint32_t(bitmap.Height()));
    PutLE16(out + 26, 1);
    PutLE16(out + 28, std::uint16_t(bpp));
    PutLE32(out + 30, kBiRgb);
    PutLE32(out + 34, std::uint32_t(imageBytes));
    PutLE32(out + 46, bpp <= 8 ? std::uint32_t(bitmap.Palette().size()) : 0);
    std::size_t at = kFileHeaderSize + 40;
    if (bpp <= 8) {
        for (TColor c : bitmap.Palette()) {
            out[at++] = GetBValue(c);
            out[at++] = GetGValue(c);
            out[at++] = GetRValue(c);
            out[at++] = 0;
        }
    }
    blocks_.reserve(std::size_t(bitmap.Height()) + 1);
    blocks_.emplace_back(header_);
    for (int y = bitmap.Height() - 1; y >= 0; --y) blocks_.emplace_back(bitmap.ScanLine(y), rowBytes);
}

std::vector<std::uint8_t> TBitmap::SaveToMemory() const {
    const TBitmapFile file(*this);
    std::vector<std::uint8_t> out;
    out.reserve(file.Size());
    for (const auto& block : file.Blocks()) out.insert(out.end(), block.begin(), block.end());
    return out;
}

void TBitmap::SaveToFile(const std::string& fileName) const {
    const TBitmapFile file(*this);
    // Through a temporary file, so that a failed save leaves a file of that name as it was.
    const TWriteResult result = WriteFileReplacing(fileName, file.Blocks());
    if (result.Status != wsWritten) throw Exception(fileName + ": " + SystemErrorText(result.Error));
}

}  // namespace pictavo
