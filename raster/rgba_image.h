#pragma once
// Straight (not premultiplied) 8-bit RGBA pixels, as a picture with alpha carries them
// beside the premultiplied working bitmap. The 32-bit icon entries are made from these,
// so that no precision is lost to premultiplication.

#include <cstdint>
#include <vector>

namespace pictavo {

struct TRgbaImage {
    int Width = 0;
    int Height = 0;
    // Red, green, blue, alpha per pixel; rows top-down, 4 * Width bytes each, no padding.
    std::vector<std::uint8_t> Pixels;

    bool Empty() const { return Width <= 0 || Height <= 0; }
};

// inner in the middle of a side x side square whose other pixels are transparent (white
// under alpha 0, for outputs that ignore alpha); inner must fit.
TRgbaImage CentredInSquare(const TRgbaImage& inner, int side);

}  // namespace pictavo
