#pragma once
// The conversion behind "Save as icon", without dialogs: the window and pictavo-convert
// both call it with the working bitmap and the choices of the window's radio groups.

#include "core/picture_extras.h"
#include "raster/bitmap.h"
#include "raster/resample.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pictavo {

// The transparency radio buttons: "Off", "Automatic", "Select:".
enum TTransparencyChoice { tcOff, tcAuto, tcSelect };

// Colour format code of an item of "Color format": 0 "16 colors" -> 1, 1 "256 colors" -> 2,
// 2 "24-bit color" -> 3; any other index (no item chosen) -> 2.
std::uint8_t ColorFormatOfIndex(int colorIndex);

// Icon side of an item of "Icon size": 0 "Original" -> 0 (no scaling), 1..7 -> 16, 24, 32,
// 48, 64, 128, 256; any other index -> -1 (no picture goes into the icon).
int IconSideOfIndex(int sizeIndex);
constexpr int IconSizeItemCount = 8;

// The working bitmap's transparency as the window leaves it for a choice: tcOff turns it
// off, tcAuto takes the bottom-left pixel, tcSelect fixes `color` as if it had been clicked
// in the preview.
void ApplyTransparencyChoice(TBitmap& image, TTransparencyChoice choice, TColor color);

// The icon bitmap: image unscaled (side 0, or image already side x side) or drawn by nearest
// neighbour into a white side x side square, which takes image's pixels everywhere, also
// where image is transparent. Its transparency follows the choice; it stays empty for a
// size index outside the table.
TBitmap MakeIconBitmap(const TBitmap& image, int sizeIndex, TTransparencyChoice choice);

// Result of ConvertToIconFile when no icon could be made (nothing is written).
constexpr std::int32_t cvNoIcon = 0;

// Makes the icon of image and writes it to fileName. Returns what SaveIconToFile returned
// (bytes written, or -1 to -7), or cvNoIcon.
std::int32_t ConvertToIconFile(const TBitmap& image, const QString& fileName, int sizeIndex,
                               int colorIndex, TTransparencyChoice choice);

// The colour format of an item of "Color format" including its fourth item, 3 "32-bit with
// alpha" -> cf32Bit; every other index as ColorFormatOfIndex.
std::uint8_t IconColorFormatOfIndex(int colorIndex);
constexpr int ColorIndex32Bit = 3;

// "All sizes", the item after the eight of IconSideOfIndex.
constexpr int IconSizeAllIndex = 8;
// The sides an item of "Icon size" puts into the icon: {IconSideOfIndex} for 0..7 (0 the
// picture's own size), 16, 24, 32, 48, 64, 128, 256 for IconSizeAllIndex, none otherwise.
std::vector<int> IconSidesOfIndex(int sizeIndex);

// Which 32-bit entries are stored PNG-compressed: peAuto those 256 pixels wide or high or
// more; entries of the other formats are always BMP entries.
enum TPngEntries { peAuto, peNever, peAlways };

struct TIconOptions {
    std::vector<int> Sides;  // one entry per side, 1 to 256 or 0 (own size); repeats count once
    int ColorIndex = 1;      // an item of "Color format" (IconColorFormatOfIndex)
    TScaling Scaling = scNearest;
    TPngEntries Png = peAuto;
    TTransparencyChoice Transparency = tcOff;
};

// The bitmap of one entry exactly as it goes into the icon; empty for a side outside 0 to
// 256 or an empty picture. Sides other than the picture's are scaled from the picture
// itself with scaling; a drawing (extras.Drawing) is rendered afresh at the side instead
// (side 0: its own size).
// - 4, 8, 24 bits: with scNearest, or at the picture's own size, what MakeIconBitmap makes.
//   Otherwise the scaled straight pixels composited over white, as the nearest square shows
//   a picture with alpha; with a choice other than tcOff the pixels less than half opaque
//   take the picture's effective transparent colour, which marks them for the mask.
// - 32 bits: a pf32bit bitmap whose fourth byte is straight (not premultiplied) alpha,
//   Transparent and the alpha mark off. A picture with alpha (extras.Straight) gives its own
//   colours and alpha; any other picture its pixels with alpha 0 where the choice's colour
//   key (the effective transparent colour, as for the mask) matches and 255 elsewhere.
// Throws pictavo::Exception when a drawing cannot be rendered.
TBitmap MakeIconEntryBitmap(const TBitmap& image, const TPictureExtras& extras, int side, int colorIndex,
                            TScaling scaling, TTransparencyChoice choice);

// Makes an icon of one entry per side of options and writes it to fileName. One entry of
// 4, 8 or 24 bits is written by SaveIconToFile, exactly as the overload above writes it;
// otherwise every entry goes into one file (WriteIconEntries), each with the data the
// one-image path writes for its side and format. Returns bytes written, one of SaveIconToFile's
// negative results, or cvNoIcon (no sides, a side out of range, an empty picture).
std::int32_t ConvertToIconFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options);

}  // namespace pictavo
