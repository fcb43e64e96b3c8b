// pictavo-convert on pictures whose extension is missing, unknown or another format's:
// their first bytes choose the decoder; a file that is no picture exits with 1 and one
// line that says why.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gzip.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 12 x 8, green, its bottom-left pixel red.
QImage Sample() {
    // Width and height differ, so a decoder that swapped them would fail the size check.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    image.setPixel(0, 7, qRgb(255, 0, 0));
    return image;
}

// The encoder is chosen by the format argument alone, which lets a test store the bytes under a
// name that says something else. The buffer writes straight into data and must be open before
// save.
Bytes Encoded(const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Sample().save(&buffer, format)) << format;
    return Bytes(data.begin(), data.end());
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 1 x 1, red.
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                    0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};

const std::string kDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6">)"
                             R"(<rect width="10" height="6" fill="#ff0000"/></svg>)";

// A test writes bytes under a name of its choice with Write and converts them with Run. Run adds
// the choices of WithWindowChoices, and the size checks depend on them: a 12 x 8 picture is
// expected back as 12 x 8, whereas a run without icon options makes padded squares of several
// sizes.
class PictavoConvertByContent : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) const {
        pictavo::test::WriteFileBytes(scratch_.File(name), bytes);
        return scratch_.File(name);
    }

    // The exit status; standard error in err.
    int Run(std::vector<std::string> args, std::string& err) const {
        const std::string errPath = scratch_.File(".stderr");
        const int code = pictavo::test::RunConvert(pictavo::test::WithWindowChoices(std::move(args)), scratch_.File(".stdout"), errPath);
        // The text is read in binary and replaces what err held, so it can be compared byte for
        // byte, its line end included.
        std::ifstream in(errPath, std::ios::binary);
        err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return code;
    }

    pictavo::test::ScratchDir scratch_;
};

// The names mislead in different ways: another format's extension, none at all, an unknown one,
// and .svg on gzip data. One output path serves all cases, since an existing .ico is replaced
// without --overwrite.
TEST_F(PictavoConvertByContent, PicturesUnderOtherNamesBecomeIcons) {
    struct Case {
        const char* name;
        Bytes bytes;
        QSize size;
    };
    const Case cases[] = {
        {"photo.jpg", Encoded("PNG"), {12, 8}},
        {"photo", Encoded("JPG"), {12, 8}},
        {"photo.jfif", Encoded("JPG"), {12, 8}},
        {"dot.png", kGif, {1, 1}},
        {"scan.dat", Encoded("TIFF"), {12, 8}},
        {"drawing", Text(kDrawing), {10, 6}},
        {"drawing.svg", pictavo::test::GzipBytes(kDrawing), {10, 6}},
    };
    const std::string out = scratch_.File("out.ico");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        ASSERT_EQ(Run({Write(c.name, c.bytes), out}, err), 0) << err;
        // Success must be silent: a misleading name is not worth a warning.
        EXPECT_TRUE(err.empty()) << err;
        QImageReader reader(QString::fromStdString(out), "ico");
        const QImage icon = reader.read();
        ASSERT_FALSE(icon.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(icon.size(), c.size);
    }
}

TEST_F(PictavoConvertByContent, FilesThatAreNoPictureExitWithOneAndSayWhy) {
    const std::string notAPicture =
        "This file is not a picture Pictavo can read (BMP, GIF, JPEG, PNG, TIFF, WebP, SVG, ICO, CUR, ICNS, EXE/DLL).";
    // Write runs while the list is built, so each pair already holds the path of a finished file
    // and the reason expected for it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Write("notes", Text("bread, milk\n")), notAPicture},
        {Write("notes.txt", Text("bread, milk\n")), notAPicture},
        {Write("nothing", {}), "The file is empty."},
        {Write("nothing.png", {}), "The file is empty."},
    };
    const std::string out = scratch_.File("out.ico");
    for (const auto& [input, reason] : cases) {
        SCOPED_TRACE(input);
        std::string err;
        EXPECT_EQ(Run({input, out}, err), 1);
        // The window's two lines and the reason, joined on one line.
        EXPECT_EQ(err, "pictavo-convert: Error loading image: " + input + " " + reason + "\n");
    }
    // All the cases share this output path, so one check at the end covers them.
    EXPECT_FALSE(std::ifstream(out).good());
    // An icon cut inside its directory is read as an icon, and says where it ends.
    const std::string icon = Write("folder.ico", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x28, 0});
    std::string err;
    // The file has 16 bytes, but a header of 6 and one directory entry of 16 need 22. Its first
    // bytes already mark it as an icon, so the message is the icon reader's own and not the
    // general one about unknown pictures.
    EXPECT_EQ(Run({icon, out}, err), 1);
    EXPECT_EQ(err, "pictavo-convert: Reading icon \"" + icon + "\" failed - the file ends inside its directory of 1 entries\n");
}

}  // namespace
