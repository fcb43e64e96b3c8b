// Loading pictures whose extension is missing, unknown or names another format: the first
// bytes choose the decoder, and a file that is no picture says why.

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include "tests/support/exception_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_loading.h"
#include "platform/exception.h"
#include "tests/support/bitmaps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gzip.h"
#include "tests/support/webp_encoding.h"
#include "tests/tiff/tiff_fixture.h"

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kOlive = RGB(0x80, 0x80, 0x00);

Bytes Encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return Bytes(data.begin(), data.end());
}

// 6 x 4, olive; the bottom-left pixel red where the format keeps it exactly.
QImage Sample() {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x80, 0x00));
    image.setPixel(0, 3, qRgb(255, 0, 0));
    return image;
}

Bytes Png() { return Encoded(Sample(), "PNG"); }
Bytes Jpeg() {
    QImage olive(6, 4, QImage::Format_RGB32);
    olive.fill(QColor(0x80, 0x80, 0x00));
    return Encoded(olive, "JPG");
}
Bytes Bmp() { return Encoded(Sample(), "BMP"); }

// 1 x 1, its one pixel entry 0 of a two-colour table: red.
Bytes Gif() {
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
}

// 2 x 1 RGB: red, blue.
Bytes Tiff() {
    test::ImageFixture f;
    f.width = 2;
    f.photometric = 2;
    f.samplesPerPixel = 3;
    f.bitsPerSample = {8, 8, 8};
    f.rows = {255, 0, 0, 0, 0, 255};
    return test::MakeTiff(f);
}

Bytes Webp() {
    Bytes rgba;
    for (int i = 0; i < 3 * 2; ++i) rgba.insert(rgba.end(), {0xFF, 0, 0, 0xFF});
    return test::EncodeWebp(3, 2, rgba, true);
}

const std::string kSvg = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                         "\n<!-- a red square -->\n"
                         R"(<svg xmlns="http://www.w3.org/2000/svg" width="5" height="5">)"
                         R"(<rect width="5" height="5" fill="#ff0000"/></svg>)";
Bytes Svg() { return Bytes(kSvg.begin(), kSvg.end()); }
Bytes Svgz() { return test::GzipBytes(kSvg); }

Bytes Text() {
    const std::string text = "Shopping: bread, milk, a new camera.\n";
    return Bytes(text.begin(), text.end());
}

// An icon file's header, one directory entry and 40 bytes of zeros for a BMP header.
Bytes IconFile(std::uint8_t type) {
    Bytes bytes = {0, 0, type, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x28, 0, 0, 0, 22, 0, 0, 0};
    bytes.resize(bytes.size() + 0x28, 0);
    return bytes;
}

class ImageLoadingByContent : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString Write(const QString& name, const Bytes& bytes) const {
        const QString path = folder_.filePath(name);
        test::WriteFileBytes(path.toStdString(), bytes);
        return path;
    }

    // The working bitmap before each load: 5 x 4, one colour, fixed transparent colour.
    static TBitmap Previous() {
        TBitmap image = test::FilledBitmap(5, 4, RGB(9, 8, 7));
        image.SetTransparentColor(RGB(1, 2, 3));
        image.SetTransparent(true);
        return image;
    }

    QTemporaryDir folder_;
};

TEST_F(ImageLoadingByContent, FirstBytesChooseWhereTheExtensionDoesNot) {
    struct Case {
        const char* name;
        Bytes bytes;
        int width, height;
        TColor bottomLeft;
    };
    const Case cases[] = {
        {"photo.jpg", Png(), 6, 4, kRed},  // PNG under a JPEG name
        {"photo.JPEG", Png(), 6, 4, kRed},
        {"photo.gif", Png(), 6, 4, kRed},
        {"photo.tif", Png(), 6, 4, kRed},
        {"photo.ico", Png(), 6, 4, kRed},
        {"photo", Png(), 6, 4, kRed},
        // The lookup finds the general loader's entries for these, which it has no decoder for.
        {"photo.jp", Png(), 6, 4, kRed},
        {"photo.", Png(), 6, 4, kRed},
        {"camera", Jpeg(), 6, 4, kOlive},
        {"camera.jfif", Jpeg(), 6, 4, kOlive},
        {"camera.JPE", Jpeg(), 6, 4, kOlive},
        {"camera.png", Jpeg(), 6, 4, kOlive},
        {"dot.png", Gif(), 1, 1, kRed},
        {"scan.dat", Tiff(), 2, 1, kRed},
        {"scan", Tiff(), 2, 1, kRed},
        {"bitmap.png", Bmp(), 6, 4, kRed},
        {"bitmap", Bmp(), 6, 4, kRed},
        {"still.png", Webp(), 3, 2, kRed},
        {"drawing", Svg(), 5, 5, kRed},
        {"drawing.png", Svg(), 5, 5, kRed},
        {"drawing.svg", Svgz(), 5, 5, kRed},  // gzip under the plain name
        {"drawing.gz", Svgz(), 5, 5, kRed},
        {"drawing", Svgz(), 5, 5, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        TBitmap image = Previous();
        const TImageLoadResult result = LoadImageInto(path, image);
        ASSERT_EQ(result.Status, TImageLoadStatus::Loaded) << result.Message.toStdString();
        EXPECT_TRUE(result.Message.isEmpty());
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        const TColor pixel = image.Pixel(0, c.height - 1);
        // JPEG is lossy: near the colour is enough.
        EXPECT_NEAR(GetRValue(pixel), GetRValue(c.bottomLeft), 3);
        EXPECT_NEAR(GetGValue(pixel), GetGValue(c.bottomLeft), 3);
        EXPECT_NEAR(GetBValue(pixel), GetBValue(c.bottomLeft), 3);
    }
}

// A bitmap file found by its bytes is read by the bitmap itself, as one named .bmp is: its
// transparency state stays.
TEST_F(ImageLoadingByContent, BitmapByContentKeepsTheTransparencyState) {
    TBitmap image = Previous();
    ASSERT_TRUE(LoadImageInto(Write(QStringLiteral("bitmap"), Bmp()), image).Loaded());
    EXPECT_EQ(image.Width(), 6);
    EXPECT_TRUE(image.Transparent());
    EXPECT_EQ(image.TransparentMode(), tmFixed);
    EXPECT_EQ(image.TransparentColor(), RGB(1, 2, 3));
}

// The first two lines are the window's as ever; the third says why.
TEST_F(ImageLoadingByContent, FilesThatAreNoPictureSayWhy) {
    const QString notAPicture =
        QStringLiteral("This file is not a picture Pictavo can read (BMP, GIF, JPEG, PNG, TIFF, WebP, SVG, ICO, CUR, ICNS, EXE/DLL).");
    const QString empty = QStringLiteral("The file is empty.");
    struct Case {
        const char* name;
        Bytes bytes;
        QString reason;
    };
    const Case cases[] = {
        {"notes", Text(), notAPicture},
        {"notes.txt", Text(), notAPicture},
        {"notes.jfif", Text(), notAPicture},
        {"notes.jp", Text(), notAPicture},
        {"archive.gz", test::GzipBytes("not a drawing"), notAPicture},
        {"nothing", {}, empty},
        {"nothing.png", {}, empty},
        {"nothing.jpg", {}, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        TBitmap image = Previous();
        const TImageLoadResult result = LoadImageInto(path, image);
        EXPECT_EQ(result.Status, TImageLoadStatus::Failed);
        EXPECT_EQ(result.Message, QStringLiteral("Error loading image:\r\n") + path + QStringLiteral("\r\n") + c.reason);
        EXPECT_EQ(image.Width(), 5);
        EXPECT_EQ(image.Pixel(4, 3), RGB(9, 8, 7));
    }
}

// An icon or cursor is read by its bytes whatever its name; one with no readable entry says
// why and leaves the picture as it was.
TEST_F(ImageLoadingByContent, DamagedIconsAreReadByTheirBytesAndSayWhy) {
    for (const char* name : {"folder.ico", "folder", "folder.png", "pointer.cur"}) {
        SCOPED_TRACE(name);
        const QString path = Write(QString::fromLatin1(name), IconFile(std::strcmp(name, "pointer.cur") == 0 ? 2 : 1));
        TBitmap image = Previous();
        const std::string text = test::ExceptionText([&] { LoadImageInto(path, image); });
        EXPECT_EQ(text, "Reading icon \"" + path.toStdString() +
                            "\" failed - no entry can be read (the first: the entry's header size is wrong)");
        EXPECT_EQ(image.Width(), 5);
    }
}

TEST_F(ImageLoadingByContent, UnreadableFileWithoutExtensionGivesTheSystemsText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const QString path = Write(QStringLiteral("locked"), Png());
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0), 0);
    TBitmap image = Previous();
    const TImageLoadResult result = LoadImageInto(path, image);
    EXPECT_EQ(result.Status, TImageLoadStatus::Failed);
    EXPECT_EQ(result.Message, QStringLiteral("Error loading image:\r\n") + path + QStringLiteral("\r\n") +
                                  QString::fromLocal8Bit(std::strerror(EACCES)));
}

// Where the extension names the format and the bytes agree or tell nothing, that format's
// decoder reads the file and its error says what is wrong; where the bytes name another
// format, that format's decoder does.
TEST_F(ImageLoadingByContent, DecoderErrorsNameTheDecoderThatRead) {
    const Bytes png = Png();
    const Bytes jpeg = Jpeg();
    struct Case {
        const char* name;
        Bytes bytes;
        const char* decoder;
    };
    const Case cases[] = {
        {"notes.png", Text(), "PNG"},
        {"notes.jpg", Text(), "JPEG"},
        {"notes.gif", Text(), "GIF"},
        {"notes.webp", Text(), "WebP"},
        {"notes.svg", Text(), "SVG"},
        {"cut.png", Bytes(png.begin(), png.end() - 20), "PNG"},
        {"cut-jpeg.png", Bytes(jpeg.begin(), jpeg.begin() + 40), "JPEG"},
        {"nothing.bmp", {}, "not a Windows bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        TBitmap image = Previous();
        try {
            LoadImageInto(path, image);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.decoder), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
        EXPECT_EQ(image.Width(), 5);
    }
}

}  // namespace
}  // namespace pictavo
