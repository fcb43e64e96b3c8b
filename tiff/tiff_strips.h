#pragma once
// The strip geometry of a directory and the checks that make its strips safe to decode,
// shared by the whole-picture loader and the row reader. Internal to the codec.

#include <algorithm>
#include <cstdint>

#include "raster/bitmap.h"
#include "tiff/tiff_directory.h"
#include "tiff/tiff_source.h"

namespace pictavo {

constexpr std::uint16_t kTiffCompressionNone = 1;
constexpr std::uint16_t kTiffCompressionLZW = 5;

// Strip geometry: strip i holds the rows from RowsPerStrip * i on.
struct TStripLayout {
    std::uint64_t width, height, bitsPerPixel, rowsPerStrip, strips, rowBytes;

    explicit TStripLayout(const TIFD& ifd)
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

// What the decoded pixels go to: a bitmap held whole (at most kMaxBitmapPixels, within the
// decoding budget of the file's size), or rows streamed one by one (each side at most
// kMaxStreamedSide).
enum class TStripTarget { Bitmap, Rows };

// Everything the decoding relies on, checked before anything is allocated for the image:
// the directory's values, that every strip read lies inside the file and that no strip
// announces more than its codes can give. wholeFile: LZW code streams run to the file's
// end rather than to their byte counts. Throws ETiffError (bad format).
void CheckStripsLoadable(const TIFD& ifd, const TTiffSource& source, bool wholeFile, TStripTarget target);

// The colours of a directory's 1-, 4- and 8-bit values: as the bitmap's palette holds them
// (empty: no palette of its own), and as the file's indices show them (drawColors).
struct TTiffPaletteTables {
    TColorTable bitmapPalette;
    TColorTable drawColors;
};
TTiffPaletteTables TiffPaletteTables(const TIFD& ifd, int bits, int photometric);

// Gives bitmap the pixel format and palette the directory's pixels are loaded into:
// palette and 32-bit images as 24-bit (every pixel keeping the colour it shows), the others
// at their own bit count. Returns the colours of the file's indices, for TBitmap::SetRow.
TColorTable PrepareTiffBitmap(const TIFD& ifd, TBitmap& bitmap);

}  // namespace pictavo
