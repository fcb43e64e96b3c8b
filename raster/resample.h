#pragma once
// Scaling a picture to the size of an icon entry: nearest neighbour as StretchDraw does it,
// or an area average or Lanczos-3 on premultiplied alpha, in linear light or on the encoded
// values. A picture that is not of the target's shape is stretched to it.

#include "raster/bitmap.h"
#include "raster/rgba_image.h"

#include <vector>

namespace pictavo {

// 0, 1, 2 are also the values the window keeps in its settings.
enum TScaling { scNearest, scBox, scLanczos };

// What box and Lanczos average: liLinear light (sRGB decoded; exact for light, but thin
// dark lines fade at small sizes), liSrgb the encoded values as stored (as renderers
// antialias and most tools scale; line art keeps its weight). 0 and 1 are also the values
// the window keeps in its settings.
enum TLight { liLinear, liSrgb };

// width x height made from source; straight RGBA in and out. scNearest takes for each
// target pixel the source pixel under its centre, as TBitmap::StretchDraw picks it; scBox
// gives each target pixel the exact mean of the area it covers (partly covered source pixels
// by their share), in the light that light says; scLanczos filters with Lanczos-3, widened by the reduction factor when
// shrinking, border pixels repeated past the edges, results clamped. An empty source or a
// target side below 1 gives an empty image; a target beyond kMaxBitmapPixels or a source
// whose pixel buffer does not match its size throws pictavo::Exception.
TRgbaImage ResampleRgba(const TRgbaImage& source, int width, int height, TScaling scaling,
                        TLight light = liLinear);

// The same from a working bitmap of any pixel format: pixels equal to colorKey (clNone:
// none) count as alpha 0, all others as opaque. A 32-bit bitmap marked as having alpha
// gives its own (premultiplied) alpha instead, and the key is not applied.
TRgbaImage ResampleBitmap(const TBitmap& source, TColor colorKey, int width, int height, TScaling scaling,
                          TLight light = liLinear);

struct TSize {
    int Width = 0;
    int Height = 0;
};

// An image of each of sizes, made in one pass over the source's rows, each exactly as
// ResampleRgba / ResampleBitmap make it on its own; a size with a side below 1 gives an
// empty image.
std::vector<TRgbaImage> ResampleRgbaSizes(const TRgbaImage& source, const std::vector<TSize>& sizes,
                                          TScaling scaling, TLight light = liLinear);
std::vector<TRgbaImage> ResampleBitmapSizes(const TBitmap& source, TColor colorKey, const std::vector<TSize>& sizes,
                                            TScaling scaling, TLight light = liLinear);

// The most threads one resampling runs on (default and largest 8; never more than the
// processors). A caller that already converts several pictures at once lowers it, so that
// the threads do not multiply.
void SetResampleThreadLimit(int threads);

// The widest vector instructions the resampler may use (default: all the processor has).
// Every width adds in the same order, so the results are the same; tests compare them.
enum class TVectorUnits { Sse, Avx, Avx512 };
void SetResampleVectorLimit(TVectorUnits units);

}  // namespace pictavo
