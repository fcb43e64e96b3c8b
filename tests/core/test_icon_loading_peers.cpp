// Icons and cursors written by other programs (ImageMagick, Pillow, icoutils' icotool),
// made in the test and read entry by entry: each entry's pixels against those the writer
// was given or reads back itself.

#include "core/icon_loading.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>

namespace pictavo {
namespace {

// The shell answers with a non-zero status when the program is not found or the check fails, and
// either way the test is skipped. Output is discarded to keep the test log readable.
bool Installed(const std::string& check) { return std::system((check + " > /dev/null 2>&1").c_str()) == 0; }

// Puts the file's bytes into an otherwise default entry, so a loose PNG goes through the same
// decoder as a PNG inside an icon.
TRgbaImage ReadPng(const std::string& path) {
    test::IconFileEntry png;
    png.data = test::ReadFileBytes(path);
    return test::PixelsOfPngEntry(png);
}

// Alpha everywhere, colours where a pixel shows (writers differ in what they keep under alpha 0).
void ExpectSamePixels(const TRgbaImage& ours, const TRgbaImage& theirs) {
    // These checks end the helper at a mismatch, which keeps the loop from reading past the
    // shorter picture.
    ASSERT_EQ(ours.Width, theirs.Width);
    ASSERT_EQ(ours.Height, theirs.Height);
    ASSERT_EQ(ours.Pixels.size(), theirs.Pixels.size());
    int differing = 0;
    for (std::size_t i = 0; i < ours.Pixels.size(); i += 4) {
        // The peer's alpha decides whether colours count. Where it is 0, different colours pass
        // but a different alpha still fails.
        const bool shows = theirs.Pixels[i + 3] != 0;
        for (std::size_t c = 0; c < 4; ++c)
            if ((c == 3 || shows) && ours.Pixels[i + c] != theirs.Pixels[i + c]) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

// Each test gets a fresh fixture and so its own scratch folder. Sources, the tools' output and the
// decoded references all meet there under short relative names.
class PeerIcons : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return scratch_.File(name); }
    // Runs the command inside the scratch folder; with && it does not run at all if the folder
    // cannot be entered. The method returns void because ASSERT_EQ needs that.
    void Shell(const std::string& command) const {
        ASSERT_EQ(std::system(("cd '" + scratch_.Path().string() + "' && " + command).c_str()), 0) << command;
    }
    // A picture with every kind of alpha.
    std::string Source(const std::string& name, int side) const {
        const TRgbaImage pixels = test::StraightPicture(side, side);
        // The QImage uses the buffer of pixels without copying it, so pixels has to live until
        // save is done. RGBA8888 means straight alpha, matching what StraightPicture provides.
        const QImage image(pixels.Pixels.data(), side, side, 4 * side, QImage::Format_RGBA8888);
        EXPECT_TRUE(image.save(QString::fromStdString(PathOf(name))));
        return PathOf(name);
    }
    test::ScratchDir scratch_;
};

TEST_F(PeerIcons, ImageMagickEntriesMatchItsOwnReading) {
    if (!Installed("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
    Source("src.png", 40);
    Shell("convert src.png -define icon:auto-resize=16,32,256 alpha.ico");  // 32-bit BMP, 256 as PNG
    // Alpha is flattened onto white and the colours are cut to 16, which fit a 4-bit palette; the
    // BitCount check at the end relies on this. Nothing asks for other sizes, so the file has a
    // single entry.
    Shell("convert src.png -background white -alpha remove -colors 16 -type Palette palette.ico");
    for (const char* name : {"alpha.ico", "palette.ico"}) {
        SCOPED_TRACE(name);
        const TIconFile icon = LoadIconFile(PathOf(name));
        for (std::size_t i = 0; i < icon.Entries.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(icon.Entries[i].Sound()) << icon.Entries[i].Decoded.Error;
            const std::string png = "entry" + std::to_string(i) + ".png";
            // ImageMagick picks one picture of a file by the index in brackets, and the quotes
            // keep the shell from reading those as a pattern. PNG32 forces four channels, so even
            // the opaque palette picture comes back with alpha.
            Shell(std::string("convert '") + name + "[" + std::to_string(i) + "]' PNG32:" + png);
            ExpectSamePixels(icon.Entries[i].Decoded.Image, ReadPng(PathOf(png)));
        }
        EXPECT_EQ(icon.Entries.size(), std::string(name) == "alpha.ico" ? 3u : 1u);
    }
    // Entries follow the order given to auto-resize, 16, 32, 256, so index 2 is the one stored as
    // PNG.
    EXPECT_TRUE(LoadIconFile(PathOf("alpha.ico")).Entries[2].Header.Png);
    EXPECT_EQ(LoadIconFile(PathOf("palette.ico")).Entries[0].Header.BitCount, 4);
}

TEST_F(PeerIcons, PillowEntriesMatchItsOwnReading) {
    if (!Installed("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "Pillow is not installed";
    Source("src.png", 48);
    // Pillow scales the 48 px source down to 16 and 32 itself, so those entries cannot be compared
    // with StraightPicture. The script reads each entry back and saves it under format and side,
    // such as bmp32.png, as the reference. Its strings use single quotes because the shell's
    // double quotes surround it.
    Shell("/usr/bin/python3 -c \"\n"
          "from PIL import Image\n"
          "im = Image.open('src.png')\n"
          "im.save('png.ico', sizes=[(16, 16), (32, 32), (48, 48)])\n"
          "im.save('bmp.ico', sizes=[(16, 16), (32, 32), (48, 48)], bitmap_format='bmp')\n"
          "for name in ('png', 'bmp'):\n"
          "    ico = Image.open(name + '.ico')\n"
          "    for side in (16, 32, 48):\n"
          "        ico.ico.getimage((side, side)).convert('RGBA').save('%s%d.png' % (name, side))\n"
          "\"");
    for (const std::string name : {"png", "bmp"}) {
        SCOPED_TRACE(name);
        const TIconFile icon = LoadIconFile(PathOf(name + ".ico"));
        ASSERT_EQ(icon.Entries.size(), 3u);
        for (const TIconFileEntry& entry : icon.Entries) {
            ASSERT_TRUE(entry.Sound()) << entry.Decoded.Error;
            EXPECT_EQ(entry.Header.Png, name == "png");
            SCOPED_TRACE(entry.Decoded.Image.Width);
            // The reference is found by the decoded width, so the order of entries in the file
            // does not matter.
            ExpectSamePixels(entry.Decoded.Image, ReadPng(PathOf(name + std::to_string(entry.Decoded.Image.Width) + ".png")));
        }
    }
}

TEST_F(PeerIcons, IcotoolEntriesAndCursorsHoldThePicturesItWasGiven) {
    if (!Installed("icotool --version")) GTEST_SKIP() << "icotool is not installed";
    Source("a16.png", 16);
    Source("a32.png", 32);
    Source("a48.png", 48);
    // The -r option stores a48.png as it is, which makes 48 the one PNG entry. icotool does not
    // scale, so each entry must equal the picture it was made from.
    Shell("icotool -c -o icon.ico a16.png a32.png -r a48.png");
    Shell("icotool -c --cursor -X 3 -Y 5 -o arrow.cur a16.png a32.png");
    const TIconFile icon = LoadIconFile(PathOf("icon.ico"));
    ASSERT_EQ(icon.Entries.size(), 3u);
    for (const TIconFileEntry& entry : icon.Entries) {
        ASSERT_TRUE(entry.Sound()) << entry.Decoded.Error;
        const int side = entry.Decoded.Image.Width;
        SCOPED_TRACE(side);
        EXPECT_EQ(entry.Header.Png, side == 48);
        ExpectSamePixels(entry.Decoded.Image, test::StraightPicture(side, side));
    }
    const TIconFile cursor = LoadIconFile(PathOf("arrow.cur"));
    EXPECT_TRUE(cursor.Cursor);
    ASSERT_EQ(cursor.Entries.size(), 2u);
    for (const TIconFileEntry& entry : cursor.Entries) {
        // In a cursor's directory the two fields that hold planes and bit count for an icon hold
        // the hotspot. They must therefore return the 3 and 5 passed as -X and -Y.
        EXPECT_EQ(entry.Planes, 3);
        EXPECT_EQ(entry.BitCount, 5);
        ExpectSamePixels(entry.Decoded.Image, test::StraightPicture(entry.Decoded.Image.Width, entry.Decoded.Image.Width));
    }
}

}  // namespace
}  // namespace pictavo
