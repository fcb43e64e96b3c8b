// The .icns writer: its layout, the run-length coding of the small ARGB types, and the
// pixels of every type as libicns's icns2png and Pillow read them back.
#include "icons/icns_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icns_elements.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pictures of every side, each with pixels of its own.
std::vector<TRgbaImage> EverySide() {
    std::vector<TRgbaImage> pictures;
    for (const int side : kIcnsSides) {
        TRgbaImage picture = test::StraightPicture(side, side);
        // XORs blue with side / 16, which is 1 for side 16 and 64 for side 1024, so pictures of
        // different sides differ even where the pattern agrees. Alpha stays as drawn.
        for (std::size_t i = 0; i < picture.Pixels.size(); i += 4) picture.Pixels[i + 2] ^= std::uint8_t(side / 16);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// Returns a reference into the given vector, which has to outlive it. A missing side throws, which
// gtest reports as a failed test, instead of handing back a wrong picture.
const TRgbaImage& PictureOfSide(const std::vector<TRgbaImage>& pictures, int side) {
    for (const TRgbaImage& picture : pictures)
        if (picture.Width == side) return picture;
    throw std::runtime_error("no picture of side " + std::to_string(side));
}

using test::IcnsElement;
using test::IcnsElementsOf;

TRgbaImage PixelsOfPng(const Bytes& png) { return test::PixelsOfPngEntry(test::IconFileEntry{.data = png}); }

// What the writer has to produce for one element type: its four-letter code, the side in pixels,
// and whether the data is PNG or run-length ARGB.
struct TypeOfElement {
    const char* Type;
    int Side;
    bool Png;
};
// In the order the elements stand in the file. Ten types draw on seven sides: 256 serves both ic08
// and ic13, and 32 is stored as ARGB in ic05 and as PNG in ic11.
constexpr TypeOfElement kTypes[] = {
    {"ic04", 16, false}, {"ic05", 32, false}, {"ic07", 128, true}, {"ic08", 256, true},  {"ic09", 512, true},
    {"ic10", 1024, true}, {"ic11", 32, true},  {"ic12", 64, true},   {"ic13", 256, true}, {"ic14", 512, true},
};

TEST(IcnsFile, HoldsEveryTypeWithItsPictureAndATableOfContents) {
    const std::vector<TRgbaImage> pictures = EverySide();
    const Bytes file = EncodeIcnsFile(pictures);
    ASSERT_FALSE(file.empty());
    const std::vector<IcnsElement> elements = IcnsElementsOf(file);
    ASSERT_EQ(elements.size(), 1 + std::size(kTypes));

    ASSERT_EQ(elements[0].Type, "TOC ");
    // Each entry takes 8 bytes: the type, then the element's length in big-endian order.
    ASSERT_EQ(elements[0].Data.size(), 8 * std::size(kTypes));
    for (std::size_t i = 0; i < std::size(kTypes); ++i) {
        const IcnsElement& element = elements[1 + i];
        SCOPED_TRACE(element.Type);
        EXPECT_EQ(element.Type, kTypes[i].Type);
        EXPECT_EQ(std::string(elements[0].Data.begin() + 8 * i, elements[0].Data.begin() + 8 * i + 4), element.Type);
        // The listed length covers the element's own 8-byte header as well as its data.
        EXPECT_EQ(test::Be32(elements[0].Data, 8 * i + 4), 8 + element.Data.size());
        const TRgbaImage& expected = PictureOfSide(pictures, kTypes[i].Side);
        EXPECT_EQ(test::IsPngData(element.Data), kTypes[i].Png);
        const TRgbaImage read = test::PixelsOfIcnsElement(element, kTypes[i].Side);
        EXPECT_EQ(read.Width, kTypes[i].Side);
        EXPECT_EQ(read.Height, kTypes[i].Side);
        EXPECT_TRUE(read.Pixels == expected.Pixels);
    }
}

// Each plane of a 16-pixel picture coded by hand: runs of three and more, up to 130, become
// a count and one byte; shorter ones (also pairs) stay among literal bytes, up to 128.
TEST(IcnsFile, CodesEachArgbPlaneInRuns) {
    std::vector<TRgbaImage> pictures = EverySide();
    // The first picture is the 16-pixel one, so it has exactly the 256 pixels that the loop fills,
    // and it ends up in ic04.
    TRgbaImage& small = pictures[0];
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* p = small.Pixels.data() + 4 * i;
        p[3] = i < 131 ? 255 : 0;                                    // alpha: 131 then 125
        p[0] = i == 0 ? 10 : i == 1 ? 20 : i < 5 ? 30 : 0;          // red: two literals, 3, 251
        p[1] = std::uint8_t(i % 2);                                  // green: no runs at all
        p[2] = std::uint8_t(i / 2);                                  // blue: pairs only
    }
    Bytes expected = {'A', 'R', 'G', 'B'};
    const auto append = [&expected](std::initializer_list<std::uint8_t> bytes) { expected.insert(expected.end(), bytes); };
    // Alpha is the first plane, though pixels hold it last. A count byte of 128 or more means that
    // number less 125 copies: FF covers 130 of the 131 opaque pixels, 00 introduces the single one
    // left, and FA gives the 125 zeros.
    append({0xFF, 255, 0x00, 255, 0xFA, 0});
    // 01 introduces two literals and 80 stands for three copies of 30; the 251 zeros split into
    // runs of 130 (FF) and 121 (F6).
    append({0x01, 10, 20, 0x80, 30, 0xFF, 0, 0xF6, 0});
    // With no runs, the 256 bytes need two blocks, as 7F announces 128 literals, the most one
    // block can hold.
    for (int half = 0; half < 2; ++half) {
        expected.push_back(0x7F);
        for (int i = 0; i < 128; ++i) expected.push_back(std::uint8_t(i % 2));
    }
    for (int half = 0; half < 2; ++half) {
        expected.push_back(0x7F);
        for (int i = 0; i < 128; ++i) expected.push_back(std::uint8_t((128 * half + i) / 2));
    }
    const std::vector<IcnsElement> elements = IcnsElementsOf(EncodeIcnsFile(pictures));
    ASSERT_GT(elements.size(), 1u);
    EXPECT_EQ(elements[1].Type, "ic04");
    EXPECT_EQ(elements[1].Data, expected);
}

TEST(IcnsFile, RefusesMissingOrMisfitPictures) {
    const std::vector<TRgbaImage> pictures = EverySide();
    std::vector<TRgbaImage> tooFew(pictures.begin(), pictures.end() - 1);
    std::vector<TRgbaImage> wrongSide = pictures;
    wrongSide[2] = test::StraightPicture(48, 48);
    std::vector<TRgbaImage> notSquare = pictures;
    notSquare[1] = test::StraightPicture(32, 16);
    std::vector<TRgbaImage> shortPixels = pictures;
    // Width and height still claim the full side, so only a comparison with the size of the buffer
    // can reveal this one.
    shortPixels[3].Pixels.resize(100);
    std::vector<TRgbaImage> swapped = pictures;
    // Both pictures are sound by themselves; only their places in the list are wrong.
    std::swap(swapped[0], swapped[1]);
    for (const auto& [name, set] : std::map<std::string, std::vector<TRgbaImage>>{
             {"too few", tooFew}, {"wrong side", wrongSide}, {"not square", notSquare},
             {"short pixels", shortPixels}, {"out of order", swapped}, {"none", {}}})
        EXPECT_TRUE(EncodeIcnsFile(set).empty()) << name;
}

// Independent readers of the written file, run on it in a scratch folder.
class IcnsReaders : public ::testing::Test {
protected:
    void SetUp() override {
        pictures_ = EverySide();
        const Bytes file = EncodeIcnsFile(pictures_);
        ASSERT_FALSE(file.empty());
        test::WriteFileBytes(path_, file);
    }
    // Runs a shell command and returns what it printed, errors included. A non-zero status is
    // recorded as a failure but does not stop the test, so the output is still there for messages.
    // Each call overwrites output.txt.
    std::string Run(const std::string& command) {
        const std::string output = scratch_.File("output.txt");
        EXPECT_EQ(std::system((command + " > '" + output + "' 2>&1").c_str()), 0) << command;
        const Bytes text = test::ReadFileBytes(output);
        return std::string(text.begin(), text.end());
    }
    // Has to stay above path_, whose initialiser uses it: members are initialised in the order of
    // their declaration.
    test::ScratchDir scratch_;
    const std::string path_ = scratch_.File("every.icns");
    std::vector<TRgbaImage> pictures_;
};

// libicns lists every type and extracts each picture it knows with its own pixels: of these
// types, release 0.8.1 decodes ic08, ic09 and ic10.
TEST_F(IcnsReaders, Icns2pngListsAndExtractsEveryType) {
    if (std::system("command -v icns2png > /dev/null 2>&1") != 0) GTEST_SKIP() << "icns2png is not installed";
    const std::string list = Run("icns2png -l '" + path_ + "'");
    for (const TypeOfElement& type : kTypes) EXPECT_NE(list.find(std::string("'") + type.Type + "'"), std::string::npos) << type.Type << "\n" << list;
    // The cd holds only for the shell that Run starts, so the pictures land in the scratch folder
    // and the test's own working folder is unchanged.
    Run("cd '" + scratch_.Path().string() + "' && icns2png -x '" + path_ + "'");
    for (const int side : {256, 512, 1024}) {
        SCOPED_TRACE(side);
        const std::string name = scratch_.File("every_" + std::to_string(side) + "x" + std::to_string(side) + "x32.png");
        const TRgbaImage read = PixelsOfPng(test::ReadFileBytes(name));
        EXPECT_TRUE(read.Pixels == PictureOfSide(pictures_, side).Pixels);
    }
}

// Pillow offers every PNG type's size with its scale and gives its pixels (it leaves the
// ARGB types out).
TEST_F(IcnsReaders, PillowReadsEverySizeWithItsPixels) {
    if (std::system("/usr/bin/python3 -c 'import PIL' > /dev/null 2>&1") != 0) GTEST_SKIP() << "Pillow is not installed";
    const std::string script = scratch_.File("read.py");
    // The temporary stream is closed at the end of this statement, so the script is fully written
    // before python3 opens it.
    std::ofstream(script) << R"(import sys
from PIL import Image
path, folder = sys.argv[1], sys.argv[2]
with Image.open(path) as image:
    for (width, height, scale) in sorted(image.info["sizes"]):
        image.size = (width, height, scale)
        image.load()
        picture = image.convert("RGBA")
        picture.save("%s/pillow_%d.png" % (folder, picture.size[0]))
        print("%dx%d@%d %dx%d" % (width, height, scale, picture.size[0], picture.size[1]))
)";
    const std::string sizes = Run("/usr/bin/python3 '" + script + "' '" + path_ + "' '" + scratch_.Path().string() + "'");
    for (const char* size : {"16x16@2 32x32", "32x32@2 64x64", "128x128@1 128x128", "128x128@2 256x256",
                             "256x256@1 256x256", "256x256@2 512x512", "512x512@1 512x512", "512x512@2 1024x1024"})
        EXPECT_NE(sizes.find(size), std::string::npos) << size << "\n" << sizes;
    // The files are named by pixel width, so 128x128@2 and 256x256@1 both write pillow_256.png,
    // and the sorted order leaves the second in place. Side 16 is absent because only the ARGB
    // type ic04 has it.
    for (const int side : {32, 64, 128, 256, 512, 1024}) {
        SCOPED_TRACE(side);
        const TRgbaImage read = PixelsOfPng(test::ReadFileBytes(scratch_.File("pillow_" + std::to_string(side) + ".png")));
        EXPECT_TRUE(read.Pixels == PictureOfSide(pictures_, side).Pixels);
    }
}

}  // namespace
}  // namespace pictavo
