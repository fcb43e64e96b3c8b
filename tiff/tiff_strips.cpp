#include "tiff/tiff_strips.h"

#include <utility>

#include "pictures/coding_bounds.h"
#include "tiff/tiff_error.h"

namespace pictavo {

namespace {

[[noreturn]] void BadFormat() { throw ETiffError::ReadingBadFormat(); }

// What the strips announce must fit what the file can hold: LZW codes give at most
// MaxLzwOutput bytes (each strip from its own codes, all strips together from the whole
// file), and a bitmap stays within the decoding budget of a file of this size.
// Uncompressed strips are checked against the file byte for byte by CheckStripsLoadable.
void CheckAnnouncedSize(const TIFD& ifd, const TStripLayout& layout, const TTiffSource& source, bool wholeFile,
                        TStripTarget target) {
    if (target == TStripTarget::Bitmap) {
        const int bitmapBits = ifd.PhotometricInterpretation == 3 || layout.bitsPerPixel == 32
                                   ? 24
                                   : int(layout.bitsPerPixel);
        const std::uint64_t bitmapBytes =
            std::uint64_t(DibRowBytes(int(layout.width), bitmapBits)) * layout.height;
        if (bitmapBytes > DecodingBudget(source.Size())) BadFormat();
    }
    if (ifd.Compression != kTiffCompressionLZW) return;
    std::uint64_t total = 0, codes = 0;
    for (std::uint64_t i = 0; i < layout.strips; ++i) {
        const std::uint64_t stripBytes = layout.StripRows(i) * layout.rowBytes;
        const std::uint64_t stripCodes = wholeFile ? source.Size() - ifd.OffSets[i] : ifd.ByteCounts[i];
        if (stripBytes > MaxLzwOutput(stripCodes)) BadFormat();
        total += stripBytes;
        codes += stripCodes;
    }
    if (total > MaxLzwOutput(wholeFile ? source.Size() : codes)) BadFormat();
}

}  // namespace

void CheckStripsLoadable(const TIFD& ifd, const TTiffSource& source, bool wholeFile, TStripTarget target) {
    if (ifd.Compression != kTiffCompressionNone && ifd.Compression != kTiffCompressionLZW) BadFormat();
    const std::uint32_t bits = ifd.BitsPerPixel;
    const std::uint16_t photometric = ifd.PhotometricInterpretation;
    switch (bits) {
        case 1: case 24: case 32: break;
        case 4:
        case 8:
            if (photometric > 1 && photometric != 3) BadFormat();
            // The colour map: three channels of 2^bits values each.
            if (photometric == 3 && ifd.ColorMapValues() < 3u * (1u << bits)) BadFormat();
            break;
        default: BadFormat();  // 2, 16, 48 bits and the rest
    }
    const TStripLayout layout(ifd);
    if (layout.width == 0 || layout.height == 0) BadFormat();
    if (target == TStripTarget::Bitmap) {
        if (layout.width * layout.height > std::uint64_t(kMaxBitmapPixels)) BadFormat();
    } else if (layout.width > std::uint64_t(kMaxStreamedSide) || layout.height > std::uint64_t(kMaxStreamedSide)) {
        BadFormat();
    }
    if (layout.strips == 0 || layout.rowsPerStrip == 0) BadFormat();
    if (ifd.OffSets.size() != layout.strips || ifd.ByteCounts.size() != layout.strips) BadFormat();
    // The last strip must keep at least one row.
    // (Divided, so that a huge RowsPerStrip cannot overflow the product.)
    const std::uint64_t stripsNeeded =
        (layout.height + layout.rowsPerStrip - 1) / layout.rowsPerStrip;
    if (layout.strips > stripsNeeded) BadFormat();
    for (std::uint64_t i = 0; i < layout.strips; ++i) {
        const std::uint64_t offset = ifd.OffSets[i];
        if (ifd.Compression == kTiffCompressionNone) {
            if (!source.Contains(offset, layout.TransferRows(i) * layout.rowBytes)) BadFormat();
        } else if (wholeFile) {
            // The code stream runs to its EndOfInformation code, at most to the file's end.
            // Its byte count is not needed, but one past the file's end marks a truncated
            // file, whose missing rows must not pass for black ones.
            if (offset >= source.Size() || !source.Contains(offset, ifd.ByteCounts[i])) BadFormat();
        } else {
            // An LZW strip holds at least its Clear and EndOfInformation codes.
            const std::uint64_t codeBytes = ifd.ByteCounts[i];
            if (codeBytes == 0 || !source.Contains(offset, codeBytes)) BadFormat();
        }
    }
    CheckAnnouncedSize(ifd, layout, source, wholeFile, target);
}

TTiffPaletteTables TiffPaletteTables(const TIFD& ifd, int bits, int photometric) {
    TTiffPaletteTables t;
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
                    const TColor c = RGB(ifd.GetColor(index, 0, n), ifd.GetColor(index, 1, n),
                                         ifd.GetColor(index, 2, n));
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

TColorTable PrepareTiffBitmap(const TIFD& ifd, TBitmap& bitmap) {
    const int bits = static_cast<int>(ifd.BitsPerPixel);
    const int photometric = ifd.PhotometricInterpretation;
    if (photometric == 3 || bits == 32) {
        bitmap.SetPixelFormat(pf24bit);
        return bits <= 8 ? TiffPaletteTables(ifd, bits, photometric).drawColors : TColorTable();
    }
    switch (bits) {
        case 1: bitmap.SetPixelFormat(pf1bit); break;
        case 4: bitmap.SetPixelFormat(pf4bit); break;
        case 8: bitmap.SetPixelFormat(pf8bit); break;
        default: bitmap.SetPixelFormat(pf24bit); return {};
    }
    TTiffPaletteTables t = TiffPaletteTables(ifd, bits, photometric);
    if (t.bitmapPalette.empty()) return {};
    bitmap.SetPalette(t.bitmapPalette);
    return std::move(t.drawColors);
}

}  // namespace pictavo
