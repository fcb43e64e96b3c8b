/*
 * Checks that BitmapToIcon marks pixels of the transparent colour white in the mask when the
 * bitmap is transparent, and leaves the mask black otherwise.
 */
#include "icons/icon.h"
#include "tests/support/bitmaps.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using test::kRed;

TEST(BitmapToIcon, MaskFollowsTransparentFlag) {
    TBitmap b = test::FilledBitmap(4, 4, kRed);
    b.SetPixel(1, 1, clWhite);
    b.SetPixel(0, 3, clWhite);  // bottom-left
    // The bottom-left pixel decides the transparent colour, so white at (1, 1) is masked as well.
    b.SetTransparentMode(tmAuto);

    b.SetTransparent(false);
    TIcon off = BitmapToIcon(b);
    ASSERT_FALSE(off.Empty());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(off.Mask.Pixel(x, y), clBlack);

    b.SetTransparent(true);
    TIcon on = BitmapToIcon(b);
    EXPECT_EQ(on.Mask.Pixel(1, 1), clWhite);
    EXPECT_EQ(on.Mask.Pixel(0, 3), clWhite);
    EXPECT_EQ(on.Mask.Pixel(2, 2), clBlack);
    EXPECT_EQ(on.Color.Pixel(1, 1), clWhite);  // colour image unchanged
    EXPECT_TRUE(b.Transparent());              // source untouched

    // An empty bitmap gives an empty icon.
    EXPECT_TRUE(BitmapToIcon(TBitmap()).Empty());
}

}  // namespace
}  // namespace pictavo
