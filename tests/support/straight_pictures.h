#pragma once
// Straight RGBA pictures made in a test: distinct colours and every kind of alpha (0 with a
// colour of its own, partial, full), so that any loss of precision or premultiplication
// shows.

#include "raster/rgba_image.h"

namespace pictavo::test {

inline TRgbaImage StraightPicture(int width, int height) {
    TRgbaImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(4 * std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Pixels.data() + 4 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 5 + 3);
            p[2] = std::uint8_t(x ^ y);
            p[3] = std::uint8_t((x + 2 * y) % 5 == 0 ? 0 : (x * 13 + y * 29) % 256);
        }
    return image;
}

}  // namespace pictavo::test
