/*
 * Checks how the item numbers of the colour and size groups map to an icon format and to a list of
 * sides, including numbers outside the valid range.
 */
#include "app/window_choices.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

TEST(WindowChoices, ColorFormatOfEachItem) {
    const struct {
        int item;
        TColorFormat format;
    } cases[] = {{0, cf16Colors}, {1, cf256Colors}, {2, cf24Bit}, {ColorItem32Bit, cf32Bit},
                 // No item chosen, or one the window does not have: 256 colours.
                 {-1, cf256Colors}, {4, cf256Colors}};
    for (const auto& c : cases) EXPECT_EQ(ColorFormatOfItem(c.item), c.format) << c.item;
}

TEST(WindowChoices, SidesOfEachSizeItem) {
    // Side 0 stands for the picture's own size, which is why the list for all sizes leaves it out.
    const int sides[IconSizeItemCount] = {0, 16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < IconSizeItemCount; ++i) EXPECT_EQ(IconSidesOfItem(i), std::vector<int>{sides[i]}) << i;
    EXPECT_EQ(IconSidesOfItem(IconSizeAllIndex), (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    EXPECT_TRUE(IconSidesOfItem(-1).empty());
    EXPECT_TRUE(IconSidesOfItem(IconSizeAllIndex + 1).empty());
}

}  // namespace
}  // namespace pictavo
