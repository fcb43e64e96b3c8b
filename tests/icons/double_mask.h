#pragma once
// The mask of a black-and-white icon, which the DIB tests split and the file tests write.

#include "raster/bitmap.h"

namespace pictavo::test {

// A 32 x 64 black-and-white icon mask: top half transparency, bottom half image.
inline TBitmap DoubleMask() {
    TBitmap mask;
    mask.SetMonochrome(true);
    mask.SetSize(32, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool top = y < 32;
            // Top: the left quarter transparent. Bottom: a white diagonal on black.
            const bool white = top ? x < 8 : (x == y - 32);
            mask.SetPixel(x, y, white ? clWhite : clBlack);
        }
    return mask;
}

}  // namespace pictavo::test
