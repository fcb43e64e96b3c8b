// pictavo-convert writing TIFF files, read back with Qt's TIFF plugin: every compression,
// every bitmap format the loaders give, small, wide and tall pictures.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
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

        for (const char* compression : {"none", "lzw", "smooth:0", "smooth:2"}) {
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

TEST_F(ConvertToTiffTest, ColourPaletteBecomesGreyAndAlphaIsDropped) {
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

    // A PNG with alpha shows premultiplied onto black; that is what the TIFF holds.
    QImage alpha(2, 1, QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(255, 0, 0, 128));
    alpha.setPixel(1, 0, qRgba(0, 200, 100, 255));
    ASSERT_TRUE(alpha.save(QString::fromStdString(PathOf("alpha.png"))));
    ASSERT_EQ(Convert({PathOf("alpha.png"), PathOf("alpha.tiff"), "--compression", "none"}, dir_ / "err"), 0);
    const QImage rgb = ReadTiff(PathOf("alpha.tiff"));
    EXPECT_EQ(qGreen(rgb.pixel(0, 0)), 0);
    EXPECT_NEAR(qRed(rgb.pixel(0, 0)), 128, 1);
    EXPECT_EQ(rgb.pixel(1, 0), qRgb(0, 200, 100));
}

}  // namespace
}  // namespace pictavo
