// pictavo-convert's .icns and .cur outputs, --size windows and the batch formats, read back
// by the tests' own readers and, where installed, by libicns and icoutils.

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pictures/svg_drawing.h"
#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/icns_elements.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// The side of each ICNS element, in the order the file holds them.
constexpr std::pair<const char*, int> kIcnsTypes[] = {
    {"ic04", 16}, {"ic05", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
    {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
};

// The tests share one way of working: a helper writes an input into the scratch folder, Run
// converts it, and the output is read back by its path. Run cleans up its own error file, so a
// test may also judge a refused run by what the folder holds afterwards.
class ConvertContainersTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Exit status with the options given and the modern defaults for the others; the error
    // text in err.
    int Run(std::vector<std::string> args, std::string* err = nullptr) const {
        // The error text is caught in a file inside the scratch folder. It has to be gone again
        // before Run returns, because OptionsThatDoNotFitTheOutputAreRefusedBeforeLoading expects
        // the folder to be empty.
        const std::string errPath = PathOf(".stderr");
        const int code = test::RunConvert(std::move(args), "/dev/null", errPath);
        const test::FileBytes bytes = test::ReadFileBytes(errPath);
        if (err) err->assign(bytes.begin(), bytes.end());
        fs::remove(errPath);
        return code;
    }

    // The QImage only borrows the bytes of pixels, which therefore have to live until save is
    // done; rows are packed, 4 bytes a pixel. A test that needs two pictures at once must give
    // them different names, since the second would replace the first. A failed save is recorded
    // with EXPECT, as ASSERT cannot be used in a function that returns a value, so the path comes
    // back either way.
    std::string AlphaPng(const TRgbaImage& pixels, const std::string& name = "alpha.png") const {
        const QImage image(pixels.Pixels.data(), pixels.Width, pixels.Height, 4 * pixels.Width,
                           QImage::Format_RGBA8888);
        const std::string path = PathOf(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    std::string Drawing() const {
        const std::string path = PathOf("logo.svg");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can hand the path to the converter. The drawing is square,
        // and so fills a square side without margins.
        std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                               "<rect x='4' y='4' width='20' height='30' fill='#c02050' fill-opacity='0.6'/>"
                               "<circle cx='28' cy='22' r='9' fill='blue'/></svg>";
        return path;
    }

    // A .png file is wrapped as the data of an icon entry, so that the reader of PNG entries
    // serves for whole files too; the entry's other fields keep their defaults.
    static TRgbaImage PngPixels(const std::string& path) {
        return test::PixelsOfPngEntry(test::IconFileEntry{.data = test::ReadFileBytes(path)});
    }

    // Members are initialised in the order they are declared: scratch_ must stay above dir_, whose
    // value is taken from it.
    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

// A drawing is rendered at every side of the file, the ARGB and PNG types alike.
TEST_F(ConvertContainersTest, IcnsOfADrawingHoldsItRenderedAtEverySide) {
    const std::string svg = Drawing(), out = PathOf("logo.icns");
    ASSERT_EQ(Run({svg, out}), 0);
    std::shared_ptr<const TScalableDrawing> drawing;
    // The expected pixels come from the same drawing, loaded here directly and rendered at each
    // side, so no reference pictures have to be stored.
    LoadSvgFile(svg, nullptr, &drawing);
    ASSERT_TRUE(drawing);
    const std::vector<test::IcnsElement> elements = test::IcnsElementsOf(test::ReadFileBytes(out));
    // A table of contents comes before the pictures, which makes the count one more than the
    // table's and puts kIcnsTypes[i] at elements[1 + i]. The loop indexes without further checks
    // and relies on this ASSERT.
    ASSERT_EQ(elements.size(), 1 + std::size(kIcnsTypes));
    EXPECT_EQ(elements[0].Type, "TOC ");
    for (std::size_t i = 0; i < std::size(kIcnsTypes); ++i) {
        const auto [type, side] = kIcnsTypes[i];
        SCOPED_TRACE(type);
        EXPECT_EQ(elements[1 + i].Type, type);
        // Two types are not PNG: ic04, the one type of side 16, and ic05. The second has to be
        // named, because its side of 32 is shared with ic11, which is PNG.
        EXPECT_EQ(test::IsPngData(elements[1 + i].Data), side != 16 && std::string(type) != "ic05");
        EXPECT_TRUE(test::PixelsOfIcnsElement(elements[1 + i], side).Pixels == drawing->Render(side, side).Pixels);
    }
}

// A raster picture is scaled to every side, up as well as down, with the chosen scaling: the
// sides an icon also has are the .png output of that side.
TEST_F(ConvertContainersTest, IcnsOfARasterScalesItToEverySide) {
    // The picture is 40 x 30, so stretching it to a square changes its proportions and leaves no
    // margin; both runs need the same fit and scaling for their pixels to agree.
    const std::string in = AlphaPng(test::StraightPicture(40, 30)), out = PathOf("photo.icns");
    ASSERT_EQ(Run({in, out, "--scale", "box", "--fit", "stretch"}), 0);
    const std::vector<test::IcnsElement> elements = test::IcnsElementsOf(test::ReadFileBytes(out));
    ASSERT_EQ(elements.size(), 1 + std::size(kIcnsTypes));
    // Sides 512 and 1024 are left out because --size takes no side above 256, so there is no .png
    // of them to compare with.
    for (const int side : {16, 32, 64, 128, 256}) {
        SCOPED_TRACE(side);
        const std::string png = PathOf("side.png");
        // The same side.png is written in each round, and an existing PNG is replaced only with
        // --overwrite.
        ASSERT_EQ(Run({in, png, "--scale", "box", "--fit", "stretch", "--size", std::to_string(side), "--overwrite"}), 0);
        const TRgbaImage expected = PngPixels(png);
        // The whole table is searched, since a side can belong to two types: 32 to ic05 and ic11,
        // 256 to ic08 and ic13. Both must hold the same pixels.
        for (std::size_t i = 0; i < std::size(kIcnsTypes); ++i) {
            if (kIcnsTypes[i].second != side) continue;
            EXPECT_TRUE(test::PixelsOfIcnsElement(elements[1 + i], side).Pixels == expected.Pixels) << kIcnsTypes[i].first;
        }
    }

    // Box scaling of an opaque picture up to 1024 repeats each pixel: the top-left 25 x 34
    // block is the picture's (0, 0), the next column its (1, 0).
    TRgbaImage opaque = test::StraightPicture(40, 30);
    // Alpha is the last of each pixel's four bytes, so the walk starts at 3 and goes on in fours.
    for (std::size_t i = 3; i < opaque.Pixels.size(); i += 4) opaque.Pixels[i] = 255;
    ASSERT_EQ(Run({AlphaPng(opaque, "opaque.png"), out, "--scale", "box", "--fit", "stretch"}), 0);
    // Element 6 is ic10: the table of contents is element 0, and ic10 stands at index 5 of
    // kIcnsTypes.
    const TRgbaImage largest = test::PixelsOfIcnsElement(test::IcnsElementsOf(test::ReadFileBytes(out))[6], 1024);
    ASSERT_EQ(largest.Width, 1024);
    const auto pixel = [](const TRgbaImage& image, int x, int y) {
        // The offset counts whole rows first, then columns, at 4 bytes a pixel: (24, 33) in a
        // picture 1024 wide is 4 * (33 * 1024 + 24) = 135264.
        const std::size_t at = 4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x));
        return std::vector<std::uint8_t>(image.Pixels.begin() + long(at), image.Pixels.begin() + long(at) + 4);
    };
    EXPECT_EQ(pixel(largest, 0, 0), pixel(opaque, 0, 0));
    // One source pixel covers 1024 / 40 = 25.6 columns and 1024 / 30 = 34.13 rows. Column 24 and
    // row 33 are the last that lie wholly in pixel (0, 0). Column 25 straddles the border and
    // mixes two pixels, so the next check starts at 26, the first column wholly in pixel (1, 0).
    EXPECT_EQ(pixel(largest, 24, 33), pixel(opaque, 0, 0));
    EXPECT_EQ(pixel(largest, 26, 0), pixel(opaque, 1, 0));
    EXPECT_EQ(pixel(largest, 1023, 1023), pixel(opaque, 39, 29));
}

// libicns sees every type of a written file (an icon from a photo of Debian's).
TEST_F(ConvertContainersTest, Icns2pngListsEveryType) {
    // The shell's own lookup tells whether the tool is there; without it the test is skipped and
    // not failed.
    if (std::system("command -v icns2png > /dev/null 2>&1") != 0) GTEST_SKIP() << "icns2png is not installed";
    const std::string in = AlphaPng(test::StraightPicture(300, 200)), out = PathOf("wide.icns"), list = PathOf("list.txt");
    ASSERT_EQ(Run({in, out}), 0);
    ASSERT_EQ(std::system(("icns2png -l '" + out + "' > '" + list + "' 2> /dev/null").c_str()), 0);
    const test::FileBytes bytes = test::ReadFileBytes(list);
    const std::string text(bytes.begin(), bytes.end());
    // The quotes belong to the text searched for, as the listing prints each type between them.
    for (const auto& [type, side] : kIcnsTypes) EXPECT_NE(text.find(std::string("'") + type + "'"), std::string::npos) << type;
    EXPECT_NE(text.find("'ic10' 1024x1024 32-bit icon"), std::string::npos) << text;
}

// The input named in the cases is never written. A message about the option, with status 2,
// therefore shows that the options were judged before the picture was looked for.
TEST_F(ConvertContainersTest, OptionsThatDoNotFitTheOutputAreRefusedBeforeLoading) {
    const std::string missing = PathOf("missing.png");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{missing, PathOf("a.icns"), "--size", "48"}, "an ICNS file holds its own sizes"},
        {{missing, PathOf("a.icns"), "--colors", "256"}, "an ICNS file holds 32-bit pictures"},
        {{missing, PathOf("a.ico"), "--hotspot", "1,1"}, "--hotspot belongs to a cursor"},
        {{missing, PathOf("a.png"), "--size", "windows"}, "a PNG file holds one size"},
        {{missing, PathOf("a.cur"), "--hotspot", "1"}, "--hotspot: must be X,Y"},
        {{missing, PathOf("a.cur"), "--hotspot", "-1,2"}, "--hotspot: must be X,Y"},
        {{missing, PathOf("a.cur"), "--hotspot", "1,2,3"}, "--hotspot: must be X,Y"},
        {{missing, PathOf("a.cur"), "--hotspot", "99999999,2"}, "--hotspot: must be X,Y"},
        {{missing, PathOf("a.icon"), "--size", "16"}, "use .ico, .cur, .icns, .png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string err;
        EXPECT_EQ(Run(c.args, &err), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Neither an output nor a temporary file may be left behind. The check works because the input
    // was never made and Run has removed its error file.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Each entry's hot spot is the picture's pixel scaled into it, as icoutils reads it; the
// entries are those of the icon, as Qt reads the cursor.
TEST_F(ConvertContainersTest, CursorHoldsTheHotSpotScaledIntoEachEntry) {
    const std::string in = AlphaPng(test::StraightPicture(64, 64)), out = PathOf("arrow.cur"), icon = PathOf("arrow.ico");
    ASSERT_EQ(Run({in, out, "--size", "16,32,48,256", "--hotspot", "10,63"}), 0);
    // The icon is made from the same picture and sides but without a hot spot, to serve as the
    // reference for the cursor's images.
    ASSERT_EQ(Run({in, icon, "--size", "16,32,48,256"}), 0);
    const auto cursor = test::ReadIconEntries(out), icons = test::ReadIconEntries(icon);
    ASSERT_EQ(cursor.size(), 4u);
    ASSERT_EQ(icons.size(), 4u);
    // (2 * 10 + 1) * side / 128 and (2 * 63 + 1) * side / 128
    const int expected[][2] = {{2, 15}, {5, 31}, {7, 47}, {42, 254}};
    // A cursor's directory entry keeps the hot spot where an icon's has planes and bit count,
    // hence the field names. The formula scales the pixel's centre and drops the fraction: x = 10
    // at side 48 gives 21 * 48 / 128 = 7.875, so 7. At 256 it gives 42, where the pixel's left
    // edge would give 40.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cursor[i].planes, expected[i][0]);
        EXPECT_EQ(cursor[i].bitCount, expected[i][1]);
        // The hot spot changes the directory alone; the image bytes must match the icon's exactly.
        EXPECT_TRUE(cursor[i].data == icons[i].data);
    }
    // Byte 2 is the low byte of the header's type, 1 for an icon and 2 for a cursor.
    EXPECT_EQ(test::ReadFileBytes(out)[2], 2);

    // Qt reads each image of the cursor as that of the icon.
    QImageReader cursorReader(QString::fromStdString(out), "cur"), iconReader(QString::fromStdString(icon), "ico");
    ASSERT_EQ(cursorReader.imageCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cursorReader.jumpToImage(i));
        ASSERT_TRUE(iconReader.jumpToImage(i));
        const QImage fromCursor = cursorReader.read(), fromIcon = iconReader.read();
        ASSERT_FALSE(fromCursor.isNull()) << cursorReader.errorString().toStdString();
        // The directory stores a side in one byte, so 256 is written as 0 and has to be turned
        // back before comparing.
        EXPECT_EQ(fromCursor.width(), icons[std::size_t(i)].width == 0 ? 256 : icons[std::size_t(i)].width);
        EXPECT_EQ(fromCursor, fromIcon);
    }

    // The skip stands here, after the checks by the tests' own reader and by Qt, so that those run
    // on machines without icotool as well.
    if (std::system("icotool --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "icotool is not installed";
    const std::string list = PathOf("list.txt");
    ASSERT_EQ(std::system(("icotool -l '" + out + "' > '" + list + "'").c_str()), 0);
    const test::FileBytes bytes = test::ReadFileBytes(list);
    const std::string text(bytes.begin(), bytes.end());
    for (const char* line : {"--cursor --index=1 --width=16 --height=16 --bit-depth=32 --palette-size=0 --hotspot-x=2 --hotspot-y=15",
                             "--cursor --index=2 --width=32 --height=32 --bit-depth=32 --palette-size=0 --hotspot-x=5 --hotspot-y=31",
                             "--cursor --index=3 --width=48 --height=48 --bit-depth=32 --palette-size=0 --hotspot-x=7 --hotspot-y=47",
                             "--cursor --index=4 --width=256 --height=256 --bit-depth=32 --palette-size=0 --hotspot-x=42 --hotspot-y=254"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// With a 40 x 20 picture in a side of 32, the drawn part is 32 x 16 and starts at row 8. The
// default hot spot is the corner of the picture, not of the square, and so lands at (0, 8).
TEST_F(ConvertContainersTest, CursorHotSpotDefaultsToTheCornerAndMustLieInThePicture) {
    const std::string in = AlphaPng(test::StraightPicture(40, 20)), out = PathOf("c.cur");
    ASSERT_EQ(Run({in, out, "--size", "32"}), 0);
    const auto entries = test::ReadIconEntries(out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].planes, 0);
    EXPECT_EQ(entries[0].bitCount, 8);  // padded: the picture takes rows 8 to 23

    // A file is put in the output's place so that the end of the test can tell whether a refused
    // run touched it.
    std::ofstream(out) << "the old cursor";
    // These are the first values past the edge on each axis, the last pixel being (39, 19). The
    // limit depends on the picture's size, yet breaking it is still a usage error, with status 2.
    for (const char* spot : {"40,0", "0,20"}) {
        std::string err;
        EXPECT_EQ(Run({in, out, "--size", "32", "--hotspot", spot}, &err), 2);
        EXPECT_NE(err.find("the hot spot " + std::string(spot) + " lies outside"), std::string::npos) << err;
        EXPECT_NE(err.find("40 x 20 pixels"), std::string::npos) << err;
    }
    const test::FileBytes kept = test::ReadFileBytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old cursor");
}

// The sides Windows shows, largest first: 32-bit BMP entries, PNG at 256 unless --png says
// otherwise; for cursors as for icons.
TEST_F(ConvertContainersTest, WindowsSizesKeepTheirOrderAndFormats) {
    const std::string in = AlphaPng(test::StraightPicture(100, 100));
    const int sides[] = {256, 96, 72, 64, 60, 48, 40, 36, 32, 30, 24, 20, 16};
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool pngAt256;
        int bits;
    };
    const Case cases[] = {
        {"w.ico", {}, true, 32},
        {"w.cur", {"--hotspot", "50,50"}, true, 32},
        {"never.ico", {"--png", "never"}, false, 32},
        {"w256.ico", {"--colors", "256"}, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{in, PathOf(c.name), "--size", "windows"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args), 0);
        const auto entries = test::ReadIconEntries(PathOf(c.name));
        ASSERT_EQ(entries.size(), std::size(sides));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(sides[i]);
            // The directory's width is one byte: 256 & 0xFF is 0, and the smaller sides stay as
            // they are.
            EXPECT_EQ(entries[i].width, sides[i] & 0xFF);
            EXPECT_EQ(entries[i].Png(), c.pngAt256 && sides[i] == 256);
            // The bit count is read from the image's own header, because in a cursor's directory
            // that field holds the hot spot's y. It takes bytes 14 and 15, so the data must have
            // at least 16.
            if (!entries[i].Png() && entries[i].data.size() >= 16) {
                EXPECT_EQ(test::Le16(entries[i].data, 14), c.bits);  // the BMP header's bit count
            }
        }
    }
}

class ConvertContainersBatchTest : public ConvertContainersTest {
protected:
    // Each input has its own name, which is needed twice: the files share one folder, and the
    // batch names its outputs after them.
    std::vector<std::string> Pictures() const {
        return {AlphaPng(test::StraightPicture(40, 30), "one.png"), AlphaPng(test::StraightPicture(20, 50), "two.png"),
                Drawing()};
    }
};

TEST_F(ConvertContainersBatchTest, WritesEveryFormat) {
    const std::vector<std::string> inputs = Pictures();
    struct Case {
        const char* format;
        std::vector<std::string> options;
        // This is a std::string because the icon and cursor signatures begin with zero bytes; they
        // are built with an explicit length of 4, where a plain literal would end at the first
        // zero.
        std::string magic;
    };
    const Case cases[] = {
        {"icns", {}, "icns"},
        {"cur", {"--hotspot", "3,4", "--size", "16,32"}, std::string("\0\0\2\0", 4)},
        {"ico", {"--size", "windows"}, std::string("\0\0\1\0", 4)},
        {"png", {"--size", "48"}, "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Each format writes to its own folder, which the test does not create: the converter has
        // to.
        const std::string folder = PathOf(std::string("out-") + c.format);
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"--output-dir", folder, "--format", c.format});
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        ASSERT_EQ(Run(args, &err), 0) << err;
        for (const char* name : {"one", "two", "logo"}) {
            const test::FileBytes file = test::ReadFileBytes(folder + "/" + name + "." + c.format);
            ASSERT_GE(file.size(), 4u) << name;
            EXPECT_EQ(std::string(file.begin(), file.begin() + 4), c.magic) << name;
        }
    }
    EXPECT_EQ(PngPixels(PathOf("out-png/two.png")).Width, 48);
    // Padded: 20 x 50 is 13 x 32 from column 9, so x = 9 + 7 * 13 / 40.
    EXPECT_EQ(test::ReadIconEntries(PathOf("out-cur/two.cur"))[1].planes, 11);
}

// What no output of the batch could hold is refused before any folder or file is made.
TEST_F(ConvertContainersBatchTest, RefusesOptionsTheFormatCannotHoldBeforeStarting) {
    // The inputs are real pictures, so nothing but the options can be the cause of a refusal.
    const std::vector<std::string> inputs = Pictures();
    const std::vector<std::vector<std::string>> cases = {
        {"--format", "png", "--size", "16,32"},
        {"--format", "png", "--size", "all"},
        {"--format", "icns", "--size", "32"},
        {"--format", "ico", "--hotspot", "1,1"},
        {"--format", "gif"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"--output-dir", PathOf("out")});
        args.insert(args.end(), options.begin(), options.end());
        std::string err;
        EXPECT_EQ(Run(args, &err), 2);
        EXPECT_FALSE(err.empty());
        // The output folder itself must not exist, which shows that the refusal came before the
        // batch began its work.
        EXPECT_FALSE(fs::exists(PathOf("out")));
    }
}

// A failed write leaves the old file as it was.
TEST_F(ConvertContainersTest, FailedIcnsWriteKeepsTheOldFile) {
    const std::string in = AlphaPng(test::StraightPicture(40, 30)), out = PathOf("keep.icns");
    std::ofstream(out) << "the old icon";
    int code;
    {
        // The inner block ends the limit's life before the results are checked and the file is
        // read back; code is declared outside it to survive. Status 3 stands for a failed write,
        // apart from 1 for an unreadable picture and 2 for a usage error.
        test::FileSizeLimit limit(100000);
        code = Run({in, out});
    }
    EXPECT_EQ(code, 3);
    const test::FileBytes kept = test::ReadFileBytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old icon");
}

}  // namespace
}  // namespace pictavo
