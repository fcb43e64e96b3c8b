// Icons of several pictures: which picture makes each side, and that the entries hold
// exactly that picture's pixels.
#include "core/conversion.h"
#include "core/icon_sources.h"

#include "raster/alpha_bitmap.h"
#include "tests/support/side_drawing.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace pictavo {
namespace {

using test::SideDrawing;

TIconSource Raster(int width, int height) {
    TIconSource source;
    source.File = std::to_string(width) + "x" + std::to_string(height) + ".png";
    source.Extras.Straight = std::make_shared<TRgbaImage>(test::StraightPicture(width, height));
    source.Image = BitmapFromStraightRgba(*source.Extras.Straight);
    return source;
}

TIconSource Drawing(std::shared_ptr<const SideDrawing> drawing) {
    TIconSource source;
    source.File = "logo.svg";
    source.Extras.Drawing = drawing;
    source.Extras.Straight = std::make_shared<TRgbaImage>(drawing->Render(100, 100));
    source.Image = BitmapFromStraightRgba(*source.Extras.Straight);
    return source;
}

TEST(IconSourceChoice, ExactThenDrawingThenSmallestLargerThenLargest) {
    const auto drawing = std::make_shared<SideDrawing>();
    // 0: 16 x 16, 1: 40 x 30, 2: the drawing, 3: 64 x 64, 4: 32 x 16, 5: 300 x 200
    const std::vector<TIconSource> withDrawing{Raster(16, 16), Raster(40, 30), Drawing(drawing),
                                               Raster(64, 64), Raster(32, 16)};
    const std::vector<TIconSource> rasters{Raster(16, 16), Raster(40, 30), Raster(64, 64), Raster(32, 16),
                                           Raster(300, 200)};
    struct Case {
        const std::vector<TIconSource>* sources;
        int side;
        std::size_t index;
        TSourceUse use;
    } const cases[] = {
        {&withDrawing, 16, 0, suOwnPixels},   // an exact side wins over the drawing before it
        {&withDrawing, 64, 3, suOwnPixels},
        {&withDrawing, 32, 2, suDrawing},     // 32 x 16 is not of that side
        {&withDrawing, 256, 2, suDrawing},
        {&withDrawing, 0, 0, suOwnPixels},    // the own size is the first input's
        {&rasters, 24, 3, suScaledDown},      // 32 x 16 is the smallest longer than 24
        {&rasters, 48, 2, suScaledDown},
        {&rasters, 32, 1, suScaledDown},      // 32 x 16 is not larger than 32
        {&rasters, 256, 4, suScaledDown},
        {&rasters, 512, 4, suScaledUp},
    };
    for (const Case& c : cases) {
        const TSourceChoice choice = ChooseIconSource(*c.sources, c.side);
        EXPECT_EQ(choice.Index, c.index) << c.side;
        EXPECT_EQ(choice.Use, c.use) << c.side;
    }
    EXPECT_EQ(SourceChoiceText(withDrawing, ChooseIconSource(withDrawing, 16)), "16x16.png, pixel for pixel");
    EXPECT_EQ(SourceChoiceText(rasters, ChooseIconSource(rasters, 512)), "300x200.png, scaled up");
}

// A hand-drawn 16 px picture is the 16 entry byte for byte; the drawing makes the others and
// is never rendered at 16. The same choice serves the pictures of larger containers.
TEST(IconSourceEntries, HandDrawnSideIsKeptPixelForPixel) {
    const auto drawing = std::make_shared<SideDrawing>();
    const std::vector<TIconSource> sources{Drawing(drawing), Raster(16, 16)};
    drawing->rendered.clear();
    std::vector<TIconEntry> entries;
    const TIconOptions options{{32, 16, 48}, cf32Bit, scLanczos, peNever, tcAlpha, fiPad};
    ASSERT_EQ(MakeIconEntries(sources, options, entries), 3);
    EXPECT_EQ(drawing->rendered, (std::vector<int>{32, 48}));

    std::vector<TIconEntry> alone;
    const TIconSource& hand = sources[1];
    ASSERT_EQ(MakeIconEntries(hand.Image, hand.Extras, {{16}, cf32Bit, scLanczos, peNever, tcAlpha, fiPad}, alone), 1);
    EXPECT_EQ(entries[1].Data, alone.front().Data);
    const std::vector<TIconSource> onlyDrawing{sources[0]};
    ASSERT_EQ(MakeIconEntries(onlyDrawing, options, alone), 3);
    EXPECT_EQ(entries[0].Data, alone[0].Data);
    EXPECT_EQ(entries[2].Data, alone[2].Data);
    EXPECT_NE(entries[1].Data, alone[1].Data);

    const int sides[] = {1024, 16};
    const std::vector<TRgbaImage> pictures = MakeStraightEntryPictures(sources, sides, options);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].Width, 1024);
    EXPECT_EQ(pictures[0].Pixels[0], std::uint8_t(1024));
    EXPECT_EQ(pictures[1].Pixels, hand.Extras.Straight->Pixels);
    const int tooLarge[] = {16, 1025};
    EXPECT_TRUE(MakeStraightEntryPictures(sources, tooLarge, options).empty());
}

}  // namespace
}  // namespace pictavo
