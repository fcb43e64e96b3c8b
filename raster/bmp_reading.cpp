// Reading Windows bitmap files (.bmp): every common variant.
//
// BITMAPCOREHEADER (12 bytes), BITMAPINFOHEADER (40) and its longer forms (52, 56, 64,
// V4 108, V5 124); 1, 4, 8, 16, 24, 32 bits per pixel; BI_RGB, BI_RLE8, BI_RLE4,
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

#include "raster/bmp_reading.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/byte_order.h"
#include "platform/exception.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                        kBiAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;

[[noreturn]] void Fail(const char* text) { throw Exception(Tr(text)); }

// Bounds-checked little-endian reads; every offset is checked before it is used.
class ByteView {
public:
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Size() const { return size_; }
    const std::uint8_t* At(std::uint64_t offset, std::uint64_t count) const {
        if (!(offset <= size_ && count <= size_ - offset)) FailBmpTruncated();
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

void CheckFormat(const Header& h, std::int64_t maxStreamedSide) {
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
    if (h.width * h.height > kMaxBitmapPixels && (h.width > maxStreamedSide || h.height > maxStreamedSide))
        FailBmpTooLarge();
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

// Whether the loader unpacks the bit fields: not for the layouts a bitmap format holds as
// they are, 5-5-5, and blue, green, red with alpha or nothing in the fourth byte.
bool UnpacksBitFields(const Header& h) {
    if (h.compression == kBiRgb) return false;
    const std::uint32_t* m = h.masks;
    switch (h.bitCount) {
    case 16: return !(m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F);
    case 32: return !(m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && (m[3] == 0 || m[3] == 0xFF000000u));
    default: return false;
    }
}

TPixelFormat FormatOf(int bitCount, bool unpacksBitFields) {
    switch (bitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return unpacksBitFields ? pf24bit : pf16bit;
    case 32: return pf32bit;
    default: return pf24bit;
    }
}

// Bit-field pixels of 2 or 4 bytes to blue, green, red, and alpha for 4-byte ones.
void UnpackBitFieldRow(const std::uint8_t* src, int width, int bytesPerPixel,
                       const std::array<std::uint32_t, 4>& masks, std::uint8_t* dst) {
    const std::uint32_t keep = bytesPerPixel == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    const Channel red(masks[0] & keep), green(masks[1] & keep), blue(masks[2] & keep), alpha(masks[3] & keep);
    const int outStep = bytesPerPixel == 4 ? 4 : 3;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = src + std::size_t(x) * std::size_t(bytesPerPixel);
        const std::uint32_t v = bytesPerPixel == 2 ? GetLE16(p) : GetLE32(p);
        std::uint8_t* q = dst + std::size_t(x) * std::size_t(outStep);
        q[0] = blue.Get(v);
        q[1] = green.Get(v);
        q[2] = red.Get(v);
        if (outStep == 4) q[3] = alpha.Get(v);
    }
}

// Decodes an RLE8 or RLE4 stream row by row into one row buffer, index 0 everywhere it
// does not write. Row y of the stream is the bitmap's row height - 1 - y.
class RleDecoder {
public:
    RleDecoder(const TBmpLayout& layout, TBmpByteSource& bytes, const std::function<void(const std::uint8_t*)>& emit)
        : bytes_(bytes), emit_(emit), four_(layout.BitCount == 4), width_(layout.Width), height_(layout.Height),
          row_(layout.FileRowBytes(), 0) {}

    void Decode() {
        while (y_ < height_) {
            const unsigned count = bytes_.Byte();
            const unsigned value = bytes_.Byte();
            if (count > 0) {
                PutRun(count, value);
                continue;
            }
            switch (value) {
            case 0: NextLine(); break;
            case 1: AdvanceTo(height_); return;  // end of bitmap
            case 2: Skip(); break;
            default: PutAbsolute(value);
            }
        }
        AdvanceTo(height_);
    }

private:
    // Of the two pixels of an RLE4 byte, the high nibble comes first.
    static unsigned Nibble(unsigned byte, unsigned i) { return (i & 1) ? byte & 0x0F : byte >> 4; }

    // `count` pixels of `value`, none past the end of the row.
    void PutRun(unsigned count, unsigned value) {
        if (!four_) {
            const std::int64_t n = std::clamp<std::int64_t>(width_ - x_, 0, count);
            if (n > 0) {
                std::memset(row_.data() + x_, int(value), std::size_t(n));
                x_ += n;
                written_ = true;
            }
            return;
        }
        for (unsigned i = 0; i < count && x_ < width_; ++i) PutNibble(Nibble(value, i));
    }
    // `count` pixels as they stand in the stream, padded to a 16-bit boundary.
    void PutAbsolute(unsigned count) {
        const std::size_t bytes = four_ ? (count + 1) / 2 : count;
        std::uint8_t p[255];
        bytes_.Read(p, bytes);
        if (!four_) {
            const std::int64_t n = std::clamp<std::int64_t>(width_ - x_, 0, count);
            if (n > 0) {
                std::memcpy(row_.data() + x_, p, std::size_t(n));
                written_ = true;
            }
            x_ += count;
            bytes_.Skip(bytes & 1);
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (x_ >= width_) { ++x_; continue; }
            PutNibble(Nibble(p[i / 2], i));
        }
        bytes_.Skip(bytes & 1);
    }
    void NextLine() {
        x_ = 0;
        AdvanceTo(y_ + 1);
    }
    // A delta: right and up by the next two bytes.
    void Skip() {
        const unsigned dx = bytes_.Byte(), dy = bytes_.Byte();
        x_ += dx;
        AdvanceTo(y_ + dy);
    }
    // Hands on every row below y (those passed over as they are, index 0).
    void AdvanceTo(std::int64_t y) {
        for (; y_ < std::min(y, height_); ++y_) {
            emit_(row_.data());
            if (written_) std::fill(row_.begin(), row_.end(), 0);
            written_ = false;
        }
        y_ = y;
    }
    // One RLE4 pixel at x_ (x_ below the width), the next after it.
    void PutNibble(unsigned index) {
        std::uint8_t& b = row_[std::size_t(x_ >> 1)];
        b = (x_ & 1) ? std::uint8_t((b & 0xF0) | (index & 0x0F)) : std::uint8_t((b & 0x0F) | (index << 4));
        written_ = true;
        ++x_;
    }

    TBmpByteSource& bytes_;
    const std::function<void(const std::uint8_t*)>& emit_;
    const bool four_;
    const std::int64_t width_, height_;
    std::int64_t x_ = 0, y_ = 0;  // y counts from the bottom row
    std::vector<std::uint8_t> row_;
    bool written_ = false;
};

}  // namespace

void FailBmpTruncated() { Fail(PICTAVO_N_("The bitmap file is truncated.")); }
void FailBmpTooLarge() { Fail(PICTAVO_N_("The bitmap is too large.")); }

std::size_t TBmpLayout::FileRowBytes() const { return DibRowBytes(Width, BitCount); }

std::size_t TBmpLayout::RowPixelBytes() const {
    return std::size_t((std::uint64_t(Width) * std::uint64_t(BitCount) + 7) / 8);
}

TBmpLayout ReadBmpLayout(const std::uint8_t* head, std::size_t headSize, std::uint64_t fileSize,
                         int maxStreamedSide) {
    if (head == nullptr) headSize = 0;
    const ByteView file(head, headSize);
    const Header h = ReadHeader(file);
    CheckFormat(h, maxStreamedSide);

    // Pixel data: where the file header says, unless that points into the headers (some
    // writers leave it 0); then right after the colour table.
    const std::uint32_t declaredOffset = file.U32(10);
    const bool offsetValid = declaredOffset >= h.tableOffset;
    TBmpLayout layout;
    layout.Table = ReadColorTable(file, h, offsetValid ? declaredOffset : std::numeric_limits<std::uint64_t>::max());
    layout.PixelOffset = offsetValid ? declaredOffset : PixelsAfterTable(h, layout.Table);
    layout.Width = int(h.width);
    layout.Height = int(h.height);
    layout.TopDown = h.topDown;
    layout.BitCount = h.bitCount;
    layout.Rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    layout.UnpacksBitFields = UnpacksBitFields(h);
    if (layout.UnpacksBitFields) std::copy(std::begin(h.masks), std::end(h.masks), layout.Masks.begin());
    layout.Format = FormatOf(h.bitCount, layout.UnpacksBitFields);

    // Uncompressed rows: all must be there; only the padding of the last row may be missing.
    if (!layout.Rle) {
        const std::uint64_t need = layout.Height == 0 ? 0
                                                      : std::uint64_t(layout.Height - 1) * layout.FileRowBytes() +
                                                            layout.RowPixelBytes();
        if (layout.PixelOffset > fileSize || need > fileSize - layout.PixelOffset) FailBmpTruncated();
    }
    return layout;
}

void DecodeBmpRow(const TBmpLayout& layout, const std::uint8_t* stored, std::uint8_t* row) {
    if (layout.UnpacksBitFields)
        UnpackBitFieldRow(stored, layout.Width, layout.BitCount / 8, layout.Masks, row);
    else
        std::memcpy(row, stored, layout.RowPixelBytes());
}

void TBmpByteSource::Read(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        if (next_ == end_ && !Refill()) FailBmpTruncated();
        const std::size_t n = std::min(count, std::size_t(end_ - next_));
        std::memcpy(out, next_, n);
        next_ += n;
        out += n;
        count -= n;
    }
}

void TBmpByteSource::Skip(std::size_t count) {
    while (count > 0) {
        if (next_ == end_ && !Refill()) return;
        const std::size_t n = std::min(count, std::size_t(end_ - next_));
        next_ += n;
        count -= n;
    }
}

void DecodeBmpRle(const TBmpLayout& layout, TBmpByteSource& bytes,
                  const std::function<void(const std::uint8_t* row)>& row) {
    RleDecoder(layout, bytes, row).Decode();
}

}  // namespace pictavo
