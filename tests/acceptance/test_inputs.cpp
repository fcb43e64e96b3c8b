// Pictures written by independent writers (Qt's image writers, libpng, libjpeg, giflib,
// and bitmap files laid out by hand for the variants Qt does not write) go through
// pictavo-convert into a Windows bitmap at the working bitmap's own pixel format; Qt's BMP
// reader reads that back, and the pixels are compared with what the writer was given (or,
// for JPEG, with what Qt's JPEG reader decodes).

#include "acceptance_support.h"

#include <QBuffer>
#include <QImageWriter>

#include <png.h>

#include <cmath>

namespace acceptance {
namespace {

// A 37 x 23 picture (odd sizes: every row needs padding) with smooth gradients and a few
// saturated spots.
QImage ColourPicture() {
    QImage image(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(36, 22, qRgb(255, 255, 255));
    image.setPixel(36, 0, qRgb(0, 0, 0));
    return image;
}

// A smooth picture for JPEG, where sharp detail would only measure the codec.
QImage SmoothPicture() {
    QImage image(40, 24, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(40 + x * 4, 60 + y * 5, 200 - x * 2));
    return image;
}

class InputTest : public AcceptanceTest {
protected:
    // Converts in to a bitmap file and returns what Qt's BMP reader reads from it; bits
    // receives the file's bits per pixel.
    QImage ThroughBitmap(const QString& in, int* bits) const {
        *bits = 0;
        const QString out = PathOf("out.bmp");
        if (!ConvertOk({in, out})) return {};
        *bits = BmpBitCount(out);
        QString error;
        QImage image = ReadWithQt(out, "bmp", &error);
        EXPECT_FALSE(image.isNull()) << "Qt cannot read " << out.toStdString() << ": " << error.toStdString();
        return image;
    }

    // Writes a hand-made bitmap file, converts it and checks the pixel format written;
    // with compareWithQt also that the pixels are the ones Qt's reader finds in the input.
    void CheckBitmapFile(const char* name, const QByteArray& bytes, int expectedBits, bool compareWithQt) const {
        SCOPED_TRACE(name);
        const QString in = PathOf(name);
        WriteAll(in, bytes);
        QString error;
        const QImage byQt = ReadWithQt(in, "bmp", &error);
        ASSERT_FALSE(byQt.isNull()) << error.toStdString();
        int bits = 0;
        const QImage out = ThroughBitmap(in, &bits);
        EXPECT_EQ(bits, expectedBits);
        if (compareWithQt) {
            EXPECT_TRUE(SameRgb(out, byQt));
        }
    }
};

// Qt's image writers at each of their formats, for BMP and PNG.
TEST_F(InputTest, QtWrittenBitmapsAndPngsKeepPixelsAndFormat) {
    const QImage colour = ColourPicture();
    QList<QRgb> palette;
    for (int i = 0; i < 20; ++i) palette << qRgb(i * 13, 255 - i * 11, (i * 97) % 256);
    QImage indexed(37, 23, QImage::Format_Indexed8);
    indexed.setColorTable(palette);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) indexed.setPixel(x, y, uint((x + 3 * y) % 20));
    QImage mono(37, 23, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) mono.setPixel(x, y, uint((x * x + y) % 3 == 0));
    QImage grey(37, 23, QImage::Format_Grayscale8);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) grey.setPixel(x, y, qRgb(x * 6 + y, x * 6 + y, x * 6 + y));
    QImage opaqueArgb = colour.convertToFormat(QImage::Format_ARGB32);

    struct Case {
        const char* name;
        QImage image;
        const char* format;
        int bits;  // of the bitmap pictavo-convert writes
    };
    const Case cases[] = {
        {"mono.bmp", mono, "bmp", 1},         {"indexed.bmp", indexed, "bmp", 8},
        {"grey.bmp", grey, "bmp", 8},         {"rgb.bmp", colour, "bmp", 24},
        {"argb.bmp", opaqueArgb, "bmp", 24},  // Qt writes 24 bits  {"mono.png", mono, "png", 1},
        {"indexed.png", indexed, "png", 8},   {"grey.png", grey, "png", 8},
        {"rgb.png", colour, "png", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = PathOf(c.name);
        QImageWriter writer(in, c.format);
        ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
        // A bitmap keeps the file's own format, as Qt wrote it.
        if (QString(c.format) == "bmp") {
            EXPECT_EQ(BmpBitCount(in), c.bits);
        }
        int bits = 0;
        const QImage out = ThroughBitmap(in, &bits);
        EXPECT_EQ(bits, c.bits);
        EXPECT_TRUE(SameRgb(out, c.image));
    }

    // An alpha channel ends premultiplied onto black.
    QImage alpha(37, 23, QImage::Format_ARGB32);
    QImage premultiplied(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            const QRgb c = colour.pixel(x, y);
            const int a = (x * 7 + y * 3) % 256;
            alpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
            auto pm = [a](int v) { return int(std::lround(v * a / 255.0)); };
            premultiplied.setPixel(x, y, qRgb(pm(qRed(c)), pm(qGreen(c)), pm(qBlue(c))));
        }
    }
    const QString in = PathOf("alpha.png");
    ASSERT_TRUE(QImageWriter(in, "png").write(alpha));
    int bits = 0;
    const QImage out = ThroughBitmap(in, &bits);
    EXPECT_EQ(bits, 32);
    EXPECT_TRUE(SameRgb(out, premultiplied));
}

TEST_F(InputTest, JpegsWithinDecoderRounding) {
    const QImage colour = SmoothPicture();
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* name;
        QImage image;
        bool progressive;
        bool withQt;  // written by Qt's writer, else by libjpeg directly
        int bits;
        bool arithmetic = false;
        int restartRows = 0;
    };
    const Case cases[] = {
        {"qt.jpg", colour, false, true, 24},
        {"qt_progressive.jpeg", colour, true, true, 24},
        {"qt_grey.jpg", grey, false, true, 8},
        {"lib.jpg", colour, false, false, 24},
        {"lib_progressive.jpg", colour, true, false, 24},
        {"lib_grey_progressive.jpg", grey, true, false, 8},
        {"lib_restarts.jpg", colour, false, false, 24, false, 1},
        {"lib_arithmetic.jpg", colour, false, false, 24, true},
        {"lib_arithmetic_progressive.jpg", colour, true, false, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = PathOf(c.name);
        if (c.withQt) {
            QImageWriter writer(in, "jpeg");
            writer.setQuality(92);
            writer.setProgressiveScanWrite(c.progressive);
            ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
        } else {
            ASSERT_TRUE(WriteJpeg(in, c.image, 92, c.progressive, c.arithmetic, c.restartRows));
        }
        const QByteArray bytes = ReadAll(in);
        // Frame markers: SOF0 baseline, SOF2 progressive, SOF9 / SOF10 their arithmetic forms.
        const char* frame = c.arithmetic ? (c.progressive ? "\xFF\xCA" : "\xFF\xC9") : (c.progressive ? "\xFF\xC2" : "\xFF\xC0");
        EXPECT_TRUE(bytes.contains(frame));
        if (c.restartRows) {
            EXPECT_TRUE(bytes.contains("\xFF\xD0"));
        }
        const QImage decodedByQt = ReadWithQt(in, "jpeg");
        ASSERT_FALSE(decodedByQt.isNull());
        int bits = 0;
        const QImage out = ThroughBitmap(in, &bits);
        EXPECT_EQ(bits, c.bits);
        EXPECT_TRUE(SameRgb(out, decodedByQt, 2));
        // And near the picture itself (the codec's loss).
        EXPECT_TRUE(SameRgb(out, c.image, 12));
    }
}

// Samples for libpng: values by colour type and depth, and the expected 8-bit colour.
struct PngCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    int bits;  // of the bitmap pictavo-convert writes
};

TEST_F(InputTest, PngsOfEveryColourTypeAndDepthFromLibpng) {
    const PngCase cases[] = {
        {"pal1", PNG_COLOR_TYPE_PALETTE, 1, false, 1},  {"pal2", PNG_COLOR_TYPE_PALETTE, 2, false, 8},
        {"pal4", PNG_COLOR_TYPE_PALETTE, 4, true, 4},   {"pal8", PNG_COLOR_TYPE_PALETTE, 8, false, 8},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, 1},    {"grey2", PNG_COLOR_TYPE_GRAY, 2, true, 8},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, 4},    {"grey8", PNG_COLOR_TYPE_GRAY, 8, true, 8},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, 8},  {"rgb8", PNG_COLOR_TYPE_RGB, 8, true, 24},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, true, 24},    {"greya8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 32},
        {"greya16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, 32}, {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 32},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 32},
    };
    const int width = 19, height = 13;
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colorType = c.colorType;
        spec.bitDepth = c.bitDepth;
        spec.interlaced = c.interlaced;
        const int maxValue = (1 << c.bitDepth) - 1;
        if (c.colorType == PNG_COLOR_TYPE_PALETTE)
            for (int i = 0; i <= maxValue; ++i) spec.palette.push_back(std::uint32_t((i * 37) << 16 | (255 - i) << 8 | (i * 91) % 256));
        QImage expected(width, height, QImage::Format_RGB32);
        const bool alpha = c.colorType & PNG_COLOR_MASK_ALPHA;
        const int channels = c.colorType == PNG_COLOR_TYPE_PALETTE || c.colorType == PNG_COLOR_TYPE_GRAY ? 1
                             : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA                                  ? 2
                             : c.colorType == PNG_COLOR_TYPE_RGB                                         ? 3
                                                                                                         : 4;
        auto to8 = [&](int v) { return int(std::lround(v * 255.0 / maxValue)); };
        for (int y = 0; y < height; ++y) {
            std::vector<int> samples;
            for (int x = 0; x < width; ++x) {
                int s[4];
                for (int k = 0; k < channels; ++k) s[k] = (x * 977 + y * 131 + k * 5711) * 7 % (maxValue + 1);
                if (alpha) s[channels - 1] = (x * 13 + y * 17) % (maxValue + 1);
                if (x == 0 && alpha) s[channels - 1] = 0;  // fully transparent column
                for (int k = 0; k < channels; ++k) samples.push_back(s[k]);
                int r, g, b, a = 255;
                if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
                    const std::uint32_t p = spec.palette[std::size_t(s[0])];
                    r = int(p >> 16), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                } else if (channels <= 2) {
                    r = g = b = to8(s[0]);
                } else {
                    r = to8(s[0]), g = to8(s[1]), b = to8(s[2]);
                }
                if (alpha) a = to8(s[channels - 1]);
                auto pm = [a](int v) { return int(std::lround(v * a / 255.0)); };
                expected.setPixel(x, y, qRgb(pm(r), pm(g), pm(b)));
            }
            // Pack the samples: MSB first below 8 bits, big-endian at 16.
            std::vector<std::uint8_t> row;
            if (c.bitDepth == 16) {
                for (int v : samples) {
                    row.push_back(std::uint8_t(v >> 8));
                    row.push_back(std::uint8_t(v));
                }
            } else {
                row.assign((samples.size() * std::size_t(c.bitDepth) + 7) / 8, 0);
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    const std::size_t bit = i * std::size_t(c.bitDepth);
                    row[bit / 8] |= std::uint8_t(samples[i] << (8 - c.bitDepth - int(bit % 8)));
                }
            }
            spec.rows.push_back(row);
        }
        const QString in = PathOf(QString(c.name) + ".png");
        ASSERT_TRUE(WritePng(in, spec));
        int bits = 0;
        const QImage out = ThroughBitmap(in, &bits);
        EXPECT_EQ(bits, c.bits);
        // 16-bit samples round to 8 bits; allow the one step that rounding and
        // premultiplying of rounded values may take.
        EXPECT_TRUE(SameRgb(out, expected, c.bitDepth == 16 || alpha ? 1 : 0));
    }
}

TEST_F(InputTest, PngTransparencyChunks) {
    // A palette with one fully transparent entry, a palette with partial transparency, and
    // a transparent colour on RGB and grey.
    const int width = 9, height = 5;
    auto paletteSpec = [&](std::vector<std::uint8_t> alpha) {
        PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colorType = PNG_COLOR_TYPE_PALETTE;
        spec.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        spec.paletteAlpha = std::move(alpha);
        for (int y = 0; y < height; ++y) {
            std::vector<std::uint8_t> row;
            for (int x = 0; x < width; ++x) row.push_back(std::uint8_t((x + y) % 4));
            spec.rows.push_back(row);
        }
        return spec;
    };
    QImage opaque(width, height, QImage::Format_RGB32), partial(width, height, QImage::Format_RGB32);
    const QRgb colors[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = (x + y) % 4;
            opaque.setPixel(x, y, colors[i]);
            // Entry 1 half transparent, entry 2 fully transparent.
            partial.setPixel(x, y, i == 1 ? qRgb(0, 128, 0) : i == 2 ? qRgb(0, 0, 0) : colors[i]);
        }
    }
    int bits = 0;
    ASSERT_TRUE(WritePng(PathOf("one.png"), paletteSpec({255, 255, 0})));
    QImage out = ThroughBitmap(PathOf("one.png"), &bits);
    EXPECT_EQ(bits, 8);
    EXPECT_TRUE(SameRgb(out, opaque));

    ASSERT_TRUE(WritePng(PathOf("partial.png"), paletteSpec({255, 128, 0})));
    out = ThroughBitmap(PathOf("partial.png"), &bits);
    EXPECT_EQ(bits, 32);
    EXPECT_TRUE(SameRgb(out, partial));

    PngSpec rgb;
    rgb.width = width;
    rgb.height = height;
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    rgb.hasTransparentColor = true;
    rgb.trnsRed = 255;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            const QRgb c = colors[(x + y) % 4];
            row.insert(row.end(), {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
        }
        rgb.rows.push_back(row);
    }
    ASSERT_TRUE(WritePng(PathOf("rgb_trns.png"), rgb));
    out = ThroughBitmap(PathOf("rgb_trns.png"), &bits);
    EXPECT_EQ(bits, 24);
    EXPECT_TRUE(SameRgb(out, opaque));
    // The transparent colour does not decide the icon: "auto" takes the bottom-left pixel.
    const QString ico = PathOf("rgb_trns.ico");
    ASSERT_TRUE(ConvertOk({PathOf("rgb_trns.png"), ico, "--colors", "24"}));
    const IconFile icon = ParseIcon(ico);
    ASSERT_TRUE(icon.valid) << icon.problem;
    const QRgb bottomLeft = colors[(height - 1) % 4];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(icon.Masked(x, y), colors[(x + y) % 4] == bottomLeft) << x << "," << y;
}

TEST_F(InputTest, GifsWithAndWithoutTransparencyAndInterlacing) {
    const int width = 23, height = 19;  // more rows than one interlace pass of 8
    GifSpec spec;
    spec.width = width;
    spec.height = height;
    for (int i = 0; i < 7; ++i) spec.palette.push_back(std::uint32_t((i * 40) << 16 | (200 - i * 25) << 8 | (i * 77) % 256));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) spec.indices.push_back(std::uint8_t((x / 3 + y) % 7));
    QImage expected(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) expected.setPixel(x, y, 0xFF000000u | spec.palette[(x / 3 + y) % 7]);

    for (const bool interlaced : {false, true}) {
        for (const int transparentIndex : {-1, 3}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "progressive") + " transparent " +
                         std::to_string(transparentIndex));
            spec.interlaced = interlaced;
            spec.localMap = interlaced && transparentIndex < 0;  // the image's own colours win
            spec.transparentIndex = transparentIndex;
            const QString in = PathOf("picture.gif");
            ASSERT_TRUE(WriteGif(in, spec));
            // Qt's GIF reader agrees on the opaque pixels.
            const QImage byQt = ReadWithQt(in, "gif").convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(byQt.size(), QSize(width, height));
            EXPECT_EQ(byQt.pixel(0, 0), expected.pixel(0, 0));
            int bits = 0;
            const QImage out = ThroughBitmap(in, &bits);
            EXPECT_EQ(bits, 8);
            // The transparent entry keeps its colour in the working bitmap.
            EXPECT_TRUE(SameRgb(out, expected));
        }
    }
}

// Bitmap files of the variants Qt does not write: 4 bits, RLE8, RLE4, 16 bits 5-5-5 and
// 5-6-5 bit fields, 24 bits top-down. Qt's BMP reader decides the expected pixels.
TEST_F(InputTest, HandMadeBitmapVariants) {
    auto entry = [](int b, int g, int r) {
        QByteArray e;
        e += char(b);
        e += char(g);
        e += char(r);
        e += '\0';
        return e;
    };
    QByteArray palette16;
    for (int i = 0; i < 16; ++i) palette16 += entry(i * 16, 255 - i * 8, i * 5);
    QByteArray palette256;
    for (int i = 0; i < 256; ++i) palette256 += entry(i, 255 - i, (i * 7) % 256);

    // 4 bits, 11 x 3, rows of 6 bytes padded to 8.
    QByteArray bits4;
    for (int y = 0; y < 3; ++y) {
        QByteArray row(8, '\0');
        for (int x = 0; x < 11; ++x) row[x / 2] = char(row[x / 2] | (((x + 5 * y) % 16) << (x % 2 ? 0 : 4)));
        bits4 += row;
    }
    // RLE8, 6 x 3: runs, absolute runs (one padded), ends of line, end of bitmap.
    const QByteArray rle8 = QByteArray::fromHex("0305" "000310203000" "0000"
                                                "020a" "0004aabbccdd" "0000" "06ff" "0001");
    // RLE4, 7 x 2: a run of alternating indices and an absolute run.
    const QByteArray rle4 = QByteArray::fromHex("0712" "0000" "000734565670" "0001");
    // 16 bits 5-5-5 and 5-6-5, 5 x 2.
    QByteArray bits16;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint16_t v = std::uint16_t(x * 6553 + y * 3001);
            bits16 += char(v & 0xFF);
            bits16 += char(v >> 8);
        }
        bits16 += QByteArray(2, '\0');
    }
    const QByteArray masks565 = QByteArray::fromHex("00f80000" "e0070000" "1f000000");
    // 24 bits top-down (negative height), 3 x 2.
    const QByteArray bits24 = QByteArray::fromHex("0000ff00ff00ff0000000000" "ffffff808080102030000000");

    struct Case {
        const char* name;
        QByteArray file;
        int bits;
    };
    const Case cases[] = {
        {"bits4.bmp", BitmapFile(11, 3, 4, 0, palette16, {}, bits4), 4},
        {"rle8.bmp", BitmapFile(6, 3, 8, 1, palette256, {}, rle8), 8},
        {"rle4.bmp", BitmapFile(7, 2, 4, 2, palette16, {}, rle4), 4},
        {"bits555.bmp", BitmapFile(5, 2, 16, 0, {}, {}, bits16), 16},
        {"bits565.bmp", BitmapFile(5, 2, 16, 3, {}, masks565, bits16), 24},
        {"topdown.bmp", BitmapFile(3, -2, 24, 0, {}, {}, bits24), 24},
    };
    for (const Case& c : cases) {
        // 5-6-5 is compared below: Qt shifts the channels up.
        CheckBitmapFile(c.name, c.file, c.bits, QString(c.name) != "bits565.bmp");
    }

    // 5-6-5 channels scale exactly to 8 bits (Qt's reader only shifts them, 25 -> 200).
    QImage expected565(5, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int v = std::uint16_t(x * 6553 + y * 3001);
            auto scale = [](int value, int max) { return int(std::lround(value * 255.0 / max)); };
            expected565.setPixel(x, 1 - y, qRgb(scale(v >> 11, 31), scale(v >> 5 & 63, 63), scale(v & 31, 31)));
        }
    }
    int bits = 0;
    EXPECT_TRUE(SameRgb(ThroughBitmap(PathOf("bits565.bmp"), &bits), expected565));
}

// Bitmap headers besides BITMAPINFOHEADER: the 12-byte core header (3-byte colour table
// entries) and the 124-byte V5 header with bit fields and an alpha mask.
TEST_F(InputTest, CoreAndV5BitmapHeaders) {
    auto put = [](QByteArray& b, std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b += char(v >> (8 * k));
    };
    auto file = [&](const QByteArray& header, const QByteArray& palette, const QByteArray& pixels) {
        QByteArray f("BM");
        put(f, std::uint32_t(14 + header.size() + palette.size() + pixels.size()), 4);
        put(f, 0, 4);
        put(f, std::uint32_t(14 + header.size() + palette.size()), 4);
        return f + header + palette + pixels;
    };
    // Core, 8 bits, 5 x 3 with its full table (a core header has no count of entries).
    QByteArray core8;
    put(core8, 12, 4), put(core8, 5, 2), put(core8, 3, 2), put(core8, 1, 2), put(core8, 8, 2);
    QByteArray palette3;
    for (int i = 0; i < 256; ++i) put(palette3, std::uint32_t((i * 40) << 16 | (255 - i * 30) << 8 | (i * 50) % 256), 3);
    QByteArray pixels8;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) pixels8 += char((x + y) % 6);
        pixels8 += QByteArray(3, '\0');
    }
    // Core, 24 bits, 3 x 2.
    QByteArray core24;
    put(core24, 12, 4), put(core24, 3, 2), put(core24, 2, 2), put(core24, 1, 2), put(core24, 24, 2);
    const QByteArray pixels24 = QByteArray::fromHex("0000ff00ff00ff0000000000" "ffffff808080102030000000");
    // V5, 32 bits, bit fields with alpha, 4 x 2.
    QByteArray v5;
    put(v5, 124, 4), put(v5, 4, 4), put(v5, 2, 4), put(v5, 1, 2), put(v5, 32, 2), put(v5, 3, 4);
    put(v5, 32, 4), put(v5, 2835, 4), put(v5, 2835, 4), put(v5, 0, 4), put(v5, 0, 4);
    put(v5, 0x00FF0000, 4), put(v5, 0x0000FF00, 4), put(v5, 0x000000FF, 4), put(v5, 0xFF000000, 4);
    put(v5, 0x73524742, 4);  // 'sRGB'
    v5 += QByteArray(124 - v5.size(), '\0');
    QByteArray pixels32;
    for (int i = 0; i < 8; ++i) put(pixels32, std::uint32_t(0xFF000000u | (i * 30) << 16 | (200 - i * 20) << 8 | i * 9), 4);

    struct Case {
        const char* name;
        QByteArray bytes;
        int bits;
    };
    const Case cases[] = {
        {"core8.bmp", file(core8, palette3, pixels8), 8},
        {"core24.bmp", file(core24, {}, pixels24), 24},
        {"v5.bmp", file(v5, {}, pixels32), 32},
    };
    for (const Case& c : cases) CheckBitmapFile(c.name, c.bytes, c.bits, true);
}

// An image smaller than the GIF's logical screen lands at its place on the screen.
TEST_F(InputTest, GifImageOnALargerScreen) {
    GifSpec spec;
    spec.width = 10;
    spec.height = 8;
    spec.screenWidth = 30;
    spec.screenHeight = 20;
    spec.left = 5;
    spec.top = 4;
    spec.background = 2;
    spec.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int i = 0; i < 80; ++i) spec.indices.push_back(std::uint8_t(i % 2));
    const QString in = PathOf("screen.gif");
    ASSERT_TRUE(WriteGif(in, spec));
    int bits = 0;
    const QImage out = ThroughBitmap(in, &bits);
    ASSERT_EQ(out.size(), QSize(30, 20));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(Rgb(out, 5 + x, 4 + y), (y * 10 + x) % 2 ? 0x00FF00u : 0xFF0000u) << x << "," << y;
    // Outside the image: the same colour everywhere (what the screen shows there).
    const std::uint32_t outside = Rgb(out, 0, 0);
    for (const QPoint p : {QPoint(29, 0), QPoint(0, 19), QPoint(29, 19), QPoint(4, 4), QPoint(15, 12)})
        EXPECT_EQ(Rgb(out, p.x(), p.y()), outside) << p.x() << "," << p.y();
}

}  // namespace
}  // namespace acceptance
