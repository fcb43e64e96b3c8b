// pictavo-convert's icon options beyond one image: --colors 32, --size all and lists,
// --scale and --png; the files are read back entry by entry, by Qt and, where installed,
// by icoutils' icotool.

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
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

namespace pictavo {
namespace {

namespace fs = std::filesystem;

class ConvertIconsTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Exit status; the error text in err.
    int Run(std::vector<std::string> args, std::string* err = nullptr) const {
        const std::string outPath = PathOf(".stdout"), errPath = PathOf(".stderr");
        const int code = test::RunConvert(test::WithWindowChoices(std::move(args)), outPath, errPath);
        if (err) {
            const test::FileBytes bytes = test::ReadFileBytes(errPath);
            err->assign(bytes.begin(), bytes.end());
        }
        fs::remove(outPath);
        fs::remove(errPath);
        return code;
    }

    // A PNG with alpha: straight colours and every kind of alpha.
    std::string AlphaPng(const TRgbaImage& pixels) const {
        const QImage image(pixels.Pixels.data(), pixels.Width, pixels.Height, 4 * pixels.Width,
                           QImage::Format_RGBA8888);
        const std::string path = PathOf("alpha.png");
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    // An opaque picture: white (also bottom-left) with a red block.
    std::string OpaquePicture() const {
        QImage image(60, 45, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 0; y < 20; ++y)
            for (int x = 10; x < 50; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
        const std::string path = PathOf("opaque.bmp");
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

TEST_F(ConvertIconsTest, BadValuesAreUsageErrorsNamingTheOption) {
    const std::string in = OpaquePicture(), out = PathOf("out.ico");
    const std::vector<std::vector<std::string>> cases = {
        {"--colors", "8"},      {"--size", "0,16"},    {"--size", "16,257"}, {"--size", "16,,32"},
        {"--size", "16,32,16"}, {"--size", "all,16"},  {"--size", "-16,32"}, {"--size", "16,032x"}, {"--size", "257"}, {"--size", "x"},
        {"--scale", "cubic"},   {"--scale", "Box"},    {"--png", "maybe"},   {"--png", ""},
        {"--light", "gamma"},   {"--palette", "web"},  {"--dither", "ordered"},
    };
    for (const auto& option : cases) {
        SCOPED_TRACE(testing::PrintToString(option));
        std::vector<std::string> args{in, out};
        args.insert(args.end(), option.begin(), option.end());
        std::string err;
        EXPECT_EQ(Run(args, &err), 2);
        EXPECT_NE(err.find(option[0]), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_FALSE(fs::exists(out));

    std::string help;
    const std::string outPath = PathOf("help.txt");
    ASSERT_EQ(test::RunConvert({"--help"}, outPath, PathOf("help.err")), 0);
    const test::FileBytes bytes = test::ReadFileBytes(outPath);
    help.assign(bytes.begin(), bytes.end());
    for (const char* text : {"--colors", "32", "--size", "all", "N[,N...]", "--scale", "nearest", "box", "lanczos",
                             "--png", "auto", "never", "always", "--light", "linear", "srgb", "--palette", "adaptive",
                             "fixed", "--dither", "none", "diffusion"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// --size all --colors 32: seven entries, 256 as PNG by default, BMP with --png never, every
// entry PNG with --png always; each entry equals the one-size icon of its side.
TEST_F(ConvertIconsTest, AllSizesThirtyTwoBitsAndPngChoice) {
    const std::string in = OpaquePicture();
    const std::vector<int> sides = {16, 24, 32, 48, 64, 128, 256};
    for (const char* png : {"auto", "never", "always"}) {
        SCOPED_TRACE(png);
        const std::string out = PathOf("all.ico");
        ASSERT_EQ(Run({in, out, "--size", "all", "--colors", "32", "--png", png, "--scale", "lanczos"}), 0);
        const auto entries = test::ReadIconEntries(out);
        ASSERT_EQ(entries.size(), sides.size());
        for (std::size_t i = 0; i < sides.size(); ++i) {
            SCOPED_TRACE(sides[i]);
            EXPECT_EQ(entries[i].width, sides[i] % 256);
            EXPECT_EQ(entries[i].height, sides[i] % 256);
            EXPECT_EQ(entries[i].planes, 1);
            EXPECT_EQ(entries[i].bitCount, 32);
            const bool expectPng = std::string(png) == "always" || (std::string(png) == "auto" && sides[i] == 256);
            EXPECT_EQ(entries[i].Png(), expectPng);
            const std::string one = PathOf("one.ico");
            ASSERT_EQ(Run({in, one, "--size", std::to_string(sides[i]), "--colors", "32", "--png", png, "--scale",
                           "lanczos"}),
                      0);
            const auto single = test::ReadIconEntries(one);
            ASSERT_EQ(single.size(), 1u);
            EXPECT_EQ(single[0].data, entries[i].data);
        }
        QImageReader reader(QString::fromStdString(out), "ico");
        EXPECT_EQ(reader.imageCount(), 7);
    }
}

// The pixels of an icon's only entry as Qt reads them.
QImage ReadIcon(const std::string& path) {
    return QImageReader(QString::fromStdString(path), "ico").read().convertToFormat(QImage::Format_ARGB32);
}

// --palette adaptive gives each 16- and 256-colour entry its own colours: a picture of 200
// colours comes back exactly, where the fixed table changes it; --dither diffusion mixes
// the entries of a gradient.
TEST_F(ConvertIconsTest, AdaptivePaletteAndDither) {
    QImage colours(20, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) colours.setPixel(x, y, qRgb(x * 13, y * 27, (x * 7 + y * 11) % 256));
    const std::string in = PathOf("colours.png"), out = PathOf("colours.ico");
    ASSERT_TRUE(colours.save(QString::fromStdString(in)));
    const auto differing = [&](const QImage& read) {
        int count = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) count += read.pixel(x, y) != colours.pixel(x, y);
        return count;
    };
    ASSERT_EQ(Run({in, out, "--palette", "adaptive", "--transparency", "off"}), 0);
    EXPECT_EQ(test::ReadIconEntries(out).at(0).bitCount, 8);
    EXPECT_EQ(differing(ReadIcon(out)), 0);
    ASSERT_EQ(Run({in, out, "--palette", "fixed", "--transparency", "off"}), 0);
    EXPECT_GT(differing(ReadIcon(out)), 100);

    // A grey ramp at 16 colours: flat bands without dithering, mixed rows with it.
    QImage ramp(64, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) ramp.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    const std::string rampIn = PathOf("ramp.png");
    ASSERT_TRUE(ramp.save(QString::fromStdString(rampIn)));
    for (const char* dither : {"none", "diffusion"}) {
        SCOPED_TRACE(dither);
        ASSERT_EQ(Run({rampIn, out, "--colors", "16", "--palette", "adaptive", "--dither", dither, "--transparency",
                       "off"}),
                  0);
        const QImage read = ReadIcon(out);
        int columnsMixed = 0;
        for (int x = 0; x < 64; ++x) {
            bool mixed = false;
            for (int y = 1; y < 8; ++y) mixed |= read.pixel(x, y) != read.pixel(x, 0);
            columnsMixed += mixed;
        }
        if (std::string(dither) == "none") EXPECT_EQ(columnsMixed, 0);
        else EXPECT_GT(columnsMixed, 16);
    }
}

// --light srgb reaches the icon and the PNG output alike: black and white stripes average to
// the middle of the stored values, far darker than the average of light.
TEST_F(ConvertIconsTest, LightOfIconsAndPngOutputs) {
    QImage stripes(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const std::string in = PathOf("stripes.png"), icon = PathOf("stripes.ico"), png = PathOf("stripes16.png");
    ASSERT_TRUE(stripes.save(QString::fromStdString(in)));
    for (const char* scale : {"box", "lanczos"})
        for (const auto& [light, grey] : {std::pair{"srgb", 128}, std::pair{"linear", 188}}) {
            SCOPED_TRACE(std::string(scale) + " " + light);
            ASSERT_EQ(Run({in, icon, "--size", "16", "--colors", "24", "--scale", scale, "--light", light,
                           "--transparency", "off"}),
                      0);
            EXPECT_NEAR(qRed(ReadIcon(icon).pixel(8, 8)), grey, 2);
            ASSERT_EQ(Run({in, png, "--size", "16", "--scale", scale, "--light", light, "--transparency", "off",
                           "--overwrite"}),
                      0);
            EXPECT_NEAR(qRed(QImage(QString::fromStdString(png)).pixel(8, 8)), grey, 2);
        }
}

// A list gives one entry per side in its order; a 24-bit entry equals the 24-bit one-image
// icon of that side, which has today's form.
TEST_F(ConvertIconsTest, SideListEntriesEqualOneImageIcons) {
    const std::string in = OpaquePicture(), out = PathOf("list.ico");
    ASSERT_EQ(Run({in, out, "--size", "48,7,256", "--colors", "24", "--scale", "box", "--png", "always"}), 0);
    const auto entries = test::ReadIconEntries(out);
    ASSERT_EQ(entries.size(), 3u);
    const int sides[] = {48, 7, 256};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sides[i]);
        EXPECT_FALSE(entries[std::size_t(i)].Png());  // --png concerns 32-bit entries only
        EXPECT_EQ(entries[std::size_t(i)].bitCount, 24);
        const std::string one = PathOf("one.ico");
        ASSERT_EQ(Run({in, one, "--size", std::to_string(sides[i]), "--colors", "24", "--scale", "box"}), 0);
        EXPECT_EQ(test::ReadIconEntries(one).at(0).data, entries[std::size_t(i)].data);
    }
    // Nearest keeps today's bytes whatever the list's neighbours.
    ASSERT_EQ(Run({in, out, "--size", "32,16", "--colors", "16"}), 0);
    const std::string today = PathOf("today.ico");
    ASSERT_EQ(Run({in, today, "--size", "16", "--colors", "16"}), 0);
    EXPECT_EQ(test::ReadIconEntries(out).at(1).data, test::ReadIconEntries(today).at(0).data);
}

// An alpha PNG comes back exactly; an opaque picture gets the colour key of --transparency.
TEST_F(ConvertIconsTest, AlphaRoundTripAndColourKey) {
    const TRgbaImage straight = test::StraightPicture(33, 20);
    const std::string png = AlphaPng(straight), out = PathOf("alpha.ico");
    for (const char* transparency : {"off", "auto", "00ff00"}) {
        SCOPED_TRACE(transparency);
        ASSERT_EQ(Run({png, out, "--colors", "32", "--transparency", transparency}), 0);
        const auto entries = test::ReadIconEntries(out);
        ASSERT_EQ(entries.size(), 1u);
        std::vector<bool> mask;
        const TRgbaImage read = test::PixelsOfBmpEntry(entries[0], &mask);
        EXPECT_EQ(read.Width, 33);
        EXPECT_TRUE(read.Pixels == straight.Pixels);
        for (std::size_t i = 0; i < mask.size(); ++i) ASSERT_EQ(mask[i], straight.Pixels[4 * i + 3] == 0) << i;
    }

    const std::string opaque = OpaquePicture();
    struct Case {
        const char* transparency;
        bool whiteClear, redClear;
    };
    for (const Case& c : {Case{"off", false, false}, Case{"auto", true, false}, Case{"FF0000", false, true}}) {
        SCOPED_TRACE(c.transparency);
        ASSERT_EQ(Run({opaque, out, "--colors", "32", "--size", "original", "--transparency", c.transparency}), 0);
        const TRgbaImage read = test::PixelsOfBmpEntry(test::ReadIconEntries(out).at(0));
        ASSERT_EQ(read.Width, 60);
        auto alphaAt = [&read](int x, int y) { return read.Pixels[4 * (std::size_t(y) * 60 + std::size_t(x)) + 3]; };
        EXPECT_EQ(alphaAt(0, 44), c.whiteClear ? 0 : 255);   // white
        EXPECT_EQ(alphaAt(59, 0), c.whiteClear ? 0 : 255);   // white
        EXPECT_EQ(alphaAt(20, 10), c.redClear ? 0 : 255);    // red
        EXPECT_EQ(read.Pixels[4 * (10 * 60 + 20)], 255);      // its colour is kept
    }
}

// An SVG is drawn afresh at every side: each entry holds the drawing rendered at that side.
TEST_F(ConvertIconsTest, SvgEntriesAreRenderedAtTheirSide) {
    const std::string svg = PathOf("drawing.svg"), out = PathOf("drawing.ico");
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='60'>"
                          "<rect width='50' height='60' fill='#ff0000'/>"
                          "<circle cx='75' cy='30' r='20' fill='#0000ff' fill-opacity='0.5'/></svg>";
    ASSERT_EQ(Run({svg, out, "--size", "original,16,48", "--colors", "32", "--scale", "box"}), 2);  // no 'original' in a list
    ASSERT_EQ(Run({svg, out, "--size", "16,48", "--colors", "32", "--scale", "box"}), 0);
    std::shared_ptr<const TScalableDrawing> drawing;
    LoadSvgFile(svg, nullptr, &drawing);
    ASSERT_TRUE(drawing);
    const auto entries = test::ReadIconEntries(out);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(test::PixelsOfBmpEntry(entries[0]).Pixels == drawing->Render(16, 16).Pixels);
    EXPECT_TRUE(test::PixelsOfBmpEntry(entries[1]).Pixels == drawing->Render(48, 48).Pixels);
}

// A failed write leaves the old file as it was: nothing of a many-size icon is written.
TEST_F(ConvertIconsTest, FailedWriteKeepsTheOldFile) {
    const std::string in = OpaquePicture(), out = PathOf("keep.ico");
    std::ofstream(out) << "the old icon";
    int code;
    {
        test::FileSizeLimit limit(20000);
        code = Run({in, out, "--size", "all", "--colors", "32", "--png", "never"});
    }
    EXPECT_EQ(code, 3);
    const test::FileBytes kept = test::ReadFileBytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old icon");
}

// icoutils, an independent reader, sees the same entries.
TEST_F(ConvertIconsTest, IcotoolListsTheEntries) {
    if (std::system("icotool --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "icotool is not installed";
    const std::string in = OpaquePicture(), out = PathOf("tool.ico"), list = PathOf("list.txt");
    ASSERT_EQ(Run({in, out, "--size", "16,256", "--colors", "32"}), 0);
    ASSERT_EQ(std::system(("icotool -l '" + out + "' > '" + list + "'").c_str()), 0);
    const test::FileBytes bytes = test::ReadFileBytes(list);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("--width=16 --height=16 --bit-depth=32"), std::string::npos) << text;
    EXPECT_NE(text.find("--width=256 --height=256 --bit-depth=32"), std::string::npos) << text;
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && icotool -x '" + out + "' > /dev/null 2>&1").c_str()), 0);
    const QImage small(QString::fromStdString(PathOf("tool_1_16x16x32.png")));
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.pixelColor(8, 2).rgba(), qRgb(255, 0, 0));
}

// A .png output is the 32-bit entry of its one side: the bytes a PNG-compressed entry of
// that side holds, and at the picture's own size its straight pixels exactly.
TEST_F(ConvertIconsTest, PngOutputIsTheThirtyTwoBitEntryOfItsSide) {
    const TRgbaImage pixels = test::StraightPicture(40, 30);
    const std::string in = AlphaPng(pixels), out = PathOf("out.png"), icon = PathOf("entry.ico");
    for (const char* size : {"original", "48", "16"}) {
        SCOPED_TRACE(size);
        // Each round replaces the PNG of the one before.
        ASSERT_EQ(Run({in, out, "--size", size, "--scale", "lanczos", "--overwrite"}), 0);
        ASSERT_EQ(Run({in, icon, "--size", size, "--scale", "lanczos", "--colors", "32", "--png", "always"}), 0);
        const auto entries = test::ReadIconEntries(icon);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(test::ReadFileBytes(out), test::FileBytes(entries[0].data.begin(), entries[0].data.end()));
    }
    ASSERT_EQ(Run({in, out, "--overwrite"}), 0);
    test::IconFileEntry written;
    const test::FileBytes bytes = test::ReadFileBytes(out);
    written.data.assign(bytes.begin(), bytes.end());
    const TRgbaImage read = test::PixelsOfPngEntry(written);
    EXPECT_EQ(read.Width, 40);
    EXPECT_EQ(read.Height, 30);
    EXPECT_EQ(read.Pixels, pixels.Pixels);
}

// A picture without alpha: the transparency choice is the colour key of the PNG's alpha.
// A PNG holds one picture, so --size all or a list is refused before anything is written.
TEST_F(ConvertIconsTest, PngOutputColourKeyAndOneSize) {
    const std::string in = OpaquePicture(), out = PathOf("keyed.png");
    for (const char* transparency : {"auto", "off"}) {
        SCOPED_TRACE(transparency);
        ASSERT_EQ(Run({in, out, "--transparency", transparency, "--overwrite"}), 0);
        const QImage image = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(60, 45));
        const int whiteAlpha = std::string(transparency) == "auto" ? 0 : 255;
        EXPECT_EQ(qAlpha(image.pixel(0, 44)), whiteAlpha);
        EXPECT_EQ(qAlpha(image.pixel(55, 30)), whiteAlpha);
        EXPECT_EQ(image.pixel(20, 10), qRgba(255, 0, 0, 255));
    }
    fs::remove(out);
    for (const char* size : {"all", "16,32"}) {
        SCOPED_TRACE(size);
        std::string err;
        EXPECT_EQ(Run({in, out, "--size", size}, &err), 2);
        EXPECT_NE(err.find("one size"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace pictavo
