#pragma once
// Device-independent pixel blocks of an icon's bitmaps at a chosen depth: the header with its
// colour table, the rows. Failures are reported only through results; nothing here throws
// for bad input or shows anything.

#include "raster/bitmap.h"

#include <cstdint>
#include <vector>

namespace pictavo {

// Colour formats: the depth of an icon's colour image. The writers take the code as a byte,
// and any other value means 24 bits.
enum TColorFormat : std::uint8_t {
    cfMonochrome = 0,  // 1 bit, black and white
    cf16Colors = 1,    // 4 bits, the standard 16-colour table
    cf256Colors = 2,   // 8 bits, IconPalette256
    cf24Bit = 3,
    cf32Bit = 4,       // straight alpha
};

// The Windows BITMAPINFOHEADER; stored as 40 little-endian bytes.
struct TBitmapInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
constexpr std::size_t BitmapInfoHeaderBytes = 40;

void StoreBitmapInfoHeader(const TBitmapInfoHeader& header, std::uint8_t* dest);
TBitmapInfoHeader LoadBitmapInfoHeader(const std::uint8_t* src);

// Fills the header for width x height at the depth of format and returns the size of the
// header block (header + colour table): 48, 104, 1064 or 40. biSizeImage keeps the low 32
// bits of stride x |height|; callers that must not wrap check the size themselves.
std::uint32_t FillBitmapInfoHeader(TBitmapInfoHeader& header, std::int32_t width,
                                   std::int32_t height, std::uint8_t format);

// Row stride of the device-independent layout, rounded up to whole 32-bit words.
std::uint64_t DibStride(std::int64_t width, int bitsPerPixel);

// The fixed colour table of 8-bit icons, and the table of 1-bit bitmaps made here
// (black, white).
const TColorTable& IconPalette256();
const TColorTable& MonoPalette();

// The colour table of the pixels at the depth of format (MonoPalette, the standard 16
// colours, IconPalette256); null at 24 and 32 bits.
const TColorTable* ColorTableOfFormat(std::uint8_t format);

// Header block (header followed by its colour table) and pixel bytes (bottom-up rows) of
// bitmap at the depth of format. Returns the header block's size, or 0 when the bitmap is
// empty or too large for a 32-bit image size; on 0 the outputs are not touched.
std::uint32_t ExtractDIB(const TBitmap& bitmap, std::vector<std::uint8_t>& header,
                         std::vector<std::uint8_t>& bits, std::uint8_t format);

// The header block and pixel bytes of a 4- or 8-bit picture (format cf16Colors or
// cf256Colors) given by its indices, `width` to a row, top row first, into table (at most
// the format's entries; the rest of its colour table is black). Returns the header block's
// size, or 0 for another format, an empty picture, a table too long or an index beyond it;
// on 0 the outputs are not touched.
std::uint32_t ExtractIndexedDIB(const std::vector<std::uint8_t>& indices, int width, const TColorTable& table,
                                std::uint8_t format, std::vector<std::uint8_t>& header,
                                std::vector<std::uint8_t>& bits);

// Splits the double-height mask of a black-and-white icon: on success mask becomes its top
// half and the bottom half is returned as the colour bitmap, both 1 bit black/white. On
// failure (an empty mask, or one less than 2 rows high) returns an empty bitmap and leaves
// mask as it was.
TBitmap SplitMonochromeIcon(TBitmap& mask);

}  // namespace pictavo
