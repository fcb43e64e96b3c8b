/*
 * Exercises the two steps that turn a 24-bit picture into an indexed one: AdaptivePalette chooses
 * the colours, and MapToPalette gives each pixel an index into them, with or without error
 * diffusion. The helpers build test pictures and score an indexed result in decibels, so a table
 * can be judged by closeness as well as by exact indices. Pixels travel as one flat array in row
 * order, and MapToPalette also gets the width that splits it into rows.
 */
#include "raster/palette.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace pictavo;

namespace {

// `count` distinct colours spread over the cube, each on several pixels, shuffled.
std::vector<TColor> PictureOfColors(int count, int repeats, unsigned seed) {
    // The generator gives the same numbers for a seed on every platform, but std::shuffle may
    // order them differently from one standard library to another, so tests must not depend on the
    // pixel order.
    std::mt19937 random(seed);
    std::set<TColor> distinct;
    while (int(distinct.size()) < count) distinct.insert(TColor(random() & 0xFFFFFF));
    std::vector<TColor> pixels;
    for (int r = 0; r < repeats; ++r) pixels.insert(pixels.end(), distinct.begin(), distinct.end());
    std::shuffle(pixels.begin(), pixels.end(), random);
    return pixels;
}

// A smooth picture of many shades of green and brown, as a photo of leaves has.
std::vector<TColor> Leaves(int width, int height) {
    std::vector<TColor> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // u and v stay below 1, so no channel leaves its byte: at 96 by 80, green ends at 60 +
            // 150 * 95 / 96, which truncates to 208.
            const double u = double(x) / width, v = double(y) / height;
            pixels.push_back(RGB(std::uint8_t(40 + 90 * u * v), std::uint8_t(60 + 150 * u), std::uint8_t(20 + 60 * v)));
        }
    return pixels;
}

double Psnr(const std::vector<TColor>& pixels, const std::vector<std::uint8_t>& indices, const TColorTable& table) {
    double squared = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const TColor got = table[indices[i]];
        for (int shift : {0, 8, 16}) {
            const double d = double((pixels[i] >> shift) & 0xFF) - double((got >> shift) & 0xFF);
            squared += d * d;
        }
    }
    // The mean runs over three channels per pixel, so pixels must not be empty. An error of 65.025
    // gives 65025 / 65.025 = 1000, which is 30 dB.
    const double mse = squared / (3.0 * double(pixels.size()));
    // An exact match would divide by zero; 99 stands in for infinity and lies above the thresholds
    // used here.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(AdaptivePalette, PicturesWithFewEnoughColorsAreExact) {
    struct TCase {
        int Colors, Entries;
    };
    // The 256 of 256 and 16 of 16 cases fill the table completely. The others leave room over, and
    // the table must then be as short as the colour count, not padded to the limit.
    for (const TCase& c : {TCase{200, 256}, TCase{256, 256}, TCase{16, 16}, TCase{5, 16}, TCase{1, 256}}) {
        SCOPED_TRACE(testing::Message() << c.Colors << " colours into " << c.Entries);
        const std::vector<TColor> pixels = PictureOfColors(c.Colors, 3, unsigned(c.Colors));
        const TColorTable table = AdaptivePalette(pixels, c.Entries);
        EXPECT_EQ(table.size(), std::size_t(c.Colors));
        // The colour count doubles as the width: three repeats make exactly three full rows,
        // whatever the count.
        const std::vector<std::uint8_t> indices = MapToPalette(pixels, c.Colors, table, diNone);
        for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(table[indices[i]], pixels[i]) << i;
    }
    EXPECT_TRUE(AdaptivePalette({}, 16).empty());
}

TEST(AdaptivePalette, ManyColorsGetDistinctEntriesCloserThanAFixedTable) {
    const std::vector<TColor> leaves = Leaves(96, 80);
    for (int entries : {16, 256}) {
        SCOPED_TRACE(entries);
        const TColorTable table = AdaptivePalette(leaves, entries);
        ASSERT_EQ(table.size(), std::size_t(entries));
        EXPECT_EQ(std::set<TColor>(table.begin(), table.end()).size(), table.size());
        const double adaptive = Psnr(leaves, MapToPalette(leaves, 96, table, diNone), table);
        // 30 dB allows a mean squared error of about 65, 42 dB only about 4.1.
        EXPECT_GT(adaptive, entries == 16 ? 30.0 : 42.0);
        if (entries == 16) {
            const TColorTable& fixed = StandardColorTable16();
            // Ten decibels more means a mean squared error at least ten times smaller than with
            // the fixed table.
            EXPECT_GT(adaptive, Psnr(leaves, MapToPalette(leaves, 96, fixed, diNone), fixed) + 10);
        }
    }
    // A rare colour far from the rest keeps an entry of its own.
    std::vector<TColor> marked = leaves;
    // These are 40 of 7680 pixels, about half a percent, so a choice made by frequency alone could
    // drop them.
    std::fill_n(marked.begin(), 40, RGB(230, 0, 40));
    const TColorTable table = AdaptivePalette(marked, 16);
    EXPECT_NE(std::find(table.begin(), table.end(), RGB(230, 0, 40)), table.end());
}

TEST(MapToPalette, WithoutDitheringFlatAreasStayFlat) {
    // Two flat halves whose colours lie between the entries, and a gradient below them.
    const TColorTable table = {RGB(0, 0, 0), RGB(100, 100, 100), RGB(200, 200, 200), RGB(255, 255, 255)};
    const int width = 32;
    std::vector<TColor> pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(x < 16 ? RGB(60, 60, 60) : RGB(150, 160, 170));
    const std::vector<std::uint8_t> none = MapToPalette(pixels, width, table, diNone);
    // Grey 60 is 40 from entry 1 and 60 from entry 0. For the right half the squared distances are
    // 11000 to entry 1 and 5000 to entry 2.
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(none[i], (i % width) < 16 ? 1 : 2) << i;

    // Diffusion mixes entries there, keeping the mean; a colour of the table stays flat.
    const std::vector<std::uint8_t> diffused = MapToPalette(pixels, width, table, diDiffusion);
    double mean = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i % width < 16) mean += GetRValue(table[diffused[i]]);
    // Grey 60 comes out right on average if, say, 60 percent of the pixels take 100 and the rest
    // 0. The tolerance covers error still undelivered at the borders.
    EXPECT_NEAR(mean / (8 * 16), 60, 4);
    const std::vector<TColor> grey(64, RGB(100, 100, 100));
    for (std::uint8_t index : MapToPalette(grey, 8, table, diDiffusion)) ASSERT_EQ(index, 1);
}

TEST(MapToPalette, SkippedPixelsNeitherTakeNorPassOnError) {
    // The left half alone, or with a right half that is skipped: the same indices.
    std::mt19937 random(3);
    const int width = 24, height = 10;
    std::vector<TColor> pixels, left;
    std::vector<bool> skip;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TColor c = TColor(random() & 0xFFFFFF);
            pixels.push_back(c);
            skip.push_back(x >= 12);
            if (x < 12) left.push_back(c);
        }
    const TColorTable table = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
    const std::vector<std::uint8_t> alone = MapToPalette(left, 12, table, diDiffusion);
    // Error coming back over column 12, or carried from a skipped row end into the next row, would
    // change indices here but not in the picture mapped alone.
    const std::vector<std::uint8_t> all = MapToPalette(pixels, width, table, diDiffusion, skip);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(all[std::size_t(y * width + x)], x < 12 ? alone[std::size_t(y * 12 + x)] : 0) << x << "," << y;
}

TEST(MapToPalette, BadTablesAndRowsAreRefused) {
    const std::vector<TColor> pixels(12, clWhite);
    // In turn: no entry to choose, one entry more than an 8-bit index can address, 12 pixels that
    // do not divide into rows of 5, a zero width, and a skip mask one element short.
    EXPECT_THROW(MapToPalette(pixels, 4, {}, diNone), Exception);
    EXPECT_THROW(MapToPalette(pixels, 4, TColorTable(257, clBlack), diNone), Exception);
    EXPECT_THROW(MapToPalette(pixels, 5, {clWhite}, diNone), Exception);
    EXPECT_THROW(MapToPalette(pixels, 0, {clWhite}, diDiffusion), Exception);
    EXPECT_THROW(MapToPalette(pixels, 4, {clWhite}, diDiffusion, std::vector<bool>(11)), Exception);
}
