// pictavo-convert writing TIFF files, read back with Qt's TIFF plugin: every compression,
// every bitmap format the loaders give, small, wide and tall pictures, pictures with alpha
// as straight RGBA, and LZW with differencing as the default.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "raster/bitmap.h"
#include "tests/cli/run_convert.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// Runs pictavo-convert with its standard error in a file; gives the exit status.
int Convert(const std::vector<std::string>& arguments, const fs::path& errors) {
    return test::RunConvert(arguments, "/dev/null", errors.string());
}

// Qt's readers report libtiff's warnings as Qt messages.
std::vector<std::string>* gMessages = nullptr;
void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (gMessages != nullptr) gMessages->push_back(text.toStdString());
}

class ConvertToTiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMessages = &messages_;
        previous_ = qInstallMessageHandler(CollectMessage);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        gMessages = nullptr;
    }
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    QImage ReadTiff(const std::string& path) {
        QImageReader reader(QString::fromStdString(path), "tiff");
        QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        return image.convertToFormat(QImage::Format_RGB32);
    }

    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    std::vector<std::string> messages_;
    QtMessageHandler previous_ = nullptr;
};

struct Picture {
    const char* name;
    TPixelFormat format;
    int width, height;
};

// The colour at (x, y) of the test pictures, in the bitmap's own terms: greys for the grey
// formats, black and white for bilevel ones, colours otherwise.
TColor PictureColor(TPixelFormat format, int x, int y) {
    switch (format) {
        case pf1bit: return (x + y) % 3 == 0 ? clBlack : clWhite;
        case pf4bit: {
            const auto g = std::uint8_t(16 * ((x + 2 * y) % 16));
            return RGB(g, g, g);
        }
        case pf8bit: {
            const auto g = std::uint8_t((x * 7 + y * 3) % 256);
            return RGB(g, g, g);
        }
        default: return RGB(std::uint8_t(x * 5), std::uint8_t(y * 3 + x), std::uint8_t(255 - x));
    }
}

// What a reader gives back for that colour: 4-bit greys are spread over 0 to 255, and
// smoothing takes the low two bits of every stored byte as 0.
QRgb ReadBack(TPixelFormat format, TColor c, bool smoothed, int x) {
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (format == pf4bit) {
        int j = r / 16;
        if (smoothed && x % 2 == 1) j &= ~3;  // the low half of a byte holds the odd pixel
        r = g = b = j * 17;
    } else if (format == pf1bit) {
        if (smoothed && x % 8 >= 6) r = g = b = 255;  // its two low bits: white
    } else if (smoothed) {
        r &= ~3, g &= ~3, b &= ~3;
    }
    return qRgb(r, g, b);
}

TEST_F(ConvertToTiffTest, EveryFormatAndCompressionReadsBackInQt) {
    const Picture pictures[] = {
        {"bilevel", pf1bit, 37, 20},       {"grey16", pf4bit, 33, 20},
        {"grey256", pf8bit, 50, 40},       {"rgb", pf24bit, 61, 45},
        {"rgb32", pf32bit, 20, 20},        {"wide", pf24bit, 11000, 3},
        {"tall", pf1bit, 8, 40000},        {"onepixel", pf24bit, 1, 1},
    };
    for (const Picture& p : pictures) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(p.format);
        if (p.format == pf4bit || p.format == pf8bit) {
            TColorTable greys;
            const int n = p.format == pf4bit ? 16 : 256;
            for (int j = 0; j < n; ++j) {
                const auto v = std::uint8_t(j * (256 / n));
                greys.push_back(RGB(v, v, v));
            }
            bitmap.SetPalette(greys);
        }
        bitmap.SetSize(p.width, p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) bitmap.SetPixel(x, y, PictureColor(p.format, x, y));
        const std::string input = PathOf(std::string(p.name) + ".bmp");
        bitmap.SaveToFile(input);

        for (const char* compression : {"none", "lzw", "lzw:2", "smooth:0", "smooth:2"}) {
            SCOPED_TRACE(std::string(p.name) + " " + compression);
            const std::string output = PathOf(std::string(p.name) + ".tif");
            ASSERT_EQ(Convert({input, output, "--compression", compression}, dir_ / "err"), 0)
                << std::ifstream(dir_ / "err").rdbuf();
            const QImage image = ReadTiff(output);
            ASSERT_EQ(image.width(), p.width);
            ASSERT_EQ(image.height(), p.height);
            const bool smoothed = std::string(compression) == "smooth:2";
            int wrong = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const QRgb expected = ReadBack(p.format, PictureColor(p.format, x, y), smoothed, x);
                    if ((image.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF) && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << image.pixel(x, y)
                                      << " instead of " << expected;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(ConvertToTiffTest, ColourPaletteBecomesGrey) {
    // An 8-bit colour palette: the TIFF holds the nearest greys.
    TBitmap indexed;
    indexed.SetPixelFormat(pf8bit);
    indexed.SetPalette({RGB(255, 0, 0), RGB(0, 0, 255), RGB(200, 200, 200)});
    indexed.SetSize(3, 1);
    for (int x = 0; x < 3; ++x) indexed.SetPixel(x, 0, indexed.Palette()[std::size_t(x)]);
    indexed.SaveToFile(PathOf("palette.bmp"));
    ASSERT_EQ(Convert({PathOf("palette.bmp"), PathOf("palette.tif")}, dir_ / "err"), 0);
    const QImage grey = ReadTiff(PathOf("palette.tif"));
    EXPECT_EQ(grey.pixel(0, 0), qRgb(85, 85, 85));
    EXPECT_EQ(grey.pixel(1, 0), qRgb(85, 85, 85));
    EXPECT_EQ(grey.pixel(2, 0), qRgb(200, 200, 200));
}

// A PNG with alpha goes out as RGBA of its own straight pixels, colours under alpha 0 and
// faint alpha included: pictavo-convert reads them back exactly. Qt's reader goes through
// premultiplied pixels, so it can only agree on those.
TEST_F(ConvertToTiffTest, AlphaIsWrittenAsStraightRgba) {
    const int width = 7, height = 3;  // odd, and rows that do not fill a word
    QImage alpha(width, height, QImage::Format_ARGB32);
    const int alphas[] = {0, 1, 2, 128, 254, 255, 77};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) alpha.setPixel(x, y, qRgba(200 - x * 20, y * 90, 33 + x, alphas[(x + y) % 7]));
    ASSERT_TRUE(alpha.save(QString::fromStdString(PathOf("alpha.png"))));

    for (const char* compression : {"none", "lzw", "lzw:2", "smooth:2"}) {
        SCOPED_TRACE(compression);
        const bool smoothed = std::string(compression) == "smooth:2";
        const std::string tif = PathOf("alpha.tif");
        ASSERT_EQ(Convert({PathOf("alpha.png"), tif, "--compression", compression}, dir_ / "err"), 0)
            << std::ifstream(dir_ / "err").rdbuf();
        QImageReader reader(QString::fromStdString(tif), "tiff");
        const QImage byQt = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(byQt.size(), alpha.size()) << reader.errorString().toStdString();
        EXPECT_TRUE(messages_.empty()) << messages_.front();

        // pictavo-convert's PNG of the picture at its own size holds the straight pixels
        // it loaded from the TIFF file.
        const std::string back = PathOf("back.png");
        ASSERT_EQ(Convert({tif, back, "--size", "original", "--overwrite"}, dir_ / "err"), 0) << std::ifstream(dir_ / "err").rdbuf();
        const QImage byPictavo = QImage(QString::fromStdString(back)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(byPictavo.size(), alpha.size());

        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                QRgb expected = alpha.pixel(x, y);
                if (smoothed)  // the colours lose their two low bits, alpha stays exact
                    expected = qRgba(qRed(expected) & ~3, qGreen(expected) & ~3, qBlue(expected) & ~3, qAlpha(expected));
                const QRgb got = byPictavo.pixel(x, y);
                if (got != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of "
                                  << expected;
                const QRgb qt = byQt.pixel(x, y);  // premultiplied
                const int a = qAlpha(expected);
                auto premultiplied = [a](int c) { return (c * a + 127) / 255; };
                if ((qAlpha(qt) != a || std::abs(qRed(qt) - premultiplied(qRed(expected))) > 1 ||
                     std::abs(qGreen(qt) - premultiplied(qGreen(expected))) > 1 ||
                     std::abs(qBlue(qt) - premultiplied(qBlue(expected))) > 1) &&
                    ++wrong <= 3)
                    ADD_FAILURE() << "Qt's pixel " << x << ", " << y << ": " << std::hex << qt;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The default is LZW with differencing, in the one-file form and in batches alike: the
// same bytes as --compression lzw:2, Predictor 2 in the file.
TEST_F(ConvertToTiffTest, DefaultIsLzwWithDifferencing) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(61, 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 61; ++x) bitmap.SetPixel(x, y, PictureColor(pf24bit, x, y));
    const std::string input = PathOf("picture.bmp");
    bitmap.SaveToFile(input);
    auto bytesOf = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(file), {});
    };

    ASSERT_EQ(Convert({input, PathOf("default.tif")}, dir_ / "err"), 0);
    ASSERT_EQ(Convert({input, PathOf("lzw2.tif"), "--compression", "lzw:2"}, dir_ / "err"), 0);
    ASSERT_EQ(Convert({input, PathOf("lzw.tif"), "--compression", "lzw"}, dir_ / "err"), 0);
    ASSERT_EQ(Convert({input, "--output-dir", PathOf("batch"), "--format", "tif"}, dir_ / "err"), 0);
    const std::vector<char> file = bytesOf(PathOf("default.tif"));
    EXPECT_EQ(file, bytesOf(PathOf("lzw2.tif")));
    EXPECT_EQ(file, bytesOf(PathOf("batch/picture.tif")));
    EXPECT_NE(file, bytesOf(PathOf("lzw.tif")));
    // Entry 13 of the directory at 8: Predictor (317), SHORT, one value, 2.
    ASSERT_GT(file.size(), 182u);
    const std::vector<char> entry(file.begin() + 10 + 12 * 13, file.begin() + 10 + 12 * 14);
    EXPECT_EQ(entry, (std::vector<char>{0x3D, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    // Smooth colours: differencing makes the file smaller than plain LZW.
    EXPECT_LT(file.size(), fs::file_size(PathOf("lzw.tif")));
    EXPECT_EQ(ReadTiff(PathOf("default.tif")), ReadTiff(PathOf("lzw.tif")));
}

}  // namespace
}  // namespace pictavo
