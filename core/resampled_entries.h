#pragma once
// Internal to core: the icon entries of a picture known by its header alone, made from
// what the resampler gives of its rows (core/streamed_conversion streams them). The
// entries equal those MakeIconEntries makes of the picture held whole.

#include "core/icon_options.h"
#include "icons/icon_entries.h"
#include "raster/bitmap.h"
#include "raster/resample.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

struct THeaderPicture {
    TSize Size;             // as the picture shows it (turned)
    bool HasAlpha = false;  // its rows are straight RGBA
    TColor OwnTransparentColor = clNone;  // the one colour its file makes transparent
    TColor ChosenColor = clNone;          // the colour of tcSelect
};

// Each distinct side of the options, the size its rows are resampled to, and the colour
// that counts as transparent in rows without alpha.
struct TRowsPlan {
    std::vector<int> Sides;
    std::vector<TSize> Sizes;
    TColor ColorKey = clNone;
};

// Whether every entry of options comes from the resampler alone, with its colour key
// known before the pixels: false for a side out of range or of the picture's own size,
// nearest-neighbour scaling, and tcAuto on a picture without transparency of its own.
bool PlanEntriesFromRows(const THeaderPicture& picture, const TIconOptions& options, TRowsPlan& plan);

// The same for the straight 32-bit pictures of sides (up to kLargestEntrySide) that
// MakeStraightEntryPictures makes, as for an ICNS file.
bool PlanStraightPicturesFromRows(const THeaderPicture& picture, const TIconOptions& options,
                                  std::span<const int> sides, TRowsPlan& plan);
std::vector<TRgbaImage> MakeStraightPicturesFromRows(const THeaderPicture& picture, const TIconOptions& options,
                                                     const TRowsPlan& plan, std::vector<TRgbaImage>&& resampled);

// The entries of plan from the images resampled to its sizes, as MakeIconEntries returns.
std::int32_t MakeEntriesFromRows(const THeaderPicture& picture, const TIconOptions& options, const TRowsPlan& plan,
                                 std::vector<TRgbaImage>&& resampled, std::vector<TIconEntry>& entries);

}  // namespace pictavo
