#pragma once
// What a conversion makes of a picture: the sides of the icon's entries, their colour
// format, the scaling and its light, the colour tables of 16 and 256 colours, PNG
// compression and the transparency. The window and pictavo-convert
// each fill these from their own controls and options.

#include "icons/dib.h"
#include "raster/palette.h"
#include "raster/resample.h"

#include <cstdint>
#include <vector>

namespace pictavo {

// The transparency of the icon: tcOff none; tcAuto ("Automatic") the picture's own
// transparency when it has one (an alpha channel, or one transparent colour), else the
// colour of its bottom-left pixel; tcSelect ("Select:") a colour picked in the preview;
// tcAlpha the picture's own transparency only, so that an opaque picture stays opaque.
enum TTransparencyChoice { tcOff, tcAuto, tcSelect, tcAlpha };

// How a picture that is not square goes into the square entries: stretched to them, or
// padded, centred at its proportions with a transparent margin (white when the
// transparency is off, in the formats without alpha).
enum TFit { fiStretch, fiPad };

// Which 32-bit entries are stored PNG-compressed: peAuto those 256 pixels wide or high or
// more; entries of the other formats are always BMP entries.
enum TPngEntries { peAuto, peNever, peAlways };

// The largest side an entry of an .ico or .cur file may have.
constexpr int kLargestIconSide = 256;
// The largest side of an entry picture of any container (an ICNS file holds 1024).
constexpr int kLargestEntrySide = 1024;
// The sides of "All sizes", smallest first.
inline constexpr int kAllIconSides[] = {16, 24, 32, 48, 64, 128, 256};
// The sides Windows picks from at 100 to 400 % display scaling, largest first as browsers
// and the shell read them.
inline constexpr int kWindowsIconSides[] = {256, 96, 72, 64, 60, 48, 40, 36, 32, 30, 24, 20, 16};

struct TIconOptions {
    // One entry per side, in this order: 1 to kLargestIconSide, or 0 for the picture's own
    // size; a side listed twice makes one entry.
    std::vector<int> Sides;
    TColorFormat Format = cf256Colors;  // cf16Colors, cf256Colors, cf24Bit or cf32Bit
    TScaling Scaling = scNearest;
    TPngEntries Png = peAuto;
    TTransparencyChoice Transparency = tcOff;
    TFit Fit = fiStretch;
    TLight Light = liLinear;
    // The colours of 16- and 256-colour entries.
    TPaletteChoice Palette = paFixed;
    TDither Dither = diNone;
};

}  // namespace pictavo
