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

// The options of a one-side icon.
TIconOptions OneSide(int side, TColorFormat format, TTransparencyChoice choice) {
    return {{side}, format, scNearest, peAuto, choice};
}

// The entry bitmap of side by nearest neighbour, as a 4-, 8- or 24-bit icon takes it.
TBitmap NearestEntry(const TBitmap& image, int side, TTransparencyChoice choice) {
    return MakeIconEntryBitmap(image, {}, side, OneSide(side, cf24Bit, choice));
}

// The pixels the icon of this bitmap marks transparent.
std::vector<std::vector<bool>> MaskOf(const TBitmap& iconBitmap) {
    const TIcon icon = BitmapToIcon(iconBitmap);
    std::vector<std::vector<bool>> mask(icon.Mask.Height(), std::vector<bool>(icon.Mask.Width()));
    for (int y = 0; y < icon.Mask.Height(); ++y)
        for (int x = 0; x < icon.Mask.Width(); ++x) mask[y][x] = icon.Mask.Pixel(x, y) == clWhite;
    return mask;
}

TEST(NearestEntryBitmap, OriginalKeepsOwnSizeAndPixels) {
    const TBitmap image = test::PaintedBitmap(300, 40, [](int x, int) { return x < 150 ? kRed : kBlue; });
    const TBitmap icon = NearestEntry(image, 0, tcOff);
    EXPECT_EQ(icon.Width(), 300);
    EXPECT_EQ(icon.Height(), 40);
    EXPECT_EQ(icon.Pixel(0, 0), kRed);
    EXPECT_EQ(icon.Pixel(299, 39), kBlue);
    EXPECT_FALSE(icon.Transparent());
}

TEST(NearestEntryBitmap, MatchingSideIsNotScaled) {
    TBitmap image = test::PaintedBitmap(32, 32, [](int x, int y) { return (x + y) % 2 ? kRed : clWhite; });
    image.SetPixelFormat(pf8bit);
    const TBitmap same = NearestEntry(image, 32, tcAuto);
    const TBitmap original = NearestEntry(image, 0, tcAuto);
    EXPECT_EQ(same.PixelFormat(), pf8bit);  // a copy, not a redrawn square
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(same.Pixel(x, y), original.Pixel(x, y));
    EXPECT_EQ(MaskOf(same), MaskOf(original));
}

TEST(NearestEntryBitmap, NonSquarePictureIsStretchedToTheSquare) {
    // 100 x 60 in four quadrants; 16 x 16 samples them by nearest neighbour.
    const TBitmap image = test::PaintedBitmap(100, 60, [](int x, int y) {
        return y < 30 ? (x < 50 ? kRed : kBlue) : (x < 50 ? kGreen : clWhite);
    });
    const TBitmap icon = NearestEntry(image, 16, tcOff);
    ASSERT_EQ(icon.Width(), 16);
    ASSERT_EQ(icon.Height(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TColor expected = y < 8 ? (x < 8 ? kRed : kBlue) : (x < 8 ? kGreen : clWhite);
            EXPECT_EQ(icon.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST(NearestEntryBitmap, SideOutsideTheEntriesLeavesTheBitmapEmpty) {
    const TBitmap image = test::PaintedBitmap(8, 8, [](int, int) { return kRed; });
    EXPECT_TRUE(NearestEntry(image, kLargestEntrySide + 1, tcAuto).Empty());
    EXPECT_TRUE(NearestEntry(image, -1, tcOff).Empty());
    EXPECT_TRUE(NearestEntry(TBitmap(), 16, tcOff).Empty());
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

TEST(NearestEntryBitmap, MaskByTransparencyChoiceScaledAndUnscaled) {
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

        EXPECT_EQ(MaskOf(NearestEntry(image, 0, tcOff)), none8);
        EXPECT_EQ(MaskOf(NearestEntry(image, 16, tcOff)), none16);
        EXPECT_EQ(MaskOf(NearestEntry(image, 0, tcSelect)), blueUnscaled);
        const TBitmap scaled = NearestEntry(image, 16, tcSelect);
        EXPECT_EQ(MaskOf(scaled), blueScaled);
        // The square holds the picture's colour under the mask, not the white it started with.
        EXPECT_EQ(scaled.Pixel(6, 0), kBlue);
        EXPECT_EQ(scaled.Pixel(15, 0), clWhite);  // the picture's own white is not masked
    }

    // "Automatic": the bottom-left pixel decides, unscaled and scaled.
    TBitmap image = CrossPicture();
    ApplyTransparencyChoice(image, tcAuto, clNone);
    EXPECT_EQ(MaskOf(NearestEntry(image, 0, tcAuto)), blueUnscaled);
    EXPECT_EQ(MaskOf(NearestEntry(image, 16, tcAuto)), blueScaled);
}

TEST(NearestEntryBitmap, AutomaticWithWhiteBottomLeftMasksEveryWhitePixel) {
    TBitmap image = test::PaintedBitmap(5, 5, [](int x, int y) { return (x * y) % 3 == 0 ? clWhite : kGreen; });
    ApplyTransparencyChoice(image, tcAuto, clNone);
    const auto mask = MaskOf(NearestEntry(image, 0, tcAuto));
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

TEST(NearestEntryBitmap, AlphaPictureScaledBlendsOnlyWithoutTransparency) {
    TBitmap image = AlphaPicture();
    ApplyTransparencyChoice(image, tcOff, clNone);
    TBitmap icon = NearestEntry(image, 16, tcOff);
    EXPECT_EQ(icon.Pixel(15, 0), kRed);
    EXPECT_EQ(icon.Pixel(0, 15), clWhite);  // blended over the white square

    // "Automatic": the stored (black) pixels are copied and the black ones masked.
    ApplyTransparencyChoice(image, tcAuto, clNone);
    icon = NearestEntry(image, 16, tcAuto);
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
        int iconSide;
        TColorFormat format;
        std::int32_t bytes;
        int bits, side;
    };
    const Case cases[] = {
        {32, cf16Colors, 766, 4, 32}, {32, cf256Colors, 2238, 8, 32}, {32, cf24Bit, 3262, 24, 32},
        {16, cf256Colors, 1406, 8, 16}, {0, cf24Bit, 22 + 40 + 24 * 8 + 4 * 8, 24, 8},
        {256, cf256Colors, 74814, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iconSide << " " << int(c.format));
        const QString path = PathOf("c.ico");
        EXPECT_EQ(ConvertToIconFile(image, {}, path, OneSide(c.iconSide, c.format, tcAuto)), c.bytes);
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
    ASSERT_EQ(ConvertToIconFile(image, {}, path, OneSide(16, cf24Bit, tcSelect)), 894);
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
    EXPECT_EQ(ConvertToIconFile(CrossPicture(), {}, path, {{}, cf24Bit, scNearest, peAuto, tcOff}), cvNoIcon);
    EXPECT_EQ(ConvertToIconFile(CrossPicture(), {}, path, OneSide(300, cf24Bit, tcOff)), cvNoIcon);
    EXPECT_EQ(ConvertToIconFile(TBitmap(), {}, path, OneSide(0, cf24Bit, tcOff)), cvNoIcon);
    EXPECT_FALSE(fs::exists(path.toStdString()));
    EXPECT_EQ(ConvertToIconFile(CrossPicture(), {}, PathOf("no/folder/x.ico"), OneSide(16, cf24Bit, tcOff)),
              icoCreateFailed);
}

}  // namespace
}  // namespace pictavo
