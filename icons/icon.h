#pragma once
// An icon as the icon writer sees it: a colour bitmap and a 1-bit mask of the same size
// (mask bit 1 = transparent). A black-and-white icon has no colour bitmap; its mask is
// twice the icon's height, the top half the transparency mask, the bottom half the image.

#include "raster/bitmap.h"

namespace pictavo {

struct TIcon {
    TBitmap Color;  // empty for a black-and-white icon
    TBitmap Mask;

    // No icon was made: there is nothing to write.
    bool Empty() const { return Mask.Empty(); }
    // An icon without colour bitmap whose mask holds both halves.
    bool Monochrome() const { return Color.Empty() && !Mask.Empty(); }
};

// An icon of bitmap's pixels with a mask of its effective transparent colour (no bit set
// when its Transparent flag is off). An empty bitmap gives an empty icon.
TIcon BitmapToIcon(const TBitmap& bitmap);

}  // namespace pictavo
