#pragma once
// The window's choices as icon options: the items of its radio groups "Color format" and
// "Icon size" and its "All sizes" box. The settings file keeps these item indexes.

#include "core/icon_options.h"

#include <vector>

namespace pictavo {

// "32-bit with alpha", the item after "16 colors", "256 colors" and "24-bit color".
constexpr int ColorItem32Bit = 3;

// The colour format of an item of "Color format": 0 -> cf16Colors, 1 -> cf256Colors,
// 2 -> cf24Bit, ColorItem32Bit -> cf32Bit; any other index (no item chosen) -> cf256Colors.
TColorFormat ColorFormatOfItem(int colorIndex);

// The items of "Icon size": "Original", then 16, 24, 32, 48, 64, 128 and 256 pixels.
constexpr int IconSizeItemCount = 8;
// "All sizes" checked stands for one more item.
constexpr int IconSizeAllIndex = IconSizeItemCount;

// The sides an item of "Icon size" puts into the icon: {0} for "Original" (the picture's
// own size), {16} to {256} for items 1 to 7, kAllIconSides for IconSizeAllIndex, none for
// any other index.
std::vector<int> IconSidesOfItem(int sizeIndex);

}  // namespace pictavo
