/*
 * Checks the preview from its measures up to its pixels: how many cells a size choice gives, how
 * large a square of whole cells fits the area, what is drawn in it with and without the grid, and
 * how the canvas becomes a QImage. The drawing tests sample single pixels, at places that follow
 * from the cell size.
 */
#include "app/preview.h"
#include "tests/support/bitmaps.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

TEST(PreviewSquare, WholeMultipleOfTheCells) {
    // With 20 cells, 197 / 20 leaves 9 whole pixels per cell, hence 180; 198 cells would get less
    // than one pixel each, hence 0.
    const struct {
        int cells, square;
    } cases[] = {{16, 192}, {24, 192}, {32, 192}, {48, 192}, {20, 180}, {197, 197}, {198, 0}};
    for (const auto& c : cases) EXPECT_EQ(PreviewSquare(197, 197, c.cells), c.square) << c.cells;
    EXPECT_EQ(PreviewSquare(300, 197, 32), 192);  // the smaller side counts
    EXPECT_EQ(PreviewSquare(197, 0, 32), 0);
}

TEST(PreviewCells, BySizeChoice) {
    // Item 0 takes the picture's width, capped at 32, and a width of 0 also gives 32. Items 5 to 7
    // and -1 give 32 whatever the width.
    const struct {
        int sizeIndex, imageWidth, cells;
    } cases[] = {{0, 20, 20}, {0, 1, 1}, {0, 32, 32}, {0, 33, 32}, {0, 0, 32}, {1, 48, 16}, {2, 48, 24},
                 {3, 48, 32}, {4, 48, 48}, {5, 48, 32}, {6, 48, 32}, {7, 48, 32}, {-1, 48, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewCells(c.sizeIndex, c.imageWidth), c.cells) << c.sizeIndex << " " << c.imageWidth;
}

TBitmap TwoColours(int width, int height) {
    return test::PaintedBitmap(width, height, [width](int x, int) { return x < width / 2 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
}

TEST(RenderPreview, PictureStretchedToTheSquareWithTheGrid) {
    // 20 x 10 with "Original": 20 cells of 9 pixels, a 180-pixel square.
    const TBitmap canvas = RenderPreview(TwoColours(20, 10), 197, 197, 20, true, clCream);
    ASSERT_EQ(canvas.Width(), 197);
    ASSERT_EQ(canvas.Height(), 197);
    EXPECT_EQ(canvas.Pixel(0, 0), clBlack);
    EXPECT_EQ(canvas.Pixel(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(canvas.Pixel(175, 175), RGB(0, 0, 255));  // stretched: rows fill the square
    // Cells are 9 pixels wide, so the line after the one at 0 lies at 9.
    EXPECT_EQ(canvas.Pixel(9, 5), clBlack);
    EXPECT_EQ(canvas.Pixel(5, 9), clBlack);
    // The last lines lie at 180, just outside the picture, and end there.
    EXPECT_EQ(canvas.Pixel(180, 100), clBlack);
    EXPECT_EQ(canvas.Pixel(100, 180), clBlack);
    EXPECT_EQ(canvas.Pixel(180, 180), clCream);
    EXPECT_EQ(canvas.Pixel(181, 100), clCream);
    EXPECT_EQ(canvas.Pixel(196, 196), clCream);

    const TBitmap plain = RenderPreview(TwoColours(20, 10), 197, 197, 20, false, clCream);
    EXPECT_EQ(plain.Pixel(9, 5), RGB(255, 0, 0));
    EXPECT_EQ(plain.Pixel(180, 100), clCream);
}

TEST(RenderPreview, TransparentPixelsShowTheBackground) {
    TBitmap picture = TwoColours(16, 16);
    picture.SetTransparentColor(RGB(0, 0, 255));
    picture.SetTransparent(true);
    const TBitmap canvas = RenderPreview(picture, 197, 197, 16, false, clCream);
    // Each of the 16 cells takes 12 pixels, so blue starts at column 96 and column 150 lies within
    // it.
    EXPECT_EQ(canvas.Pixel(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(canvas.Pixel(150, 10), clCream);
}

TEST(RenderPreview, EmptyPictureShowsTheBackgroundAndTheGrid) {
    const TBitmap canvas = RenderPreview(TBitmap(), 197, 197, 32, true, clCream);
    // 32 cells of 6 pixels: 3 is inside the first cell, 6 is on a line.
    EXPECT_EQ(canvas.Pixel(3, 3), clCream);
    EXPECT_EQ(canvas.Pixel(6, 3), clBlack);
    EXPECT_TRUE(RenderPreview(TBitmap(), 0, 0, 32, true, clCream).Empty());
}

TEST(BitmapToQImage, KeepsTheColours) {
    const TBitmap canvas = RenderPreview(TwoColours(4, 4), 8, 8, 4, false, clCream);
    const QImage image = BitmapToQImage(canvas);
    ASSERT_EQ(image.size(), QSize(8, 8));
    // Red and blue would trade places here if the channel order were mixed up.
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(6, 1), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace pictavo
