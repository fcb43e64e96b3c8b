#pragma once
// The conversion behind "Save as icon", without dialogs: the window and pictavo-convert
// both call it with the working bitmap and the choices of the window's radio groups.

#include "platform/bitmap.h"

#include <QString>

#include <cstdint>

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

}  // namespace pictavo
