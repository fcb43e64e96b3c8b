#include "core/conversion.h"

#include "icons/icon.h"
#include "icons/icon_results.h"
#include "tests/support/bitmaps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

using test::kBlue;
using test::kGreen;
using test::kRed;

enum SizeItem { siOriginal = 0, si16 = 1, si24 = 2, si32 = 3, si256 = 7 };
enum ColorItem { ci16 = 0, ci256 = 1, ci24 = 2 };

// The pixels the icon of this bitmap marks transparent.
std::vector<std::vector<bool>> MaskOf(const TBitmap& iconBitmap) {
    const TIcon icon = BitmapToIcon(iconBitmap);
    std::vector<std::vector<bool>> mask(icon.Mask.Height(), std::vector<bool>(icon.Mask.Width()));
    for (int y = 0; y < icon.Mask.Height(); ++y)
        for (int x = 0; x < icon.Mask.Width(); ++x) mask[y][x] = icon.Mask.Pixel(x, y) == clWhite;
    return mask;
}

TEST(ConversionTables, ColorFormatAndIconSide) {
    EXPECT_EQ(ColorFormatOfIndex(0), 1);
    EXPECT_EQ(ColorFormatOfIndex(1), 2);
    EXPECT_EQ(ColorFormatOfIndex(2), 3);
    EXPECT_EQ(ColorFormatOfIndex(-1), 2);
    EXPECT_EQ(ColorFormatOfIndex(3), 2);
    const int sides[] = {0, 16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(IconSideOfIndex(i), sides[i]);
    EXPECT_EQ(IconSideOfIndex(-1), -1);
    EXPECT_EQ(IconSideOfIndex(8), -1);
}

TEST(MakeIconBitmap, OriginalKeepsOwnSizeAndPixels) {
    const TBitmap image = test::PaintedBitmap(300, 40, [](int x, int) { return x < 150 ? kRed : kBlue; });
    const TBitmap icon = MakeIconBitmap(image, siOriginal, tcOff);
    EXPECT_EQ(icon.Width(), 300);
    EXPECT_EQ(icon.Height(), 40);
    EXPECT_EQ(icon.Pixel(0, 0), kRed);
    EXPECT_EQ(icon.Pixel(299, 39), kBlue);
    EXPECT_FALSE(icon.Transparent());
}

TEST(MakeIconBitmap, MatchingSideIsNotScaled) {
    TBitmap image = test::PaintedBitmap(32, 32, [](int x, int y) { return (x + y) % 2 ? kRed : clWhite; });
    image.SetPixelFormat(pf8bit);
    const TBitmap same = MakeIconBitmap(image, si32, tcAuto);
    const TBitmap original = MakeIconBitmap(image, siOriginal, tcAuto);
    EXPECT_EQ(same.PixelFormat(), pf8bit);  // a copy, not a redrawn square
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(same.Pixel(x, y), original.Pixel(x, y));
    EXPECT_EQ(MaskOf(same), MaskOf(original));
}

TEST(MakeIconBitmap, NonSquarePictureIsStretchedToTheSquare) {
    // 100 x 60 in four quadrants; 16 x 16 samples them by nearest neighbour.
    const TBitmap image = test::PaintedBitmap(100, 60, [](int x, int y) {
        return y < 30 ? (x < 50 ? kRed : kBlue) : (x < 50 ? kGreen : clWhite);
    });
    const TBitmap icon = MakeIconBitmap(image, si16, tcOff);
    ASSERT_EQ(icon.Width(), 16);
    ASSERT_EQ(icon.Height(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TColor expected = y < 8 ? (x < 8 ? kRed : kBlue) : (x < 8 ? kGreen : clWhite);
            EXPECT_EQ(icon.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST(MakeIconBitmap, SizeIndexOutsideTableLeavesIconEmpty) {
    const TBitmap image = test::PaintedBitmap(8, 8, [](int, int) { return kRed; });
    EXPECT_TRUE(MakeIconBitmap(image, 8, tcAuto).Empty());
    EXPECT_TRUE(MakeIconBitmap(image, -1, tcOff).Empty());
}

// The picture: red with a blue cross and a white corner; its bottom-left pixel is blue.
TBitmap CrossPicture() {
    return test::PaintedBitmap(8, 8, [](int x, int y) {
        if (x == 3 || y == 7) return kBlue;
        if (x == 7 && y == 0) return clWhite;
        return kRed;
    });
}

std::vector<std::vector<bool>> Expected(int side, const std::function<bool(int, int)>& at) {
    std::vector<std::vector<bool>> mask(side, std::vector<bool>(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) mask[y][x] = at(x, y);
    return mask;
}

TEST(MakeIconBitmap, MaskByTransparencyChoiceScaledAndUnscaled) {
    const auto blueUnscaled = Expected(8, [](int x, int y) { return x == 3 || y == 7; });
    const auto blueScaled = Expected(16, [](int x, int y) { return x / 2 == 3 || y / 2 == 7; });
    const auto none8 = Expected(8, [](int, int) { return false; });
    const auto none16 = Expected(16, [](int, int) { return false; });

    for (bool clicked : {false, true}) {
        SCOPED_TRACE(clicked ? "transparent flag on" : "transparent flag off");
        TBitmap image = CrossPicture();
        // As the window leaves it: "Select:" with blue, clicked in the preview or not.
        image.SetTransparentMode(tmFixed);
        image.SetTransparentColor(kBlue);
        image.SetTransparent(clicked);

        EXPECT_EQ(MaskOf(MakeIconBitmap(image, siOriginal, tcOff)), none8);
        EXPECT_EQ(MaskOf(MakeIconBitmap(image, si16, tcOff)), none16);
        EXPECT_EQ(MaskOf(MakeIconBitmap(image, siOriginal, tcSelect)), blueUnscaled);
        const TBitmap scaled = MakeIconBitmap(image, si16, tcSelect);
        EXPECT_EQ(MaskOf(scaled), blueScaled);
        // The square holds the picture's colour under the mask, not the white it started with.
        EXPECT_EQ(scaled.Pixel(6, 0), kBlue);
        EXPECT_EQ(scaled.Pixel(15, 0), clWhite);  // the picture's own white is not masked
    }

    // "Automatic": the bottom-left pixel decides, unscaled and scaled.
    TBitmap image = CrossPicture();
    ApplyTransparencyChoice(image, tcAuto, clNone);
    EXPECT_EQ(MaskOf(MakeIconBitmap(image, siOriginal, tcAuto)), blueUnscaled);
    EXPECT_EQ(MaskOf(MakeIconBitmap(image, si16, tcAuto)), blueScaled);
}

TEST(MakeIconBitmap, AutomaticWithWhiteBottomLeftMasksEveryWhitePixel) {
    TBitmap image = test::PaintedBitmap(5, 5, [](int x, int y) { return (x * y) % 3 == 0 ? clWhite : kGreen; });
    ApplyTransparencyChoice(image, tcAuto, clNone);
    const auto mask = MaskOf(MakeIconBitmap(image, siOriginal, tcAuto));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(mask[y][x], (x * y) % 3 == 0) << x << "," << y;
}

// A 2 x 2 bitmap with per-pixel alpha: opaque red, except the fully transparent
// bottom-left pixel.
TBitmap AlphaPicture() {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(2, 2);
    const std::uint8_t red[4] = {0, 0, 255, 255}, clear[4] = {0, 0, 0, 0};
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 2; ++x) std::copy(red, red + 4, row + 4 * x);
    }
    std::copy(clear, clear + 4, b.ScanLine(1));
    b.SetHasAlpha(true);
    return b;
}

TEST(MakeIconBitmap, AlphaPictureScaledBlendsOnlyWithoutTransparency) {
    TBitmap image = AlphaPicture();
    ApplyTransparencyChoice(image, tcOff, clNone);
    TBitmap icon = MakeIconBitmap(image, si16, tcOff);
    EXPECT_EQ(icon.Pixel(15, 0), kRed);
    EXPECT_EQ(icon.Pixel(0, 15), clWhite);  // blended over the white square

    // "Automatic": the stored (black) pixels are copied and the black ones masked.
    ApplyTransparencyChoice(image, tcAuto, clNone);
    icon = MakeIconBitmap(image, si16, tcAuto);
    EXPECT_EQ(icon.Pixel(0, 15), clBlack);
    const auto mask = MaskOf(icon);
    EXPECT_FALSE(mask[0][15]);
    EXPECT_TRUE(mask[15][0]);
    EXPECT_TRUE(mask[8][7]);
    EXPECT_FALSE(mask[8][8]);
}

class ConvertToIconFileTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

TEST_F(ConvertToIconFileTest, WritesTheChosenSizeAndFormat) {
    TBitmap image = CrossPicture();
    ApplyTransparencyChoice(image, tcAuto, clNone);
    struct Case {
        int sizeIndex, colorIndex;
        std::int32_t bytes;
        int bits, side;
    };
    const Case cases[] = {
        {si32, ci16, 766, 4, 32}, {si32, ci256, 2238, 8, 32}, {si32, ci24, 3262, 24, 32},
        {si16, -1, 1406, 8, 16},  {siOriginal, ci24, 22 + 40 + 24 * 8 + 4 * 8, 24, 8},
        {si256, ci256, 74814, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizeIndex << " " << c.colorIndex);
        const QString path = PathOf("c.ico");
        EXPECT_EQ(ConvertToIconFile(image, path, c.sizeIndex, c.colorIndex, tcAuto), c.bytes);
        const auto b = test::ReadFileBytes(path.toStdString());
        ASSERT_EQ(b.size(), std::size_t(c.bytes));
        EXPECT_EQ(b[6], c.side);
        EXPECT_EQ(b[12], c.bits);
    }
}

TEST_F(ConvertToIconFileTest, MaskedPixelsAreWrittenBlack) {
    TBitmap image = CrossPicture();
    ApplyTransparencyChoice(image, tcSelect, kBlue);
    const QString path = PathOf("m.ico");
    ASSERT_EQ(ConvertToIconFile(image, path, si16, ci24, tcSelect), 894);
    const auto b = test::ReadFileBytes(path.toStdString());
    const std::size_t colorAt = 62, maskAt = 62 + 48 * 16;
    // File row 0 is the bottom row: all blue in the picture, so masked and black.
    for (int x = 0; x < 16; ++x) {
        EXPECT_TRUE(b[maskAt + x / 8] & (0x80 >> (x % 8)));
        EXPECT_EQ(b[colorAt + 3 * x] | b[colorAt + 3 * x + 1] | b[colorAt + 3 * x + 2], 0);
    }
    // File row 15 is the top row: red except the cross column (masked) and white corner.
    const std::size_t top = colorAt + 15 * 48, topMask = maskAt + 15 * 4;
    EXPECT_EQ(b[top + 2], 0xFF);                  // red at x 0
    EXPECT_EQ(b[top + 3 * 6 + 2], 0);             // cross column: black
    EXPECT_TRUE(b[topMask] & (0x80 >> 6));
    EXPECT_EQ(b[top + 3 * 15], 0xFF);             // white corner, not masked
    EXPECT_FALSE(b[topMask + 1] & 0x01);
}

TEST_F(ConvertToIconFileTest, NoIconMeansNothingWritten) {
    const QString path = PathOf("none.ico");
    EXPECT_EQ(ConvertToIconFile(CrossPicture(), path, 9, ci24, tcOff), cvNoIcon);
    EXPECT_EQ(ConvertToIconFile(TBitmap(), path, siOriginal, ci24, tcOff), cvNoIcon);
    EXPECT_FALSE(fs::exists(path.toStdString()));
    EXPECT_EQ(ConvertToIconFile(CrossPicture(), PathOf("no/folder/x.ico"), si16, ci24, tcOff),
              icoCreateFailed);
}

}  // namespace
}  // namespace pictavo
