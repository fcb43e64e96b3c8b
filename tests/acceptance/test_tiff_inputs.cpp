// TIFF files written by libtiff's tools (ppm2tiff, raw2tiff, tiffcp, tiff2bw, tiffset) and by
// Qt's TIFF writer go through pictavo-convert into a Windows bitmap; Qt's BMP reader reads
// it back. Bilevel and grey pictures keep 1 or 8 bits, palette and RGB pictures end as 24
// bits, RGB with alpha as 32 bits with its alpha, each with the pixels the file's
// photometric interpretation gives.

#include "acceptance_support.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace acceptance {
namespace {

class TiffInputTest : public AcceptanceTest {
protected:
    void SetUp() override {
        AcceptanceTest::SetUp();
        for (const char* tool : {"ppm2tiff", "raw2tiff", "tiffcp", "tiff2bw", "tiffset"})
            if (FindTool(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
        if (!QImageReader::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "Qt has no TIFF plugin";
    }

    // Converts in to a bitmap file: its bits per pixel and what Qt reads from it.
    QImage ThroughBitmap(const QString& in, int* bits) const {
        *bits = 0;
        const QString out = PathOf("out.bmp");
        if (!ConvertOk({in, out})) return {};
        *bits = BmpBitCount(out);
        return ReadWithQt(out, "bmp");
    }

    // The source picture as a PPM (P6) or PGM (P5) file.
    QString WritePnm(const QString& name, const QImage& image) const {
        const bool grey = image.format() == QImage::Format_Grayscale8;
        QByteArray bytes = (grey ? "P5\n" : "P6\n") + QByteArray::number(image.width()) + " " +
                           QByteArray::number(image.height()) + "\n255\n";
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (grey) {
                    bytes += char(qRed(c));
                } else {
                    bytes += char(qRed(c));
                    bytes += char(qGreen(c));
                    bytes += char(qBlue(c));
                }
            }
        }
        const QString path = PathOf(name);
        WriteAll(path, bytes);
        return path;
    }

    // raw2tiff writes FillOrder 2 (bits of every byte reversed on disk), which the loader
    // does not apply; tiffcp turns the file into the usual order.
    bool RawToTiff(const QString& raw, const QString& out, const QStringList& options) const {
        const QString reversed = PathOf("reversed_" + QFileInfo(out).fileName());
        return Tool("raw2tiff", QStringList{"-c", "none"} + options + QStringList{raw, reversed}) &&
               Tool("tiffcp", {"-f", "msb2lsb", "-c", "none", reversed, out});
    }

    // Every strip layout and compression that tiffcp gives, from one uncompressed file.
    // (libtiff has no predictor for samples below 8 bits.)
    std::vector<std::pair<QString, QString>> Variants(const QString& base, bool predictor = true) const {
        std::vector<std::pair<QString, QString>> files{{"as written", base}};
        std::vector<QStringList> options = {
            {"-c", "none", "-r", "1"}, {"-c", "none", "-r", "5"}, {"-c", "lzw"}, {"-c", "lzw", "-r", "3"}};
        if (predictor) options.insert(options.end(), {{"-c", "lzw:2"}, {"-c", "lzw:2", "-r", "4"}});
        for (std::size_t i = 0; i < options.size(); ++i) {
            const QString out = PathOf("variant" + QString::number(i) + ".tif");
            if (Tool("tiffcp", options[i] + QStringList{base, out})) files.emplace_back(options[i].join(' '), out);
        }
        return files;
    }

    // Converts every variant and compares with expected (and with Qt's TIFF reader).
    void ExpectAllVariants(const QString& base, const QImage& expected, int expectedBits) const {
        ExpectAllVariantsAgainst(base, expected, expectedBits, true);
    }
    void ExpectAllVariantsAgainst(const QString& base, const QImage& expected, int expectedBits, bool qtAgrees) const {
        for (const auto& [label, file] : Variants(base, expectedBits >= 8)) {
            SCOPED_TRACE(label.toStdString());
            int bits = 0;
            const QImage out = ThroughBitmap(file, &bits);
            EXPECT_EQ(bits, expectedBits);
            EXPECT_TRUE(SameRgb(out, expected));
            const QImage byQt = ReadWithQt(file, "tiff");
            if (qtAgrees && !byQt.isNull()) {
                EXPECT_TRUE(SameRgb(byQt, expected)) << "Qt's TIFF reader disagrees";
            }
        }
    }
};

QImage ColourPicture() {
    QImage image(41, 29, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 6, 255 - y * 8, (x * y * 3) % 256));
    return image;
}

QImage GreyPicture() {
    QImage image(41, 29, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = (x * 5 + y * 3) % 256;
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

TEST_F(TiffInputTest, RgbFromPpm2tiffInEveryLayout) {
    const QImage source = ColourPicture();
    const QString base = PathOf("rgb.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("rgb.ppm", source), base}));
    ExpectAllVariants(base, source, 24);
}

TEST_F(TiffInputTest, GreyFromPpm2tiffAndTiff2bw) {
    const QImage source = GreyPicture();
    const QString base = PathOf("grey.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("grey.pgm", source), base}));
    ExpectAllVariants(base, source, 8);

    // tiff2bw's own weighting of red, green and blue; Qt reads what it wrote.
    const QString rgb = PathOf("rgb.tif"), bw = PathOf("bw.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("rgb.ppm", ColourPicture()), rgb}));
    ASSERT_TRUE(Tool("tiff2bw", {"-c", "none", rgb, bw}));
    const QImage byQt = ReadWithQt(bw, "tiff");
    ASSERT_FALSE(byQt.isNull());
    ExpectAllVariants(bw, byQt, 8);
}

// 8-bit grey from raw bytes: BlackIsZero shows the bytes as they are, WhiteIsZero
// inverted.
TEST_F(TiffInputTest, GreyFromRaw2tiffInBothInterpretations) {
    const int width = 13, height = 7;
    QByteArray raw;
    for (int i = 0; i < width * height; ++i) raw += char((i * 37) % 256);
    WriteAll(PathOf("grey.raw"), raw);
    for (const char* photometric : {"minisblack", "miniswhite"}) {
        SCOPED_TRACE(photometric);
        const bool inverted = QString(photometric) == "miniswhite";
        QImage expected(width, height, QImage::Format_RGB32);
        for (int i = 0; i < width * height; ++i) {
            const int v = static_cast<unsigned char>(raw[i]);
            const int shown = inverted ? 255 - v : v;
            expected.setPixel(i % width, i / width, qRgb(shown, shown, shown));
        }
        const QString tif = PathOf(QString(photometric) + ".tif");
        ASSERT_TRUE(RawToTiff(PathOf("grey.raw"), tif,
                              {"-w", QString::number(width), "-l", QString::number(height), "-b", "1", "-d", "byte",
                               "-p", photometric}));
        ExpectAllVariants(tif, expected, 8);
    }

    // FillOrder 2 as raw2tiff writes it changes nothing: the bytes are read as stored,
    // that is with their bits reversed.
    const QString reversed = PathOf("reversed_minisblack.tif");
    QImage asStored(width, height, QImage::Format_RGB32);
    for (int i = 0; i < width * height; ++i) {
        int v = static_cast<unsigned char>(raw[i]), r = 0;
        for (int bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1) << (7 - bit);
        asStored.setPixel(i % width, i / width, qRgb(r, r, r));
    }
    int bits = 0;
    EXPECT_TRUE(SameRgb(ThroughBitmap(reversed, &bits), asStored));
}

// Bilevel: ppm2tiff writes a bitmap as WhiteIsZero (1 bits black); with the tag set to
// BlackIsZero the same bits show inverted. Either way the picture keeps 1 bit per pixel.
TEST_F(TiffInputTest, BilevelInBothInterpretations) {
    const int width = 19, height = 6;  // rows of 3 bytes, the last one partly used
    QByteArray pbm = "P4\n" + QByteArray::number(width) + " " + QByteArray::number(height) + "\n";
    QImage blackIsOne(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QByteArray row(3, '\0');
        for (int x = 0; x < width; ++x) {
            const bool one = (x * 3 + y * 5) % 7 < 3;
            if (one) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            blackIsOne.setPixel(x, y, one ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
        pbm += row;
    }
    WriteAll(PathOf("bw.pbm"), pbm);
    const QString whiteIsZero = PathOf("white_is_zero.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", PathOf("bw.pbm"), whiteIsZero}));
    ExpectAllVariants(whiteIsZero, blackIsOne, 1);

    const QString blackIsZero = PathOf("black_is_zero.tif");
    ASSERT_TRUE(Tool("tiffcp", {"-c", "none", whiteIsZero, blackIsZero}));
    ASSERT_TRUE(Tool("tiffset", {"-s", "262", "1", blackIsZero}));
    QImage inverted = blackIsOne;
    inverted.invertPixels();
    ExpectAllVariants(blackIsZero, inverted, 1);

    // The bitmap's palette is the inverse of the file's colours for its bits (WhiteIsZero:
    // black, white; BlackIsZero: white, black), so the stored bits are the inverse of the
    // file's.
    for (const auto& [file, first] : {std::pair{whiteIsZero, 0x000000u}, std::pair{blackIsZero, 0xFFFFFFu}}) {
        SCOPED_TRACE(file.toStdString());
        const QString out = PathOf("bits.bmp");
        ASSERT_TRUE(ConvertOk({file, out}));
        const QByteArray bmp = ReadAll(out), tif = ReadAll(file);
        ASSERT_EQ(U16(bmp, 28), 1);
        EXPECT_EQ(U32(bmp, 54) & 0xFFFFFFu, first);
        EXPECT_EQ(U32(bmp, 58) & 0xFFFFFFu, first ^ 0xFFFFFFu);
        const TiffLayout layout = ParseTiff(tif);
        ASSERT_EQ(layout.offsets.size(), 1u);
        const std::uint32_t pixels = U32(bmp, 10);
        for (int y = 0; y < height; ++y) {
            for (int b = 0; b < 3; ++b) {
                const int used = b < 2 ? 0xFF : 0xE0;  // 19 pixels: 3 bits of the last byte
                const int stored = static_cast<unsigned char>(bmp[pixels + 4 * (height - 1 - y) + b]);
                const int inFile = static_cast<unsigned char>(tif[layout.offsets[0] + 3 * y + b]);
                EXPECT_EQ(stored & used, ~inFile & used) << "row " << y << " byte " << b;
            }
        }
    }
}

// Palette, RGBA, grey and bilevel pictures from Qt's TIFF writer, uncompressed and LZW.
TEST_F(TiffInputTest, QtWrittenTiffs) {
    QImage indexed(23, 17, QImage::Format_Indexed8);
    QList<QRgb> palette;
    for (int i = 0; i < 40; ++i) palette << qRgb((i * 53) % 256, (i * 29) % 256, 255 - i * 6);
    indexed.setColorTable(palette);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) indexed.setPixel(x, y, uint((x * 3 + y * 7) % 40));
    QImage rgba(23, 17, QImage::Format_ARGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) rgba.setPixel(x, y, qRgba(x * 11, y * 15, 128, 255));
    QImage mono(23, 17, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) mono.setPixel(x, y, uint((x + y) % 3 == 0));

    struct Case {
        const char* name;
        QImage image;
        int bits;
    };
    // The 16-bit colour map (Qt writes 257 x the 8-bit value) reduces to 8 bits by a
    // square root: sqrt(v + 1), rounded, minus 1.
    QImage paletteShown = indexed.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 23; ++x) {
            const QRgb c = paletteShown.pixel(x, y);
            auto reduce = [](int v) { return int(std::lround(std::sqrt(v * 257.0 + 1))) - 1; };
            paletteShown.setPixel(x, y, qRgb(reduce(qRed(c)), reduce(qGreen(c)), reduce(qBlue(c))));
        }
    }
    const Case cases[] = {
        {"palette", indexed, 24},
        {"rgba", rgba, 32},  // the alpha is kept
        {"rgb", ColourPicture(), 24},
        {"grey", GreyPicture(), 8},
        {"mono", mono, 1},
    };
    for (const Case& c : cases) {
        for (const int compression : {0, 1}) {  // Qt's codes: none, LZW
            SCOPED_TRACE(std::string(c.name) + (compression ? " lzw" : " none"));
            const QString in = PathOf(QString(c.name) + ".tif");
            QImageWriter writer(in, "tiff");
            writer.setCompression(compression);
            ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
            int bits = 0;
            const QImage out = ThroughBitmap(in, &bits);
            EXPECT_EQ(bits, c.bits);
            EXPECT_TRUE(SameRgb(out, QString(c.name) == "palette" ? paletteShown : c.image));
        }
    }
}

// 32-bit RGB plus an extra sample (raw2tiff writes it without an ExtraSamples tag): the
// fourth sample is dropped, the colours stay as stored.
TEST_F(TiffInputTest, RgbaFromRaw2tiffDropsTheFourthSample) {
    const int width = 6, height = 5;
    QByteArray raw;
    QImage expected(width, height, QImage::Format_RGB32);
    for (int i = 0; i < width * height; ++i) {
        const int r = i * 8, g = 255 - i * 3, b = (i * 71) % 256, a = (i * 13) % 256;
        raw += char(r);
        raw += char(g);
        raw += char(b);
        raw += char(a);
        expected.setPixel(i % width, i / width, qRgb(r, g, b));
    }
    WriteAll(PathOf("rgba.raw"), raw);
    const QString tif = PathOf("rgba.tif");
    ASSERT_TRUE(RawToTiff(PathOf("rgba.raw"), tif,
                          {"-w", QString::number(width), "-l", QString::number(height), "-b", "4", "-d", "byte", "-p",
                           "rgb"}));
    for (const auto& [label, file] : Variants(tif)) {
        SCOPED_TRACE(label.toStdString());
        int bits = 0;
        EXPECT_TRUE(SameRgb(ThroughBitmap(file, &bits), expected));
        EXPECT_EQ(bits, 24);
    }
}

// Several pages: the first one loads.
TEST_F(TiffInputTest, MultiPageFileLoadsItsFirstPage) {
    const QString rgb = PathOf("rgb.tif"), grey = PathOf("grey.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("rgb.ppm", ColourPicture()), rgb}));
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("grey.pgm", GreyPicture()), grey}));
    for (const auto& [first, second, expected, bits] :
         {std::tuple{rgb, grey, ColourPicture(), 24}, std::tuple{grey, rgb, GreyPicture(), 8}}) {
        for (const char* compression : {"none", "lzw:2"}) {
            const QString pages = PathOf("pages.tif");
            ASSERT_TRUE(Tool("tiffcp", {"-c", compression, first, second, pages}));
            int outBits = 0;
            EXPECT_TRUE(SameRgb(ThroughBitmap(pages, &outBits), expected)) << compression;
            EXPECT_EQ(outBits, bits);
        }
    }
}

// libtiff's converters: tiffmedian (8-bit palette), tiff2rgba (RGBA with associated alpha),
// tiffdither (bilevel).
TEST_F(TiffInputTest, PaletteRgbaAndBilevelFromLibtiffsConverters) {
    for (const char* tool : {"tiffmedian", "tiff2rgba", "tiffdither"})
        if (FindTool(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
    const QImage colour = ColourPicture();
    const QString rgb = PathOf("rgb.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("rgb.ppm", colour), rgb}));

    // Palette: the colours of the file's colour map, each 16-bit value reduced by the
    // square root: sqrt(v + 1), rounded, minus 1.
    const QString palette = PathOf("palette.tif");
    ASSERT_TRUE(Tool("tiffmedian", {"-C", "32", "-c", "none", rgb, palette}));
    const QByteArray bytes = ReadAll(palette);
    const TiffLayout layout = ParseTiff(bytes);
    ASSERT_TRUE(layout.valid) << layout.problem;
    ASSERT_EQ(layout.tags.at(262), std::vector<std::uint32_t>{3});
    const std::vector<std::uint32_t>& map = layout.tags.at(320);
    ASSERT_EQ(map.size(), 768u);
    ASSERT_EQ(layout.offsets.size(), 1u);
    auto reduce = [](std::uint32_t v) { return int(std::lround(std::sqrt(double(v) + 1))) - 1; };
    QImage expected(colour.size(), QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x) {
            const int i = static_cast<unsigned char>(bytes[qsizetype(layout.offsets[0]) + y * colour.width() + x]);
            expected.setPixel(x, y, qRgb(reduce(map[i]), reduce(map[256 + i]), reduce(map[512 + i])));
        }
    }
    ExpectAllVariantsAgainst(palette, expected, 24, /*qtAgrees=*/false);

    // RGBA: the colour samples as stored (alpha 255 here), the alpha kept.
    const QString rgba = PathOf("rgba.tif");
    ASSERT_TRUE(Tool("tiff2rgba", {"-c", "none", rgb, rgba}));
    ASSERT_EQ(ParseTiff(ReadAll(rgba)).tags.at(277), std::vector<std::uint32_t>{4});
    ExpectAllVariants(rgba, colour, 32);

    // Bilevel by dithering; Qt's reader says which pixels are black.
    const QString grey = PathOf("grey.tif"), bilevel = PathOf("dithered.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("grey.pgm", GreyPicture()), grey}));
    ASSERT_TRUE(Tool("tiffdither", {"-c", "none", grey, bilevel}));
    const QImage byQt = ReadWithQt(bilevel, "tiff");
    ASSERT_FALSE(byQt.isNull());
    ExpectAllVariants(bilevel, byQt, 1);
}

// 4-bit grey: rows packed by hand, written by raw2tiff as bytes and retagged to 4 bits per
// sample. Sample j shows as the nearest grey of the palette 0, 16, ..., 240 to the colour
// 16 j + 15 (BlackIsZero) or 255 - 16 j (WhiteIsZero).
TEST_F(TiffInputTest, FourBitGrey) {
    const int width = 13, height = 5, rowBytes = (width + 1) / 2;
    QByteArray raw;
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < rowBytes; ++b) raw += char((((2 * b + y) % 16) << 4) | ((2 * b + 1 + y) % 16));
    WriteAll(PathOf("grey4.raw"), raw);
    for (const int photometric : {0, 1}) {
        SCOPED_TRACE(photometric);
        const QString bytesFile = PathOf("bytes.tif");
        ASSERT_TRUE(RawToTiff(PathOf("grey4.raw"), bytesFile,
                              {"-w", QString::number(rowBytes), "-l", QString::number(height), "-b", "1", "-d", "byte",
                               "-p", photometric ? "minisblack" : "miniswhite"}));
        QByteArray file = ReadAll(bytesFile);
        ASSERT_TRUE(PatchTiffTag(file, 256, 0, width));
        ASSERT_TRUE(PatchTiffTag(file, 258, 0, 4));
        const QString tif = PathOf(QString("grey4_%1.tif").arg(photometric));
        WriteAll(tif, file);
        QImage expected(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int j = (x + y) % 16;
                const int drawn = photometric ? 16 * j + 15 : 255 - 16 * j;
                int best = 0;
                for (int k = 1; k < 16; ++k)
                    if (std::abs(16 * k - drawn) < std::abs(16 * best - drawn)) best = k;
                expected.setPixel(x, y, qRgb(16 * best, 16 * best, 16 * best));
            }
        }
        // Qt's reader shows the 16 levels evenly spread (17 j); ours keeps the palette's.
        ExpectAllVariantsAgainst(tif, expected, 4, /*qtAgrees=*/false);
        QImage spread(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int j = (x + y) % 16, v = photometric ? 17 * j : 255 - 17 * j;
                spread.setPixel(x, y, qRgb(v, v, v));
            }
        EXPECT_TRUE(SameRgb(ReadWithQt(tif, "tiff"), spread)) << "the file is not what it should be";
    }
}

// Kinds the own loader does not handle load through libtiff: 16 bits per sample,
// PackBits, Deflate, big-endian byte order.
TEST_F(TiffInputTest, KindsOutsideTheOwnLoaderLoadThroughLibtiff) {
    const QString rgb = PathOf("rgb.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", WritePnm("rgb.ppm", ColourPicture()), rgb}));
    QByteArray raw16(2 * 9 * 4, '\x40');
    WriteAll(PathOf("grey16.raw"), raw16);
    const QString grey16 = PathOf("grey16.tif");
    ASSERT_TRUE(RawToTiff(PathOf("grey16.raw"), grey16, {"-w", "9", "-l", "4", "-b", "1", "-d", "short", "-p", "minisblack"}));
    std::vector<QString> files{grey16};
    const std::vector<QStringList> options = {{"-c", "packbits"}, {"-c", "zip"}, {"-c", "none", "-B"}, {"-c", "lzw", "-B"}};
    for (std::size_t i = 0; i < options.size(); ++i) {
        files.push_back(PathOf(QString("kind%1.tif").arg(i)));
        ASSERT_TRUE(Tool("tiffcp", options[i] + QStringList{rgb, files.back()}));
    }
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile::remove(PathOf("out.bmp"));
        const RunResult r = Convert({file, PathOf("out.bmp")});
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(PathOf("out.bmp")));
    }
}

// Tags the loader does not apply: an Orientation of 3 leaves the rows as stored; without
// RowsPerStrip the one strip holds every row.
TEST_F(TiffInputTest, OrientationAndMissingRowsPerStrip) {
    const QImage source = ColourPicture();
    const QString rgb = PathOf("rgb.tif");
    ASSERT_TRUE(Tool("ppm2tiff", {"-c", "none", "-r", "1000", WritePnm("rgb.ppm", source), rgb}));
    const QString rotated = PathOf("rotated.tif");
    ASSERT_TRUE(QFile::copy(rgb, rotated));
    ASSERT_TRUE(Tool("tiffset", {"-s", "274", "3", rotated}));
    ASSERT_EQ(ParseTiff(ReadAll(rotated)).tags.at(274), std::vector<std::uint32_t>{3});
    int bits = 0;
    EXPECT_TRUE(SameRgb(ThroughBitmap(rotated, &bits), source));

    // RowsPerStrip (278) renamed to MinSampleValue (280), which keeps the tags in order.
    QByteArray bytes = ReadAll(rgb);
    const TiffLayout layout = ParseTiff(bytes);
    ASSERT_EQ(layout.offsets.size(), 1u);
    const std::uint32_t ifd = U32(bytes, 4);
    bool renamed = false;
    for (int i = 0; i < U16(bytes, ifd); ++i) {
        const qsizetype e = qsizetype(ifd) + 2 + 12 * i;
        if (U16(bytes, e) == 278) {
            bytes[e] = char(280 & 0xFF);
            renamed = true;
        }
    }
    ASSERT_TRUE(renamed);
    const QString noRows = PathOf("no_rows_per_strip.tif");
    WriteAll(noRows, bytes);
    EXPECT_TRUE(SameRgb(ThroughBitmap(noRows, &bits), source));
}

}  // namespace
}  // namespace acceptance
