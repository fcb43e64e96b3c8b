#pragma once
// The TIFF kinds the own codec leaves out (IsForeignTiffKind), read through libtiff's
// RGBA reading.

#include <string>

#include "raster/bitmap.h"
#include "raster/rgba_image.h"

namespace pictavo {

// The first image of the file as libtiff's RGBA reading gives it (16-bit samples reduced
// to 8, CMYK, YCbCr and Lab converted to RGB), its orientation not applied. Without
// alpha: pf24bit. With alpha: pf32bit, HasAlpha, premultiplied, as BitmapFromStraightRgba
// makes it, and the straight pixels (the file's own for unassociated alpha) go to
// *straight when it is given. Any failure throws ETiffError, "Reading TIFF file failed -
// ..." with libtiff's message; libtiff never writes to the terminal. Announced sizes are
// checked against the file before libtiff allocates for them.
TBitmap LoadTiffWithLibtiff(const std::string& fileName, TRgbaImage* straight = nullptr);

}  // namespace pictavo
