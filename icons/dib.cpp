/*
 * Turns bitmaps and index arrays into the header, colour table and pixel rows of Windows
 * device-independent bitmaps, and cuts a double-height mask in two. A format code is first mapped
 * to a depth and colour count, and the header fields, the block size and the colour table length
 * all follow from that pair. Both extractors check the 64-bit image size, fill a header, serialise
 * it with its table into a local block, and build the pixels apart from it. They hand over their
 * outputs last, so an early return leaves the caller's vectors alone. The palettes are shared
 * constant tables passed by reference or pointer.
 */
#include "icons/dib.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pictavo {

namespace {

// Entries as RRGGBB, in table order.
constexpr std::uint32_t kIconPalette256[256] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,  // 0
    0xC0DCC0, 0xA6CAF0, 0xD4F0FF, 0xB1E2FF, 0x8ED4FF, 0x6BC6FF, 0x48B8FF, 0x00ACFF,  // 8
    0x009FEE, 0x0092DC, 0x007AB9, 0x006296, 0x004A73, 0x003250, 0xD4E3FF, 0xB1C7FF,  // 16
    0x8EABFF, 0x6B8FFF, 0x4A79FF, 0x0069FF, 0x0058EE, 0x0049DC, 0x003DB9, 0x003196,  // 24
    0x002573, 0x001950, 0xD4D4FF, 0xB1B1FF, 0x8E8EFF, 0x6B6BFF, 0x4848FF, 0x0000EE,  // 32
    0x0000DE, 0x0000CC, 0x0000B6, 0x000098, 0x00007A, 0x000058, 0xE3D4FF, 0xC7B1FF,  // 40
    0xAB8EFF, 0x8F6BFF, 0x784AFF, 0x7600FF, 0x6F00EE, 0x6000D6, 0x3D00B9, 0x310096,  // 48
    0x250073, 0x190050, 0xF0D4FF, 0xE2B1FF, 0xD48EFF, 0xC66BFF, 0xB848FF, 0xAC00FF,  // 56
    0x9F00EE, 0x9200DC, 0x7A00B9, 0x620096, 0x4A0073, 0x320050, 0xFFD4FF, 0xFFB1FF,  // 64
    0xFF8EFF, 0xFF6BFF, 0xFF48FF, 0xEE00EE, 0xDE00DE, 0xCC00CC, 0xB600B6, 0x980098,  // 72
    0x790079, 0x490049, 0xFFD4F0, 0xFFB1E2, 0xFF8ED4, 0xFF6BC6, 0xFF48B8, 0xFF00AA,  // 80
    0xEE009F, 0xDC0092, 0xB9007A, 0x960062, 0x73004A, 0x500032, 0xFFD4E3, 0xFFB1C7,  // 88
    0xFF8EAB, 0xFF6B8F, 0xFF4873, 0xFF0066, 0xEE0059, 0xDC0049, 0xB9003D, 0x960031,  // 96
    0x730025, 0x500019, 0xFFD4D4, 0xFFB1B1, 0xFF8E8E, 0xFF6B6B, 0xFF4848, 0xEF0000,  // 104
    0xDE0000, 0xCC0000, 0xB80000, 0x9F0000, 0x7C0000, 0x580000, 0xFFE3D4, 0xFFC7B1,  // 112
    0xFFAB8E, 0xFF8F6B, 0xFF7348, 0xFF6600, 0xEE5800, 0xDC4900, 0xB93D00, 0x963100,  // 120
    0x732500, 0x501900, 0xFFF0D4, 0xFFE2B1, 0xFFD48E, 0xFFC66B, 0xFFBA48, 0xFFB100,  // 128
    0xEEA300, 0xDC9200, 0xB97A00, 0x966200, 0x734A00, 0x503200, 0xFFFFD4, 0xFFFFB1,  // 136
    0xFFFF8E, 0xFFFF6B, 0xFFFF48, 0xEEEE00, 0xDEDE00, 0xCCCC00, 0xB6B600, 0x989800,  // 144
    0x747400, 0x484800, 0xF0FFD4, 0xE2FFB1, 0xD4FF8E, 0xC6FF6B, 0xB8FF48, 0xAAFF00,  // 152
    0x9FED00, 0x92DC00, 0x7AB900, 0x629600, 0x4A7300, 0x325000, 0xE3FFD4, 0xC7FFB1,  // 160
    0xABFF8E, 0x8FFF6B, 0x73FF48, 0x66FF00, 0x58EE00, 0x49DC00, 0x3DB900, 0x319600,  // 168
    0x257300, 0x194C00, 0xD4FFD4, 0xB1FFB1, 0x8EFF8E, 0x6BFF6B, 0x48FF48, 0x00EF00,  // 176
    0x00DC00, 0x00C900, 0x00B000, 0x009400, 0x007600, 0x005200, 0xD4FFE3, 0xB1FFC7,  // 184
    0x8EFFAB, 0x6BFF8F, 0x48FF73, 0x00FF66, 0x00EB5A, 0x00DC49, 0x00B93D, 0x009631,  // 192
    0x007325, 0x005019, 0xD4FFF0, 0xB1FFE2, 0x8EFFD4, 0x6BFFC6, 0x48FFB8, 0x00FFAA,  // 200
    0x00EAA0, 0x00DC92, 0x00B97A, 0x009662, 0x00734A, 0x005032, 0xD4FFFF, 0xB1FFFF,  // 208
    0x8EFFFF, 0x6BFFFF, 0x48FFFF, 0x00EEEE, 0x00DEDE, 0x00CCCC, 0x00B6B6, 0x009898,  // 216
    0x007979, 0x004A4A, 0xF2F2F2, 0xE6E6E6, 0xDADADA, 0xCECECE, 0xC2C2C2, 0xB6B6B6,  // 224
    0xAAAAAA, 0x9E9E9E, 0x929292, 0x868686, 0x7A7A7A, 0x6E6E6E, 0x626262, 0x565656,  // 232
    0x4A4A4A, 0x3E3E3E, 0x323232, 0x262626, 0x1A1A1A, 0x0E0E0E, 0xFFFBF0, 0xA0A0A4,  // 240
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,  // 248
};

struct FormatInfo {
    int bitsPerPixel;
    // Zero means the depth has no colour table, and this value goes straight into biClrUsed.
    std::uint32_t colors;
};

FormatInfo InfoOfFormat(std::uint8_t format) {
    switch (format) {
    case cfMonochrome: return {1, 2};
    case cf16Colors: return {4, 16};
    case cf256Colors: return {8, 256};
    case cf32Bit: return {32, 0};
    // cf24Bit and unknown codes both land here, so a format byte never fails.
    default: return {24, 0};
    }
}

// Writes 4 * count bytes to dest, however short the table is; missing entries become black. The
// byte order is blue, green, red, zero, so the colour 0xA6CAF0 in RRGGBB is stored as F0 CA A6 00.
void StoreColorTable(const TColorTable& table, std::size_t count, std::uint8_t* dest) {
    for (std::size_t i = 0; i < count; ++i) {
        const TColor c = i < table.size() ? table[i] : clBlack;
        dest[4 * i] = GetBValue(c);
        dest[4 * i + 1] = GetGValue(c);
        dest[4 * i + 2] = GetRValue(c);
        dest[4 * i + 3] = 0;
    }
}

}  // namespace

// Each field is put at its fixed offset, so the stored bytes depend neither on the host's byte
// order nor on the struct's padding. dest must have room for 40 bytes.
void StoreBitmapInfoHeader(const TBitmapInfoHeader& h, std::uint8_t* dest) {
    PutLE32(dest + 0, h.biSize);
    PutLE32(dest + 4, std::uint32_t(h.biWidth));
    PutLE32(dest + 8, std::uint32_t(h.biHeight));
    PutLE16(dest + 12, h.biPlanes);
    PutLE16(dest + 14, h.biBitCount);
    PutLE32(dest + 16, h.biCompression);
    PutLE32(dest + 20, h.biSizeImage);
    PutLE32(dest + 24, std::uint32_t(h.biXPelsPerMeter));
    PutLE32(dest + 28, std::uint32_t(h.biYPelsPerMeter));
    PutLE32(dest + 32, h.biClrUsed);
    PutLE32(dest + 36, h.biClrImportant);
}

TBitmapInfoHeader LoadBitmapInfoHeader(const std::uint8_t* src) {
    TBitmapInfoHeader h;
    h.biSize = GetLE32(src + 0);
    // Signed fields travel as their 32-bit patterns, so a height of -16, stored as 0xFFFFFFF0,
    // comes back as -16. Nothing is validated here; src must hold 40 readable bytes.
    h.biWidth = std::int32_t(GetLE32(src + 4));
    h.biHeight = std::int32_t(GetLE32(src + 8));
    h.biPlanes = GetLE16(src + 12);
    h.biBitCount = GetLE16(src + 14);
    h.biCompression = GetLE32(src + 16);
    h.biSizeImage = GetLE32(src + 20);
    h.biXPelsPerMeter = std::int32_t(GetLE32(src + 24));
    h.biYPelsPerMeter = std::int32_t(GetLE32(src + 28));
    h.biClrUsed = GetLE32(src + 32);
    h.biClrImportant = GetLE32(src + 36);
    return h;
}

// Adding 31 and clearing the low five bits rounds the row's bits up to a multiple of 32. For 5
// pixels at 24 bits, 120 + 31 = 151 becomes 128 bits, or 16 bytes. A negative width counts by its
// magnitude.
std::uint64_t DibStride(std::int64_t width, int bitsPerPixel) {
    if (width < 0) width = -width;
    return ((std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) & ~std::uint64_t(31)) / 8;
}

std::uint32_t FillBitmapInfoHeader(TBitmapInfoHeader& header, std::int32_t width,
                                   std::int32_t height, std::uint8_t format) {
    header = TBitmapInfoHeader{};
    header.biSize = BitmapInfoHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    const FormatInfo info = InfoOfFormat(format);
    header.biBitCount = std::uint16_t(info.bitsPerPixel);
    header.biClrUsed = info.colors;
    header.biClrImportant = header.biClrUsed;
    // The height is widened before it is negated, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
    header.biSizeImage = std::uint32_t(DibStride(width, info.bitsPerPixel) * rows);
    // Only depths of 1, 4 and 8 bits carry a table, at 4 bytes an entry: 16 colours give 40 + 64 =
    // 104.
    return header.biBitCount < 9 ? std::uint32_t(BitmapInfoHeaderBytes + 4 * header.biClrUsed)
                                 : std::uint32_t(BitmapInfoHeaderBytes);
}

const TColorTable& IconPalette256() {
    // Built once, on the first call, and kept for the rest of the program, so ColorTableOfFormat
    // can hand out its address.
    static const TColorTable table = [] {
        TColorTable t;
        t.reserve(256);
        for (std::uint32_t rrggbb : kIconPalette256)
            t.push_back(RGB(std::uint8_t(rrggbb >> 16), std::uint8_t(rrggbb >> 8), std::uint8_t(rrggbb)));
        return t;
    }();
    return table;
}

const TColorTable& MonoPalette() { return MonoColorTable(); }

const TColorTable* ColorTableOfFormat(std::uint8_t format) {
    switch (format) {
    case cfMonochrome: return &MonoColorTable();
    case cf16Colors: return &StandardColorTable16();
    case cf256Colors: return &IconPalette256();
    default: return nullptr;
    }
}

std::uint32_t ExtractDIB(const TBitmap& bitmap, std::vector<std::uint8_t>& header,
                         std::vector<std::uint8_t>& bits, std::uint8_t format) {
    if (bitmap.Empty()) return 0;
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const FormatInfo info = InfoOfFormat(format);
    // This must come before FillBitmapInfoHeader, whose biSizeImage would silently wrap for a
    // larger picture.
    if (DibStride(width, info.bitsPerPixel) * std::uint64_t(height) >
        std::numeric_limits<std::uint32_t>::max())
        return 0;

    TBitmapInfoHeader info_header;
    const std::uint32_t headerSize = FillBitmapInfoHeader(info_header, width, height, format);
    std::vector<std::uint8_t> block(headerSize);
    StoreBitmapInfoHeader(info_header, block.data());
    const TColorTable* table = ColorTableOfFormat(format);
    // headerSize was computed from the same biClrUsed, so the table exactly fills the block after
    // the header.
    if (table) StoreColorTable(*table, info_header.biClrUsed, block.data() + BitmapInfoHeaderBytes);

    std::vector<std::uint8_t> pixels =
        bitmap.GetDIBits(info.bitsPerPixel, true, format == cf256Colors ? table : nullptr);
    // The header already states the image size, so pixels of another length would contradict it.
    // This also covers an empty result.
    if (pixels.size() != info_header.biSizeImage) return 0;

    header = std::move(block);
    bits = std::move(pixels);
    return headerSize;
}

std::uint32_t ExtractIndexedDIB(const std::vector<std::uint8_t>& indices, int width, const TColorTable& table,
                                std::uint8_t format, std::vector<std::uint8_t>& header,
                                std::vector<std::uint8_t>& bits) {
    // The packing loop below knows only whole bytes and nibbles, so other depths are turned away
    // here.
    if (format != cf16Colors && format != cf256Colors) return 0;
    const FormatInfo info = InfoOfFormat(format);
    // The width test comes first because the remainder would otherwise divide by zero.
    if (width < 1 || indices.empty() || indices.size() % std::size_t(width) != 0 || table.size() > info.colors)
        return 0;
    const std::uint64_t height = indices.size() / std::size_t(width);
    const std::uint64_t stride = DibStride(width, info.bitsPerPixel);
    // Bounding the height first keeps its later cast to a signed 32-bit value exact, and keeps
    // stride * height within 64 bits.
    if (height > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ||
        stride * height > std::numeric_limits<std::uint32_t>::max())
        return 0;
    // With at most 16 entries at 4 bits, this also guarantees that each index fits its nibble. An
    // empty table fails on the first index.
    for (std::uint8_t index : indices)
        if (index >= table.size()) return 0;

    TBitmapInfoHeader infoHeader;
    const std::uint32_t headerSize = FillBitmapInfoHeader(infoHeader, width, std::int32_t(height), format);
    std::vector<std::uint8_t> block(headerSize);
    StoreBitmapInfoHeader(infoHeader, block.data());
    StoreColorTable(table, info.colors, block.data() + BitmapInfoHeaderBytes);

    // The zero fill matters: nibbles are merged with OR, and the padding at each row's end is
    // never written.
    std::vector<std::uint8_t> pixels(std::size_t(stride * height), 0);
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = indices.data() + std::size_t(y) * std::size_t(width);
        // Flips the rows: with height 3 and stride 4, input row 0 goes to offset 8 and row 2 to
        // offset 0.
        std::uint8_t* out = pixels.data() + std::size_t((height - 1 - y) * stride);
        if (info.bitsPerPixel == 8) {
            std::copy_n(in, width, out);
            continue;
        }
        // The left pixel of a pair takes the high nibble, so indices 3 and 10 become 0x3A. An odd
        // width leaves the last low nibble zero.
        for (int x = 0; x < width; ++x) out[x / 2] |= std::uint8_t(x % 2 ? in[x] : in[x] << 4);
    }
    header = std::move(block);
    bits = std::move(pixels);
    return headerSize;
}

TBitmap SplitMonochromeIcon(TBitmap& mask) {
    if (mask.Empty()) return TBitmap();
    const int width = mask.Width();
    // An odd height rounds down: 33 rows give halves of 16, and the last row is dropped.
    const int half = int(unsigned(mask.Height()) >> 1);
    if (half == 0) return TBitmap();

    // Copies `half` rows starting at firstRow into a new 1-bit bitmap. It reads mask by reference,
    // so mask must stay unchanged until both halves exist.
    auto makeHalf = [&](int firstRow) {
        TBitmap part;
        part.SetMonochrome(true);
        part.SetSize(width, half);
        std::vector<std::uint8_t> row(DibRowBytes(width, 1));
        for (int y = 0; y < half; ++y) {
            mask.GetRow(firstRow + y, 1, row.data(), &MonoPalette());
            part.SetRow(y, 1, row.data(), row.size(), MonoPalette());
        }
        return part;
    };
    TBitmap color = makeHalf(half);
    TBitmap top = makeHalf(0);
    // Replaced only now, since both copies above read the full-height mask. For 64 rows, mask
    // keeps rows 0 to 31 and the result holds 32 to 63.
    mask = std::move(top);
    return color;
}

}  // namespace pictavo
