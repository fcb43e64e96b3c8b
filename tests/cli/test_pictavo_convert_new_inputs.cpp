// pictavo-convert on SVG and WebP inputs: the icon and the bitmap it writes (read back by
// Qt), and its one-line errors for files it refuses.

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/webp_encoding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the converter on small files made in a scratch directory and judges it from outside: by
// exit status, by the text it leaves on standard error and by the pixels Qt reads back from its
// output. Inputs are written first, then Run is called, and an output is opened only once its run
// has returned 0. The tests share file names within the directory, so a later run reuses the
// output names of an earlier one.
class PictavoConvertNewInputs : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return scratch_.File(name); }

    std::string WriteText(const std::string& name, const std::string& text) const {
        pictavo::test::WriteFileBytes(PathOf(name), Bytes(text.begin(), text.end()));
        return PathOf(name);
    }

    // The exit status; standard error in err.
    int Run(std::vector<std::string> args, std::string& err) const {
        // One name serves each run of a test, so the text has to be taken into err before the next
        // call.
        const std::string errPath = PathOf(".stderr");
        const int code = pictavo::test::RunConvert(pictavo::test::WithWindowChoices(std::move(args)), PathOf(".stdout"), errPath);
        std::ifstream in(errPath, std::ios::binary);
        err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return code;
    }

    // A failed read is recorded without stopping the test; the image stays null through the
    // conversion, so the caller's size check fails as well.
    static QImage Read(const std::string& path, const char* format) {
        QImageReader reader(QString::fromStdString(path), format);
        QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << path << ": " << reader.errorString().toStdString();
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    pictavo::test::ScratchDir scratch_;
};

// 32 x 32: an opaque red left half, the right half empty.
const std::string kDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
                             R"(<rect width="16" height="32" fill="#ff0000"/></svg>)";

TEST_F(PictavoConvertNewInputs, DrawingsAndWebpPicturesBecomeIconsAndBitmaps) {
    Bytes rgba;
    for (int i = 0; i < 32 * 32; ++i) {
        const bool left = i % 32 < 16;
        // Row by row from the top, with i % 32 as the column: i = 15 is the last red pixel of the
        // first row, i = 16 its first clear one.
        rgba.insert(rgba.end(), {std::uint8_t(left ? 255 : 0), 0, 0, std::uint8_t(left ? 255 : 0)});
    }
    pictavo::test::WriteFileBytes(PathOf("picture.webp"), pictavo::test::EncodeWebp(32, 32, rgba, true));
    // The .svgz file holds the same plain, uncompressed text as the .svg one.
    const std::vector<std::string> inputs = {WriteText("drawing.svg", kDrawing), WriteText("drawing.svgz", kDrawing),
                                             PathOf("picture.webp")};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        std::string err;
        // Stopping here on failure keeps the checks below from reading the icon left by the
        // previous input.
        ASSERT_EQ(Run({input, PathOf("out.ico"), "--transparency", "off"}, err), 0) << err;
        const QImage icon = Read(PathOf("out.ico"), "ico");
        EXPECT_EQ(icon.size(), QSize(32, 32));
        // Column 4 lies in the red half. QColor built from a QRgb drops its alpha, so this
        // compares the colour alone.
        EXPECT_EQ(QColor(icon.pixel(4, 20)).rgb(), qRgb(255, 0, 0));

        ASSERT_EQ(Run({input, PathOf("out.bmp")}, err), 0) << err;
        const QImage bitmap = Read(PathOf("out.bmp"), "bmp");
        EXPECT_EQ(bitmap.size(), QSize(32, 32));
        EXPECT_EQ(QColor(bitmap.pixel(4, 20)).rgb(), qRgb(255, 0, 0));
    }
}

TEST_F(PictavoConvertNewInputs, RefusedFilesExitWithOneAndOneLine) {
    // A lossless header that announces 16384 x 16384 over a few bytes.
    const Bytes huge = {'R', 'I', 'F', 'F', 0x1A, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0x0D, 0, 0, 0,
                        0x2F, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pictavo::test::WriteFileBytes(PathOf("huge.webp"), huge);
    // WriteText creates its file while the table is being built, so both inputs exist before the
    // loop starts.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {WriteText("sizeless.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"),
         "the drawing has neither a width and height nor a viewBox"},
        {PathOf("huge.webp"), "the file is too short for the picture it announces"},
    };
    for (const auto& [input, reason] : cases) {
        SCOPED_TRACE(input);
        std::string err;
        EXPECT_EQ(Run({input, PathOf("out.ico")}, err), 1);
        EXPECT_NE(err.find(input), std::string::npos) << err;
        EXPECT_NE(err.find(reason), std::string::npos) << err;
        // Exactly one newline: a second line of output fails this, and so does a message without a
        // line end.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(PictavoConvertNewInputs, HelpNamesTheInputs) {
    const std::string outPath = PathOf(".help");
    // Calls RunConvert directly, with no arguments besides --help, and reads standard output where
    // the other tests read standard error.
    ASSERT_EQ(pictavo::test::RunConvert({"--help"}, outPath, PathOf(".stderr")), 0);
    const Bytes help = pictavo::test::ReadFileBytes(outPath);
    const std::string text(help.begin(), help.end());
    for (const char* name : {"WebP", "SVG"}) EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace
