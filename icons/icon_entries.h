#pragma once
// The images of an icon file, each made apart from the file that holds it: BMP entries of
// an icon at a colour depth, and 32-bit entries of straight RGBA as BMP or PNG. Failures
// are reported only through the results of icons/icon_results.h.

#include "icons/icon.h"
#include "raster/palette.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

// One image of an icon file: the fields of its directory entry and the bytes it stores.
struct TIconEntry {
    std::int32_t Width = 0;   // the directory keeps the low byte (256 -> 0)
    std::int32_t Height = 0;
    std::uint8_t ColorCount = 0;
    std::uint16_t Planes = 0;
    std::uint16_t BitCount = 0;
    // A BMP entry: header block (height doubled), colour rows, mask rows; or a PNG file.
    std::vector<std::uint8_t> Data;
};

// The entry SaveIconToFile writes for icon at the depth of format: the same data and the
// same directory fields. Returns 0, or the negative result SaveIconToFile gives (-2 to -5);
// entry is not touched then. palette and dither choose the colours of 16 and 256-colour
// entries (see PrepareBmpEntry); paFixed and diNone give SaveIconToFile's bytes.
std::int32_t MakeIconEntry(const TIcon& icon, std::uint8_t format, TIconEntry& entry,
                           TPaletteChoice palette = paFixed, TDither dither = diNone);

// A 32-bit entry of straight (not premultiplied) RGBA pixels. As BMP: 40-byte header, bit
// count 32, no colour table, blue-green-red-alpha rows, then the AND mask with a bit set
// exactly where alpha is 0; the colours are kept also there. With png, a PNG file (RGBA,
// 8 bits per sample) instead. The directory says 32 bits and 1 plane. Returns 0, or
// icoExtractFailed for an empty or oversized image (entry not touched).
std::int32_t MakeStraightIconEntry(const TRgbaImage& image, bool png, TIconEntry& entry);

// The blocks of a BMP entry before they are joined: the one-image writer stores them as
// they are, without a copy. The colour header block and rows at the depth of a format, the
// mask rows, pixels under the mask blackened.
struct TBmpEntryParts {
    std::vector<std::uint8_t> ColorHeader, ColorBits, MaskBits;
    std::uint32_t HeaderSize = 0;
    std::uint32_t MaskSize = 0;
};

// The parts of icon's BMP entry at the depth of format. Returns 0, icoNoBitmaps,
// icoNoColorBitmap or icoExtractFailed. A 16- or 256-colour entry takes, with paAdaptive,
// a colour table chosen for its pixels outside the mask (with black among them when the
// mask hides any, for the pixels under it), else the format's fixed table; diDiffusion
// spreads each pixel's error to its neighbours outside the mask.
std::int32_t PrepareBmpEntry(const TIcon& icon, std::uint8_t format, TBmpEntryParts& parts,
                             TPaletteChoice palette = paFixed, TDither dither = diNone);

// Checks the blocks of one BMP entry against its header, doubles the header's height in
// place (colour rows and mask rows) and gives the directory fields (Data left empty) and
// the three blocks of its data. Returns 0 or icoMissingData.
std::int32_t LayOutBmpEntry(std::span<std::uint8_t> colorHeader, std::span<const std::uint8_t> colorBits,
                            std::span<const std::uint8_t> maskBits, std::uint32_t headerSize,
                            std::uint32_t maskSize, TIconEntry& fields,
                            std::span<const std::uint8_t> (&blocks)[3]);

}  // namespace pictavo
