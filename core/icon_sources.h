#pragma once
// Icons made of several pictures: designers draw the small sizes by hand and give a large
// picture or a drawing for the rest. Each entry takes the picture that serves its side best.

#include "core/picture_extras.h"
#include "raster/bitmap.h"

#include <cstddef>
#include <span>
#include <string>

namespace pictavo {

// One loaded input: the working bitmap with its transparency applied, and its extras.
struct TIconSource {
    std::string File;  // the file it was loaded from, as given (UTF-8)
    TBitmap Image;
    TPictureExtras Extras;
};

// How an entry is made from its source.
enum TSourceUse {
    suOwnPixels,   // a raster picture of the entry's size (or side 0), pixel for pixel
    suDrawing,     // a drawing rendered at the entry's side
    suScaledDown,  // the smallest raster larger than the side
    suScaledUp,    // the largest raster, smaller than the side
};

struct TSourceChoice {
    std::size_t Index = 0;  // into the sources
    TSourceUse Use = suOwnPixels;
};

// The source of the entry of side: a raster picture of exactly side x side; else the first
// drawing; else the smallest raster whose longer edge is larger than side; else the raster
// with the longest edge. Ties go to the earlier source. Side 0 (the picture's own size)
// takes the first source. sources must not be empty.
TSourceChoice ChooseIconSource(std::span<const TIconSource> sources, int side);

// "16.png, pixel for pixel", "logo.svg, rendered", "big.png, scaled down", ...
std::string SourceChoiceText(std::span<const TIconSource> sources, const TSourceChoice& choice);

}  // namespace pictavo
