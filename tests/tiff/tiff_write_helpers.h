#pragma once
// Shared pieces of the TIFF writer tests: bitmaps with recognisable pixels, a scratch
// folder, and little-endian reads out of a written file.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "raster/alpha_bitmap.h"
#include "raster/bitmap.h"
#include "raster/rgba_image.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tiff/tiff_image.h"

namespace pictavo::test {

inline std::uint32_t Get16(const FileBytes& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | (std::uint32_t(b.at(at + 1)) << 8);
}
inline std::uint32_t Get32(const FileBytes& b, std::size_t at) {
    return Get16(b, at) | (Get16(b, at + 2) << 16);
}

struct Entry {
    std::uint32_t tag, type, count, value;
    bool operator==(const Entry&) const = default;
};
inline Entry EntryAt(const FileBytes& b, int index) {
    const std::size_t p = 10 + 12 * std::size_t(index);
    return {Get16(b, p), Get16(b, p + 2), Get32(b, p + 4), Get32(b, p + 8)};
}

// A colour that differs from pixel to pixel and from row to row, without being so regular
// that LZW makes every strip the same length.
inline TColor PatternColor(int x, int y) {
    const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
    return RGB(std::uint8_t(x * 3 + y), std::uint8_t(y * 5 + (h >> 29)), std::uint8_t((x ^ y) + (h >> 30)));
}

// A bitmap of the given format filled with PatternColor; palette formats take the
// colours their palette holds (for 8 bits a palette of colours, not greys).
inline TBitmap PatternBitmap(int width, int height, TPixelFormat format) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    if (format == pf8bit) {
        TColorTable colours;
        for (int j = 0; j < 256; ++j)
            colours.push_back(RGB(std::uint8_t(j), std::uint8_t(255 - j), std::uint8_t(j * 7)));
        bitmap.SetPalette(colours);
    }
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, PatternColor(x, y));
    return bitmap;
}

// Straight RGBA pixels with every kind of alpha a picture has: 0 (under colours that
// must survive it), faint 1 and 2, half, 254 and opaque, among varied ones.
inline TRgbaImage PatternStraightPixels(int width, int height) {
    static const std::uint8_t kAlphas[] = {0, 1, 2, 128, 254, 255};
    TRgbaImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    std::uint8_t* p = image.Pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            const TColor c = PatternColor(x, y);
            p[0] = GetRValue(c);
            p[1] = GetGValue(c);
            p[2] = GetBValue(c);
            p[3] = (x + y) % 3 == 0 ? kAlphas[(x + 2 * y) % 6] : std::uint8_t(x * 7 + y * 13);
        }
    return image;
}

// A TTiffImage-ready pair: the working bitmap a picture with alpha has (premultiplied,
// HasAlpha) and its straight pixels.
struct AlphaPicture {
    std::shared_ptr<const TRgbaImage> straight;
    TBitmap bitmap;
};
inline AlphaPicture PatternAlphaPicture(int width, int height) {
    auto straight = std::make_shared<const TRgbaImage>(PatternStraightPixels(width, height));
    return {straight, BitmapFromStraightRgba(*straight)};
}

}  // namespace pictavo::test

namespace pictavo::test {

// The ways the writer saves a file: plain, LZW, LZW with horizontal differencing, or
// smoothed with a range of 0, 2 or 4 bits.
enum class TSaveMode { None, Lzw, Lzw2, Smooth0, Smooth2, Smooth4 };

inline const char* NameOf(TSaveMode mode) {
    static const char* const names[] = {"None", "Lzw", "Lzw2", "Smooth0", "Smooth2", "Smooth4"};
    return names[static_cast<int>(mode)];
}

// The smoothing range of a smoothed mode, 0 for the others.
inline int SmoothRangeOf(TSaveMode mode) {
    switch (mode) {
        case TSaveMode::Smooth2: return 2;
        case TSaveMode::Smooth4: return 4;
        default: return 0;
    }
}

inline void SaveAs(TTiffImage& image, const std::string& path, TSaveMode mode) {
    image.SetPrediction(mode == TSaveMode::Lzw2);
    switch (mode) {
        case TSaveMode::None: image.SaveToTifFile(path, false); break;
        case TSaveMode::Lzw:
        case TSaveMode::Lzw2: image.SaveToTifFile(path, true); break;
        default: image.SaveToTifFileSLZW(path, SmoothRangeOf(mode)); break;
    }
}

// The colour a reader must give back at (x, y) of a bitmap after it was saved (so that a
// palette bitmap holds the writer's palette), when the SmoothRange low-order bits of every
// stored byte were taken as 0 (range 0: the exact colour).
inline TColor StoredColor(const TBitmap& saved, int x, int y, int range) {
    const unsigned keep = 0xFFu & ~((1u << range) - 1);
    const std::uint8_t* row = saved.ScanLine(y);
    switch (saved.PixelFormat()) {
        case pf1bit: {
            const int bit = 7 - x % 8;
            const unsigned index = bit < range ? 0 : (row[x / 8] >> bit) & 1;
            return saved.Palette().at(index);
        }
        case pf4bit: {
            const unsigned byte = row[x / 2] & keep;
            return saved.Palette().at(x % 2 == 0 ? byte >> 4 : byte & 15);
        }
        case pf8bit: return saved.Palette().at(row[x] & keep);
        default: {
            const TColor c = saved.Pixel(x, y);
            return RGB(std::uint8_t(GetRValue(c) & keep), std::uint8_t(GetGValue(c) & keep),
                       std::uint8_t(GetBValue(c) & keep));
        }
    }
}

}  // namespace pictavo::test
