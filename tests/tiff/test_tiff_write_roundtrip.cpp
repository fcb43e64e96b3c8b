// Saved TIFF images read back through the codec's own loaders.

#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tiff/tiff_write_helpers.h"
#include "tiff/tiff_image.h"

namespace pictavo {
namespace {

using test::ScratchDir;

using Mode = test::TSaveMode;
using test::SaveAs;

// Saves pattern bitmaps and loads them again with the codec's own loaders, comparing pixel by
// pixel. The parameterised test puts each format and mode through three loaders; the plain tests
// share its suite name but not its fixture, and cover the smoothing range and extreme dimensions.
// Expected pixels come from the image that was saved, adjusted where the file can't hold or the
// loader doesn't return the same value.
struct FormatCase {
    const char* name;
    TPixelFormat format;
    int width, height;  // each gives two or more strips
};

const FormatCase kFormats[] = {
    {"Bilevel", pf1bit, 300, 1000},   {"Grey4", pf4bit, 301, 250}, {"Grey8", pf8bit, 200, 200},
    {"Rgb16", pf16bit, 130, 100},     {"Rgb24", pf24bit, 130, 100}, {"Rgb32", pf32bit, 131, 90},
};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<FormatCase, Mode>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + test::NameOf(std::get<1>(info.param));
}

class TiffWriteRoundTrip : public ::testing::TestWithParam<std::tuple<FormatCase, Mode>> {};

// One file is written and then read by each loader into a fresh image, so nothing can carry over
// from one loader to the next.
TEST_P(TiffWriteRoundTrip, EveryLoaderGetsTheStoredPixelsBack) {
    const auto& [c, mode] = GetParam();
    TTiffImage saved;
    saved.Assign(test::PatternBitmap(c.width, c.height, c.format));
    ScratchDir dir;
    const std::string path = dir.File("round.tif");
    SaveAs(saved, path, mode);
    const int range = test::SmoothRangeOf(mode);

    // The pixels every loader must give: the saved bitmap's, less the smoothed bits.
    // The loader shows 4-bit grey j as the palette grey nearest to 16 j + 15, one step up.
    std::vector<TColor> expected;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            TColor colour = test::StoredColor(saved, x, y, range);
            if (c.format == pf4bit) {
                // A stored grey of 48 is expected back as 64. The top level would give 240 + 16 =
                // 256, which the cast would wrap to 0, so it is held at 240.
                const auto g = std::uint8_t(std::min(GetRValue(colour) + 16, 240));
                colour = RGB(g, g, g);
            }
            expected.push_back(colour);
        }

    // The name serves both as the trace text and as the selector. The last branch takes whatever
    // the first two don't, so another loader needs a branch of its own.
    for (const char* loader : {"LoadFromTifFile", "LoadFromTifFileEx", "LoadTiffFromStream"}) {
        SCOPED_TRACE(loader);
        TTiffImage loaded;
        const std::string name = loader;
        if (name == "LoadFromTifFile") {
            loaded.LoadFromTifFile(path);
        } else if (name == "LoadFromTifFileEx") {
            loaded.LoadFromTifFileEx(path);
        } else {
            // The file object is gone before the pixels are compared, so the loader must have
            // taken all it needs by the time it returns.
            QFile file(QString::fromStdString(path));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            loaded.LoadTiffFromStream(&file);
        }
        // Fatal, because the expected pixels are indexed row by row with this width.
        ASSERT_EQ(loaded.Width(), c.width);
        ASSERT_EQ(loaded.Height(), c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (loaded.Pixel(x, y) != expected[std::size_t(y) * c.width + x] && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << loaded.Pixel(x, y)
                                  << " instead of " << expected[std::size_t(y) * c.width + x];
        EXPECT_EQ(wrong, 0);
    }
}

// Six formats and six modes make 36 cases.
INSTANTIATE_TEST_SUITE_P(
    FormatsAndModes, TiffWriteRoundTrip,
    ::testing::Combine(::testing::ValuesIn(kFormats),
                       ::testing::Values(Mode::None, Mode::Lzw, Mode::Lzw2, Mode::Smooth0, Mode::Smooth2,
                                         Mode::Smooth4)),
    CaseName);

TEST(TiffWriteRoundTrip, SmoothingRangeZeroGivesThePlainLzwFile) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const TBitmap bitmap = test::PatternBitmap(c.width, c.height, c.format);
        ScratchDir dir;
        TTiffImage plain, smooth;
        plain.Assign(bitmap);
        smooth.Assign(bitmap);
        plain.SaveToTifFile(dir.File("plain.tif"), true);
        smooth.SaveToTifFileSLZW(dir.File("smooth.tif"), 0);
        const test::FileBytes a = test::ReadFileBytes(dir.File("plain.tif"));
        // Two empty files would be equal too, so the size is checked before the contents.
        EXPECT_GT(a.size(), 182u);
        EXPECT_EQ(a, test::ReadFileBytes(dir.File("smooth.tif")));
    }
}

// Clearing low bits leaves fewer distinct byte values, so LZW finds longer repeats. The unsmoothed
// file is written first, from the same image.
TEST(TiffWriteRoundTrip, SmoothingShrinksTheFile) {
    TTiffImage image;
    image.Assign(test::PatternBitmap(200, 200, pf24bit));
    ScratchDir dir;
    image.SaveToTifFileSLZW(dir.File("s0.tif"), 0);
    image.SaveToTifFileSLZW(dir.File("s4.tif"), 4);
    EXPECT_LT(test::ReadFileBytes(dir.File("s4.tif")).size(), test::ReadFileBytes(dir.File("s0.tif")).size());
}

// No mode here smooths and no case is 4-bit grey, so loaded pixels are compared with the image
// directly, without the adjustments of the test above.
TEST(TiffWriteRoundTrip, WideAndTallImages) {
    struct Case {
        int width, height;
        TPixelFormat format;
    };
    // Rows of the 11000 and 33001 pixel cases take 33000 and 33001 bytes. The largest SHORT is
    // 65535, which 70000 exceeds.
    for (const Case& c : {Case{11000, 3, pf24bit}, Case{8, 40000, pf1bit}, Case{1, 1, pf24bit},
                          Case{1, 1, pf1bit}, Case{40000, 2, pf1bit}, Case{33001, 2, pf8bit},
                          // Beyond a SHORT: ImageWidth or ImageLength as a LONG.
                          Case{8, 70000, pf1bit}, Case{70000, 1, pf1bit}}) {
        for (const Mode mode : {Mode::None, Mode::Lzw, Mode::Lzw2}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << int(mode));
            TTiffImage image;
            image.Assign(test::PatternBitmap(c.width, c.height, c.format));
            ScratchDir dir;
            SaveAs(image, dir.File("big.tif"), mode);
            TTiffImage loaded;
            loaded.LoadFromTifFileEx(dir.File("big.tif"));
            ASSERT_EQ(loaded.Width(), c.width);
            ASSERT_EQ(loaded.Height(), c.height);
            // The loops stop at the first difference and one check reports it; the 8 x 70000 case
            // alone has 560000 pixels.
            bool same = true;
            for (int y = 0; y < c.height && same; ++y)
                for (int x = 0; x < c.width && same; ++x) same = loaded.Pixel(x, y) == image.Pixel(x, y);
            EXPECT_TRUE(same);
        }
    }
}

}  // namespace
}  // namespace pictavo
