/*
 * Turns item indexes into icon options. The table of sides must keep the order of the items.
 */
#include "app/window_choices.h"

#include <iterator>

namespace pictavo {

TColorFormat ColorFormatOfItem(int colorIndex) {
    switch (colorIndex) {
    case 0: return cf16Colors;
    case 1: return cf256Colors;
    case 2: return cf24Bit;
    case ColorItem32Bit: return cf32Bit;
    default: return cf256Colors;
    }
}

std::vector<int> IconSidesOfItem(int sizeIndex) {
    static constexpr int sides[IconSizeItemCount] = {0, 16, 24, 32, 48, 64, 128, 256};
    // Tested before the range check, which would otherwise turn this index, one past the table,
    // into an empty list.
    if (sizeIndex == IconSizeAllIndex) return {std::begin(kAllIconSides), std::end(kAllIconSides)};
    if (sizeIndex < 0 || sizeIndex >= IconSizeItemCount) return {};
    return {sides[sizeIndex]};
}

}  // namespace pictavo
