// pictavo-convert without icon options makes a modern icon (every size, 32 bits, the
// picture's own alpha, Lanczos, proportions kept), and refuses the slips that would lose a
// picture.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

namespace fs = std::filesystem;

class PictavoConvertDefaults : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return scratch_.File(name); }

    // The exit status, with nothing but the arguments given; standard error in err.
    int Run(std::vector<std::string> args, std::string* err = nullptr) const {
        const std::string errPath = PathOf(".stderr");
        const int code = test::RunConvert(std::move(args), PathOf(".stdout"), errPath);
        if (err) {
            std::ifstream in(errPath, std::ios::binary);
            err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return code;
    }

    std::string Save(const QImage& image, const std::string& name) const {
        EXPECT_TRUE(image.save(QString::fromStdString(PathOf(name))));
        return PathOf(name);
    }

    test::ScratchDir scratch_;
};

std::uint8_t AlphaAt(const TRgbaImage& image, int x, int y) {
    return image.Pixels[4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x)) + 3];
}

TRgbaImage PixelsOf(const test::IconFileEntry& entry) {
    return entry.Png() ? test::PixelsOfPngEntry(entry) : test::PixelsOfBmpEntry(entry);
}

// A wide picture with alpha: seven 32-bit entries, padded into their squares, its own
// transparency kept; an opaque screenshot, white and black included, stays fully opaque.
TEST_F(PictavoConvertDefaults, ModernIconOfSevenPaddedEntries) {
    QImage wide(80, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) wide.setPixel(x, y, x < 40 ? qRgba(0, 0, 0, 255) : qRgba(255, 0, 0, 0));
    const std::string icon = PathOf("wide.ico");
    ASSERT_EQ(Run({Save(wide, "wide.png"), icon}), 0);
    const auto entries = test::ReadIconEntries(icon);
    const int sides[] = {16, 24, 32, 48, 64, 128, 256};
    ASSERT_EQ(entries.size(), std::size(sides));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(sides[i]);
        EXPECT_EQ(entries[i].bitCount, 32);
        const TRgbaImage pixels = PixelsOf(entries[i]);
        const int side = sides[i];
        ASSERT_EQ(pixels.Width, side);
        ASSERT_EQ(pixels.Height, side);
        EXPECT_EQ(AlphaAt(pixels, side / 2, 0), 0);               // the margin above
        EXPECT_EQ(AlphaAt(pixels, side / 8, side / 2), 255);      // the black half
        EXPECT_EQ(AlphaAt(pixels, 7 * side / 8, side / 2), 0);    // the transparent half
    }

    QImage screenshot(60, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) screenshot.setPixel(x, y, (x / 10 + y / 10) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const std::string opaque = PathOf("screenshot.ico");
    ASSERT_EQ(Run({Save(screenshot, "screenshot.png"), opaque}), 0);
    for (const test::IconFileEntry& entry : test::ReadIconEntries(opaque)) {
        const TRgbaImage pixels = PixelsOf(entry);
        for (std::size_t i = 3; i < pixels.Pixels.size(); i += 4) ASSERT_EQ(pixels.Pixels[i], 255) << entry.width;
    }
}

// The slips that would lose a picture are usage errors, and nothing is replaced: the input
// as its own output (by its name or a link), an existing picture under a .png output
// without --overwrite. With --overwrite the PNG is replaced; an .ico is replaced as ever.
TEST_F(PictavoConvertDefaults, SlipsAreRefusedAndNothingIsReplaced) {
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    const std::string in = Save(picture, "in.png"), other = Save(picture, "other.png");
    const test::FileBytes inBytes = test::ReadFileBytes(in), otherBytes = test::ReadFileBytes(other);
    fs::create_symlink(in, PathOf("link.png"));

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{in, in}, "the input itself"},
        {{in, PathOf("link.png"), "--overwrite"}, "the input itself"},
        {{in, other}, "--overwrite"},
        {{in, other, "--size", "16"}, "--overwrite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::string err;
        EXPECT_EQ(Run(c.args, &err), 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(test::ReadFileBytes(in), inBytes);
        EXPECT_EQ(test::ReadFileBytes(other), otherBytes);
    }

    ASSERT_EQ(Run({in, other, "--size", "16", "--overwrite"}), 0);
    EXPECT_EQ(QImage(QString::fromStdString(other)).size(), QSize(16, 16));
    const std::string icon = PathOf("in.ico");
    ASSERT_EQ(Run({in, icon}), 0);
    ASSERT_EQ(Run({in, icon, "--size", "32"}), 0);
    EXPECT_EQ(test::ReadIconEntries(icon).size(), 1u);
}

// --transparency takes a colour with or without its #.
TEST_F(PictavoConvertDefaults, TransparencyColourWithOrWithoutHash) {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(qRgb(255, 255, 255));
    picture.setPixel(3, 3, qRgb(0, 0, 255));
    const std::string in = Save(picture, "white.png");
    for (const char* colour : {"FFFFFF", "#ffffff"}) {
        SCOPED_TRACE(colour);
        const std::string icon = PathOf("white.ico");
        ASSERT_EQ(Run({in, icon, "--size", "16", "--transparency", colour}), 0);
        const TRgbaImage pixels = PixelsOf(test::ReadIconEntries(icon).at(0));
        EXPECT_EQ(AlphaAt(pixels, 0, 0), 0);
        EXPECT_EQ(AlphaAt(pixels, 3, 3), 255);
    }
    std::string err;
    EXPECT_EQ(Run({in, PathOf("bad.ico"), "--transparency", "#FFFFF"}, &err), 2);
    EXPECT_FALSE(fs::exists(PathOf("bad.ico")));
}

}  // namespace
}  // namespace pictavo
