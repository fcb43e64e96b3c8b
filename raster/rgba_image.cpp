/*
 * Centres a picture by filling the square with transparent white and then copying the picture's
 * rows over it, alpha included.
 */
#include "raster/rgba_image.h"

#include <algorithm>

namespace pictavo {

TRgbaImage CentredInSquare(const TRgbaImage& inner, int side) {
    TRgbaImage square;
    square.Width = square.Height = side;
    square.Pixels.assign(4 * std::size_t(side) * std::size_t(side), 0);
    for (std::size_t i = 0; i < square.Pixels.size(); i += 4)
        square.Pixels[i] = square.Pixels[i + 1] = square.Pixels[i + 2] = 255;
    // An odd remainder goes to the right and bottom: a width of 5 in a side of 8 leaves 1 column
    // left and 2 right.
    const int left = (side - inner.Width) / 2, top = (side - inner.Height) / 2;
    const std::size_t innerRow = 4 * std::size_t(inner.Width);
    for (int y = 0; y < inner.Height; ++y)
        std::copy_n(inner.Pixels.data() + innerRow * std::size_t(y), innerRow,
                    square.Pixels.data() + 4 * (std::size_t(top + y) * std::size_t(side) + std::size_t(left)));
    return square;
}

}  // namespace pictavo
