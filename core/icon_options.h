#pragma once
// What a conversion makes of a picture: the sides of the icon's entries, their colour
// format, the scaling, PNG compression and the transparency. The window and pictavo-convert
// each fill these from their own controls and options.

#include "icons/dib.h"
#include "raster/resample.h"

#include <cstdint>
#include <vector>

namespace pictavo {

// The transparency radio buttons: "Off", "Automatic", "Select:".
enum TTransparencyChoice { tcOff, tcAuto, tcSelect };

// Which 32-bit entries are stored PNG-compressed: peAuto those 256 pixels wide or high or
// more; entries of the other formats are always BMP entries.
enum TPngEntries { peAuto, peNever, peAlways };

// The largest side an entry may have.
constexpr int kLargestIconSide = 256;
// The sides of "All sizes", smallest first.
inline constexpr int kAllIconSides[] = {16, 24, 32, 48, 64, 128, 256};

struct TIconOptions {
    // One entry per side, in this order: 1 to kLargestIconSide, or 0 for the picture's own
    // size; a side listed twice makes one entry.
    std::vector<int> Sides;
    TColorFormat Format = cf256Colors;  // cf16Colors, cf256Colors, cf24Bit or cf32Bit
    TScaling Scaling = scNearest;
    TPngEntries Png = peAuto;
    TTransparencyChoice Transparency = tcOff;
};

}  // namespace pictavo
