#pragma once
// The working bitmap of a picture with alpha: 32 bits, marked as carrying alpha, colours
// premultiplied for display. Every decoder that meets alpha builds it the same way, so
// that a WebP, an SVG or a TIFF with alpha shows and converts as a PNG with alpha does.

#include "raster/bitmap.h"
#include "raster/rgba_image.h"

namespace pictavo {

// A pf32bit bitmap of the image's size, HasAlpha set, each colour channel
// colour x alpha / 255 rounded. Throws pictavo::Exception when Pixels is shorter than
// the size says.
TBitmap BitmapFromStraightRgba(const TRgbaImage& image);

// For decoders that read straight blue-green-red-alpha rows into a pf32bit bitmap
// themselves: premultiplies the colours in place and sets HasAlpha.
void PremultiplyStraightBitmap(TBitmap& bitmap);

// The straight pixels of a pf32bit bitmap that still holds straight blue-green-red-alpha
// rows (before PremultiplyStraightBitmap), as RGBA; empty for another pixel format.
TRgbaImage StraightRgbaOfBitmap(const TBitmap& bitmap);

}  // namespace pictavo
