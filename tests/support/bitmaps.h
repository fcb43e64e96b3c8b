#pragma once
// Small bitmaps made in a test: 24 bits, pixel by pixel.

#include <cstdint>
#include <functional>
#include <vector>

#include "raster/bitmap.h"

namespace pictavo::test {

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kGreen = RGB(0, 255, 0);
constexpr TColor kBlue = RGB(0, 0, 255);

// Pixel (x, y) takes color(x, y).
inline TBitmap PaintedBitmap(int width, int height, const std::function<TColor(int, int)>& color) {
    TBitmap bitmap;
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color(x, y));
    return bitmap;
}

inline TBitmap FilledBitmap(int width, int height, TColor color) {
    return PaintedBitmap(width, height, [color](int, int) { return color; });
}

// The rows of a 32-bit bitmap as its blue-green-red-alpha bytes, without padding.
inline std::vector<std::uint8_t> Bitmap32Bytes(const TBitmap& bitmap) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        bytes.insert(bytes.end(), row, row + std::size_t(bitmap.Width()) * 4);
    }
    return bytes;
}

}  // namespace pictavo::test
