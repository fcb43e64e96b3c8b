// Cursors of a picture: the icon's entries, each with the hot spot scaled into it.
#include "core/cursor_conversion.h"

#include "core/conversion.h"
#include "tests/support/bitmaps.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pictavo {
namespace {

// The entry pixel under the centre of the picture's pixel: for 40 x 20 into 16 x 16,
// x' = (2x + 1) * 16 / 80 and y' = (2y + 1) * 16 / 40; padded, the picture takes rows 4 to
// 11 (16 x 8), so y' = 4 + (2y + 1) * 8 / 40.
TEST(CursorHotSpot, FallsInTheEntryPixelUnderThePicturePixelsCentre) {
    const TBitmap image = test::FilledBitmap(40, 20, test::kRed);
    struct Case {
        TFit fit;
        int width, height;
        TPicturePoint point;
        int x, y;
    };
    const Case cases[] = {
        {fiStretch, 40, 20, {7, 13}, 7, 13},   // the picture's own size
        {fiPad, 40, 20, {39, 19}, 39, 19},
        {fiStretch, 16, 16, {7, 13}, 3, 10},   // 240 / 80, 432 / 40
        {fiPad, 16, 16, {7, 13}, 3, 9},        // 4 + 216 / 40
        {fiStretch, 16, 16, {39, 19}, 15, 15}, // the last pixel stays the last
        {fiPad, 16, 16, {0, 0}, 0, 4},
        {fiPad, 16, 16, {39, 19}, 15, 11},
        {fiStretch, 256, 256, {0, 0}, 3, 6},   // scaled up: 256 / 80, 256 / 40
        {fiStretch, 256, 256, {20, 10}, 131, 134},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.point.X << "," << c.point.Y << (c.fit == fiPad ? " padded" : ""));
        const TIconOptions options{{}, cf32Bit, scBox, peAuto, tcOff, c.fit};
        const THotSpot spot = EntryHotSpot(image, options, c.width, c.height, c.point);
        EXPECT_EQ(spot.X, c.x);
        EXPECT_EQ(spot.Y, c.y);
    }
}

class CursorFileTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return QString::fromStdString(scratch_.File(name)); }
    test::ScratchDir scratch_;
};

// The same entries as the icon of the options, in their order, type 2 and each hot spot.
TEST_F(CursorFileTest, HoldsTheIconsEntriesWithTheirHotSpots) {
    TBitmap image = test::PaintedBitmap(48, 24, [](int x, int y) { return (x + y) % 3 ? test::kBlue : clWhite; });
    ApplyTransparencyChoice(image, tcSelect, clWhite);
    const TIconOptions options{{32, 0, 16}, cf24Bit, scNearest, peAuto, tcSelect, fiStretch};
    const TPicturePoint point{30, 5};
    std::vector<TIconEntry> written;
    ASSERT_GT(ConvertToCursorFile(image, {}, PathOf("a.cur"), options, point, &written), 0);
    ASSERT_GT(ConvertToIconFile(image, {}, PathOf("a.ico"), options), 0);
    EXPECT_EQ(test::ReadFileBytes(scratch_.File("a.cur"))[2], 2);
    const auto cursor = test::ReadIconEntries(scratch_.File("a.cur"));
    const auto icon = test::ReadIconEntries(scratch_.File("a.ico"));
    ASSERT_EQ(cursor.size(), 3u);
    ASSERT_EQ(icon.size(), 3u);
    ASSERT_EQ(written.size(), 3u);
    const int expected[][2] = {{20, 7}, {30, 5}, {10, 3}};  // (61 * 32 / 96, 11 * 32 / 48); own; half of 32's
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cursor[i].width, icon[i].width);
        EXPECT_TRUE(cursor[i].data == icon[i].data);
        EXPECT_TRUE(cursor[i].data == written[i].Data);
        EXPECT_EQ(cursor[i].planes, expected[i][0]);
        EXPECT_EQ(cursor[i].bitCount, expected[i][1]);
    }
}

TEST_F(CursorFileTest, HotSpotOutsideThePictureWritesNothing) {
    const TBitmap image = test::FilledBitmap(20, 10, test::kRed);
    const TIconOptions options{{16}, cf32Bit, scBox, peAuto, tcOff, fiPad};
    for (const TPicturePoint point : {TPicturePoint{20, 0}, TPicturePoint{0, 10}, TPicturePoint{-1, 3}}) {
        std::vector<TIconEntry> written(1);
        EXPECT_EQ(ConvertToCursorFile(image, {}, PathOf("out.cur"), options, point, &written), cvNoIcon);
        EXPECT_TRUE(written.empty());
        EXPECT_FALSE(std::filesystem::exists(scratch_.File("out.cur")));
    }
    EXPECT_GT(ConvertToCursorFile(image, {}, PathOf("out.cur"), options, {19, 9}), 0);
}

}  // namespace
}  // namespace pictavo
