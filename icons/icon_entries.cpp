/*
 * Builds the directory fields and data of one .ico entry. An icon goes through PrepareBmpEntry,
 * which extracts mask and colour rows and blackens the hidden pixels, then through LayOutBmpEntry,
 * which checks the parts and gives them as three blocks for MakeIconEntry to join. An RGBA picture
 * takes the separate path of MakeStraightIconEntry, which keeps its alpha. The mask has to be
 * extracted before the colours, because a chosen colour table depends on which pixels are hidden.
 * Failures come back as result codes, with 0 for success.
 */
#include "icons/icon_entries.h"

#include "icons/dib.h"
#include "icons/icon_results.h"
#include "icons/png_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace pictavo {

namespace {

// The entry of table closest to black (entry 0 in the tables used here).
std::uint8_t BlackIndex(const TColorTable* table) {
    // Without a table the index has no meaning; the 24- and 32-bit cases that follow do not use
    // it.
    if (!table || table->empty()) return 0;
    return std::uint8_t(TNearestColor(*table).IndexOf(clBlack));
}

// Paints every pixel under a set mask bit black, so that the image XOR-ed over the masked
// screen adds nothing where the icon is transparent.
void BlackenTransparentPixels(std::vector<std::uint8_t>& colorBits, int bitsPerPixel,
                              std::uint8_t blackIndex, const std::vector<std::uint8_t>& maskBits,
                              int width, int height) {
    // Rows are padded to 4 bytes at each depth separately: at width 17 a 24-bit row takes 52 bytes
    // and a mask row 4. Both buffers hold their rows in the same order, so one y serves both.
    const std::uint64_t colorStride = DibStride(width, bitsPerPixel);
    const std::uint64_t maskStride = DibStride(width, 1);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = colorBits.data() + std::size_t(colorStride) * std::size_t(y);
        const std::uint8_t* mask = maskBits.data() + std::size_t(maskStride) * std::size_t(y);
        for (int xByte = 0; xByte < (width + 7) / 8; ++xByte) {
            const std::uint8_t bits = mask[xByte];
            // Skips eight visible pixels at once.
            if (bits == 0) continue;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = xByte * 8 + bit;
                // The last mask byte can reach past the picture: at width 18 its bits 2 to 7 are
                // padding, and painting them would write outside the row's pixels.
                if (x >= width || !(bits & (0x80 >> bit))) continue;
                switch (bitsPerPixel) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 changes bit 0x20 of byte 1 and
                    // keeps the other seven.
                    row[x / 8] = std::uint8_t((row[x / 8] & ~(0x80 >> (x % 8))) |
                                              ((blackIndex & 1) << (7 - x % 8)));
                    break;
                case 4:
                    // Two pixels share a byte, the even one in the high half: x = 5 replaces the
                    // low half of byte 2.
                    row[x / 2] = (x % 2) ? std::uint8_t((row[x / 2] & 0xF0) | (blackIndex & 0x0F))
                                         : std::uint8_t((row[x / 2] & 0x0F) | (blackIndex << 4));
                    break;
                case 8: row[x] = blackIndex; break;
                case 24: std::memset(row + 3 * std::size_t(x), 0, 3); break;
                // Clears the fourth byte as well, so a hidden pixel also has zero alpha.
                case 32: std::memset(row + 4 * std::size_t(x), 0, 4); break;
                }
            }
        }
    }
}

// The colour table of a 16- or 256-colour entry chosen for the pixels outside the mask;
// black joins it when the mask hides any pixel.
TColorTable ChosenColorTable(const std::vector<TColor>& pixels, const std::vector<bool>& masked, int colors) {
    std::vector<TColor> shown;
    shown.reserve(pixels.size());
    // Colours that occur only under the mask must not take places in the table.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (!masked[i]) shown.push_back(pixels[i]);
    TColorTable table = AdaptivePalette(shown, colors);
    const bool anyMasked = shown.size() < pixels.size();
    if (!anyMasked || std::find(table.begin(), table.end(), clBlack) != table.end()) return table;
    // A full table is chosen again with one colour fewer, rather than losing an arbitrary entry,
    // so that black still fits: 15 and black for a 16-colour entry.
    if (int(table.size()) == colors) table = AdaptivePalette(shown, colors - 1);
    table.push_back(clBlack);
    return table;
}

// The colour header block and rows of a 16- or 256-colour entry with a chosen table or
// dithered; the mask rows (bottom-up, as ExtractDIB gives them) say which pixels count.
// Returns the header block's size, 0 on failure.
std::uint32_t ExtractChosenColors(const TBitmap& color, const std::vector<std::uint8_t>& maskBits, std::uint8_t format,
                                  TPaletteChoice palette, TDither dither, TBmpEntryParts& prepared,
                                  TColorTable& table) {
    // The caller has made sure that color and the mask have the same size; the mask offsets below
    // rely on it.
    const int width = color.Width(), height = color.Height();
    const std::size_t maskStride = std::size_t(DibStride(width, 1));
    std::vector<TColor> pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    std::vector<bool> masked(std::size_t(width) * std::size_t(height));
    std::vector<std::uint8_t> row(DibRowBytes(width, 24));
    for (int y = 0; y < height; ++y) {
        if (!color.GetRow(y, 24, row.data(), nullptr)) return 0;
        // Pixels are gathered from the top row down while the mask rows run bottom-up, so at
        // height 32 row 0 takes mask row 31.
        const std::uint8_t* mask = maskBits.data() + maskStride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row.data() + 3 * std::size_t(x);
            // A 24-bit row stores blue, green, red, so the order is turned round for RGB.
            pixels.push_back(RGB(p[2], p[1], p[0]));
            masked[std::size_t(y) * std::size_t(width) + std::size_t(x)] = (mask[x / 8] & (0x80 >> (x % 8))) != 0;
        }
    }
    const int colors = format == cf16Colors ? 16 : 256;
    // The fixed table serves when only dithering was asked for. table goes back to the caller,
    // which must look up black in the very table that the indices refer to.
    table = palette == paAdaptive ? ChosenColorTable(pixels, masked, colors) : *ColorTableOfFormat(format);
    // The index a masked pixel gets here does not last; PrepareBmpEntry paints it black
    // afterwards.
    const std::vector<std::uint8_t> indices = MapToPalette(pixels, width, table, dither, masked);
    return ExtractIndexedDIB(indices, width, table, format, prepared.ColorHeader, prepared.ColorBits);
}

void Append(std::vector<std::uint8_t>& data, std::span<const std::uint8_t> block) {
    data.insert(data.end(), block.begin(), block.end());
}

}  // namespace

// Fills prepared step by step, so after a failure it may hold some of the parts and must not be
// used.
std::int32_t PrepareBmpEntry(const TIcon& icon, std::uint8_t format, TBmpEntryParts& prepared,
                             TPaletteChoice palette, TDither dither) {
    if (icon.Mask.Empty()) return icoNoBitmaps;

    // Works on copies, because splitting a black-and-white icon is done on the mask itself and the
    // caller's icon must stay as it is.
    TBitmap color = icon.Color;
    TBitmap mask = icon.Mask;
    if (color.Empty()) {
        // The double-height mask supplies both halves; the size check below holds only if mask is
        // left at the height of the image half.
        color = SplitMonochromeIcon(mask);
        if (color.Empty()) return icoNoColorBitmap;
    }
    if (color.Width() != mask.Width() || color.Height() != mask.Height()) return icoNoBitmaps;

    std::vector<std::uint8_t> maskHeader;
    // Must come before the colours, since ExtractChosenColors reads prepared.MaskBits.
    if (ExtractDIB(mask, maskHeader, prepared.MaskBits, cfMonochrome) == 0) return icoExtractFailed;
    // Only the depths with 16 or 256 colours have a table to choose or to dither to; for the
    // others palette and dither have no effect.
    const bool chosen =
        (format == cf16Colors || format == cf256Colors) && (palette == paAdaptive || dither == diDiffusion);
    TColorTable table;
    prepared.HeaderSize =
        chosen ? ExtractChosenColors(color, prepared.MaskBits, format, palette, dither, prepared, table)
               : ExtractDIB(color, prepared.ColorHeader, prepared.ColorBits, format);
    if (prepared.HeaderSize == 0) return icoExtractFailed;

    // The bit count is read back from the header just made, so the painting follows the rows as
    // they were really laid out.
    const TBitmapInfoHeader colorInfo = LoadBitmapInfoHeader(prepared.ColorHeader.data());
    // Only the size is taken from the mask's header; an entry stores the mask rows without a
    // header of their own.
    prepared.MaskSize = LoadBitmapInfoHeader(maskHeader.data()).biSizeImage;
    BlackenTransparentPixels(prepared.ColorBits, colorInfo.biBitCount,
                             BlackIndex(chosen ? &table : ColorTableOfFormat(format)), prepared.MaskBits, color.Width(),
                             color.Height());
    return 0;
}

// The blocks are views into the caller's buffers, which must outlive them. On success colorHeader
// is changed, so a second call with the same header would double the height again.
std::int32_t LayOutBmpEntry(std::span<std::uint8_t> colorHeader, std::span<const std::uint8_t> colorBits,
                            std::span<const std::uint8_t> maskBits, std::uint32_t headerSize,
                            std::uint32_t maskSize, TIconEntry& fields,
                            std::span<const std::uint8_t> (&blocks)[3]) {
    if (colorHeader.empty() || colorBits.empty() || maskBits.empty()) return icoMissingData;
    // The blocks must hold what the header says they hold.
    if (headerSize < BitmapInfoHeaderBytes || colorHeader.size() < headerSize ||
        maskBits.size() < maskSize)
        return icoMissingData;
    TBitmapInfoHeader header = LoadBitmapInfoHeader(colorHeader.data());
    // The entry and the 22 bytes of header and directory before it in a one-image file
    // must be indexed in 32 bits.
    const std::uint64_t imageBytes = std::uint64_t(header.biSizeImage) + headerSize + maskSize;
    // Doubled in 64 bits so that the range can be tested: a height of 2^30 gives 2^31, one more
    // than the field holds.
    const std::int64_t doubledHeight = 2 * std::int64_t(header.biHeight);
    if (colorBits.size() < header.biSizeImage ||
        imageBytes > std::numeric_limits<std::uint32_t>::max() - 22 ||
        doubledHeight > std::numeric_limits<std::int32_t>::max() ||
        doubledHeight < std::numeric_limits<std::int32_t>::min())
        return icoMissingData;

    fields = TIconEntry{};
    fields.Width = header.biWidth;
    // The directory gets the picture's own height, taken before the doubling.
    fields.Height = header.biHeight;
    // The field is one byte: 16 colours are stored as 16, while 256 become 0.
    fields.ColorCount = header.biClrUsed < 256 ? std::uint8_t(header.biClrUsed) : 0;
    fields.Planes = 0;
    fields.BitCount = header.biBitCount;

    // The header of an icon's bitmap counts colour and mask rows together, so 32 becomes 64. It is
    // stored only after all checks, so a refused call leaves colorHeader untouched.
    header.biHeight = std::int32_t(doubledHeight);
    StoreBitmapInfoHeader(header, colorHeader.data());
    blocks[0] = {colorHeader.data(), headerSize};
    // Cut to the size in the header; spare bytes at the end of colorBits do not reach the file.
    blocks[1] = {colorBits.data(), header.biSizeImage};
    blocks[2] = {maskBits.data(), maskSize};
    return 0;
}

// Works in made and moves it out at the end, so entry keeps its old value on failure.
std::int32_t MakeIconEntry(const TIcon& icon, std::uint8_t format, TIconEntry& entry, TPaletteChoice palette,
                           TDither dither) {
    TBmpEntryParts prepared;
    if (const std::int32_t result = PrepareBmpEntry(icon, format, prepared, palette, dither)) return result;
    TIconEntry made;
    std::span<const std::uint8_t> blocks[3];
    if (const std::int32_t laidOut = LayOutBmpEntry(prepared.ColorHeader, prepared.ColorBits, prepared.MaskBits,
                                                    prepared.HeaderSize, prepared.MaskSize, made, blocks))
        return laidOut;
    made.Data.reserve(blocks[0].size() + blocks[1].size() + blocks[2].size());
    for (const auto& block : blocks) Append(made.Data, block);
    entry = std::move(made);
    return 0;
}

std::int32_t MakeStraightIconEntry(const TRgbaImage& image, bool png, TIconEntry& entry) {
    const std::int64_t width = image.Width, height = image.Height;
    // The copying loop reads the pixels without checks, so their number has to match the sides
    // exactly.
    if (image.Empty() || std::uint64_t(image.Pixels.size()) != std::uint64_t(4 * width * height))
        return icoExtractFailed;
    const std::uint64_t colorStride = DibStride(width, 32), maskStride = DibStride(width, 1);
    // The entry's size must fit the directory's 32 bits (and the header's doubled height).
    if ((colorStride + maskStride) * std::uint64_t(height) + BitmapInfoHeaderBytes >
        std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return icoExtractFailed;

    TIconEntry made;
    made.Width = image.Width;
    made.Height = image.Height;
    made.Planes = 1;
    made.BitCount = 32;
    // A PNG carries its alpha itself, so this kind of entry gets no bitmap header and no mask
    // rows.
    if (png) {
        made.Data = EncodePng(image);
        if (made.Data.empty()) return icoExtractFailed;
        entry = std::move(made);
        return 0;
    }

    TBitmapInfoHeader header;
    FillBitmapInfoHeader(header, image.Width, image.Height, cf32Bit);
    header.biHeight = 2 * image.Height;  // colour rows and mask rows
    // The zero fill matters: row padding stays 0, and the mask starts fully visible, so the loop
    // only has to set bits. A 16 x 16 picture takes 40 + (64 + 4) * 16 = 1128 bytes.
    made.Data.assign(BitmapInfoHeaderBytes + std::size_t((colorStride + maskStride) * std::uint64_t(height)), 0);
    StoreBitmapInfoHeader(header, made.Data.data());
    std::uint8_t* colorRows = made.Data.data() + BitmapInfoHeaderBytes;
    std::uint8_t* maskRows = colorRows + std::size_t(colorStride * std::uint64_t(height));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = image.Pixels.data() + std::size_t(4 * width * y);
        // Bitmap rows are stored from the bottom up: of 16 rows, the top one is written as number
        // 15.
        const std::size_t bottomUp = std::size_t(height - 1 - y);
        std::uint8_t* out = colorRows + std::size_t(colorStride) * bottomUp;
        std::uint8_t* mask = maskRows + std::size_t(maskStride) * bottomUp;
        for (std::int64_t x = 0; x < width; ++x, in += 4, out += 4) {
            // RGBA becomes BGRA; the alpha is copied unchanged and the colours are not multiplied
            // by it.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
            // Only fully transparent pixels are masked; a pixel of alpha 1 stays unmasked and
            // relies on its alpha byte.
            if (in[3] == 0) mask[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    }
    entry = std::move(made);
    return 0;
}

}  // namespace pictavo
