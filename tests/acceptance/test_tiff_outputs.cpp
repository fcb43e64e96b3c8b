// TIFF files written by pictavo-convert for every handled bitmap format and every
// compression, small, wide and tall, in one strip and many, and pictures with alpha:
// tiffinfo and tiffdump read them without a word on standard error, Qt's TIFF reader gives
// the pixels back, and the layout (14 entries, strip placement, even offsets of
// compressed strips, the predictor) is checked on the bytes.

#include "acceptance_support.h"

#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

namespace acceptance {
namespace {

class TiffOutputTest : public AcceptanceTest {
protected:
    void SetUp() override {
        AcceptanceTest::SetUp();
        REQUIRE_TOOL("tiffinfo");
        REQUIRE_TOOL("tiffdump");
        if (!QImageReader::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "Qt has no TIFF plugin";
    }

    // Independent readers on out: no complaint from libtiff's tools, Qt's pixels.
    void ExpectReadersAgree(const QString& out, const QImage& expected) const {
        // tiffinfo -D decodes every strip.
        const std::pair<QString, QStringList> tools[] = {{"tiffinfo", {"-D", out}}, {"tiffdump", {out}}};
        for (const auto& [tool, args] : tools) {
            const RunResult r = RunProgram(FindTool(tool), args);
            EXPECT_EQ(r.exitCode, 0) << tool.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << tool.toStdString() << ": " << r.err.toStdString();
        }
        QString error;
        const QImage byQt = ReadWithQt(out, "tiff", &error);
        ASSERT_FALSE(byQt.isNull()) << error.toStdString();
        EXPECT_TRUE(SameRgb(byQt, expected));
    }

    // The layout that the writer gives every file without alpha.
    void ExpectLayout(const QString& out, int width, int height, int bitsPerPixel, const QString& compression) const {
        const bool compressed = compression != "none";
        // Differencing for 8-bit samples only.
        const std::uint32_t predictor = compression == "lzw:2" && bitsPerPixel >= 8 ? 2 : 1;
        const QByteArray bytes = ReadAll(out);
        TiffLayout l = ParseTiff(bytes);
        ASSERT_TRUE(l.valid) << l.problem;
        EXPECT_EQ(U32(bytes, 4), 8u);
        EXPECT_EQ(U16(bytes, 8), 14);
        EXPECT_EQ(U32(bytes, 178), 0u);
        // The last entry: Predictor 1 in compressed files; in uncompressed ones, where
        // libtiff warns about a Predictor, SampleFormat 1 (unsigned), the same default.
        const int last = compressed ? 317 : 339;
        const std::vector<int> tags = {254, 256, 257, 258, 259, 262, 266, 273, 274, 277, 278, 279, 284, last};
        for (int tag : tags) EXPECT_EQ(l.tags.count(tag), 1u) << "tag " << tag;
        EXPECT_EQ(l.tags.size(), tags.size());
        EXPECT_EQ(l.tags[256], std::vector<std::uint32_t>{std::uint32_t(width)});
        EXPECT_EQ(l.tags[257], std::vector<std::uint32_t>{std::uint32_t(height)});
        EXPECT_EQ(l.tags[259], std::vector<std::uint32_t>{compressed ? 5u : 1u});
        EXPECT_EQ(l.tags[last], std::vector<std::uint32_t>{compressed ? predictor : 1u});

        const std::uint64_t rowBytes = (std::uint64_t(width) * bitsPerPixel + 7) / 8;
        const std::uint64_t total = rowBytes * std::uint64_t(height);
        std::uint64_t stripBytes = std::max<std::uint64_t>(32768 / rowBytes * rowBytes, rowBytes);
        stripBytes = std::min(stripBytes, total);
        const std::uint64_t strips = (total + stripBytes - 1) / stripBytes;
        const std::uint64_t rowsPerStrip = std::min<std::uint64_t>(stripBytes / rowBytes, std::uint64_t(height));
        ASSERT_EQ(l.offsets.size(), strips);
        ASSERT_EQ(l.counts.size(), strips);
        EXPECT_EQ(l.tags[278], std::vector<std::uint32_t>{std::uint32_t(rowsPerStrip)});
        const std::uint64_t first = strips == 1 ? 182 : 182 + 8 * strips;
        EXPECT_EQ(l.offsets[0], first);
        std::uint64_t end = first;
        for (std::uint64_t i = 0; i < strips; ++i) {
            if (compressed) {
                EXPECT_EQ(l.offsets[i], end + (i > 0 ? end % 2 : 0)) << "strip " << i;
            } else {
                EXPECT_EQ(l.offsets[i], first + stripBytes * i) << "strip " << i;
                EXPECT_EQ(l.counts[i], i + 1 < strips ? stripBytes : total - stripBytes * (strips - 1)) << "strip " << i;
            }
            end = std::uint64_t(l.offsets[i]) + l.counts[i];
        }
        EXPECT_GE(std::uint64_t(bytes.size()), end);
        EXPECT_LE(std::uint64_t(bytes.size()), end + 1);
    }

    // What pictavo itself loads back from out, through a bitmap file read by Qt.
    QImage LoadedBack(const QString& out) const {
        const QString bmp = PathOf("back.bmp");
        if (!ConvertOk({out, bmp})) return {};
        return ReadWithQt(bmp, "bmp");
    }
};

// Nearest grey of a palette of n greys step apart (squared distance, lowest index first).
int NearestGreyIndex(QRgb c, int n, int step) {
    int best = 0, bestDistance = INT_MAX;
    for (int j = 0; j < n; ++j) {
        const int g = j * step;
        const int d = (qRed(c) - g) * (qRed(c) - g) + (qGreen(c) - g) * (qGreen(c) - g) + (qBlue(c) - g) * (qBlue(c) - g);
        if (d < bestDistance) bestDistance = d, best = j;
    }
    return best;
}

struct Source {
    QString name;
    int bits;       // of the TIFF image
    QImage stored;  // the samples the file holds: grey index (in red) or RGB
};

TEST_F(TiffOutputTest, EveryBitmapFormatAndCompressionRoundTrips) {
    const int width = 37, height = 23;
    std::vector<Source> sources;

    // 1 bit: black and white.
    QImage mono(width, height, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) mono.setPixel(x, y, uint((x * 3 + y) % 5 < 2));
    ASSERT_TRUE(QImageWriter(PathOf("mono.bmp"), "bmp").write(mono));
    sources.push_back({"mono.bmp", 1, mono.convertToFormat(QImage::Format_RGB32)});

    // 4 bits with coloured entries: nearest of the 16 greys 0, 16, ..., 240.
    QByteArray palette16, bits4;
    QList<QRgb> colors16;
    for (int i = 0; i < 16; ++i) {
        const QRgb c = qRgb((i * 53) % 256, (i * 97 + 40) % 256, 255 - i * 13);
        colors16 << c;
        palette16 += char(qBlue(c));
        palette16 += char(qGreen(c));
        palette16 += char(qRed(c));
        palette16 += '\0';
    }
    QImage grey4(width, height, QImage::Format_RGB32);
    const int stride4 = ((width * 4 + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {  // bottom-up
        QByteArray row(stride4, '\0');
        for (int x = 0; x < width; ++x) {
            const int i = (x + 2 * y) % 16;
            row[x / 2] = char(row[x / 2] | (i << (x % 2 ? 0 : 4)));
            const int j = NearestGreyIndex(colors16[i], 16, 16);
            grey4.setPixel(x, y, qRgb(j, j, j));
        }
        bits4 += row;
    }
    WriteAll(PathOf("four.bmp"), BitmapFile(width, height, 4, 0, palette16, {}, bits4));
    sources.push_back({"four.bmp", 4, grey4});

    // 8 bits with coloured entries: nearest of the 256 greys.
    QImage indexed(width, height, QImage::Format_Indexed8);
    QList<QRgb> colors256;
    for (int i = 0; i < 256; ++i) colors256 << qRgb(i, (i * 7) % 256, 255 - i);
    indexed.setColorTable(colors256);
    QImage grey8(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = (x * 11 + y * 5) % 256;
            indexed.setPixel(x, y, uint(i));
            const int j = NearestGreyIndex(colors256[i], 256, 1);
            grey8.setPixel(x, y, qRgb(j, j, j));
        }
    }
    ASSERT_TRUE(QImageWriter(PathOf("indexed.bmp"), "bmp").write(indexed));
    sources.push_back({"indexed.bmp", 8, grey8});

    // 16 bits (5-5-5), 24 bits, 32 bits: RGB.
    QImage colour(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) colour.setPixel(x, y, qRgb(x * 7, 255 - y * 11, (x * y) % 256));
    ASSERT_TRUE(QImageWriter(PathOf("rgb.bmp"), "bmp").write(colour));
    sources.push_back({"rgb.bmp", 24, colour});
    QByteArray bits32;  // Qt writes no 32-bit bitmaps
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QRgb c = colour.pixel(x, y);
            bits32 += char(qBlue(c));
            bits32 += char(qGreen(c));
            bits32 += char(qRed(c));
            bits32 += char((x * 5) % 256);
        }
    }
    WriteAll(PathOf("argb.bmp"), BitmapFile(width, height, 32, 0, {}, {}, bits32));
    sources.push_back({"argb.bmp", 24, colour});  // the fourth byte is dropped, not applied
    QByteArray bits16;
    QImage rgb16(width, height, QImage::Format_RGB32);
    const int stride16 = ((width * 16 + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride16, '\0');
        for (int x = 0; x < width; ++x) {
            const int r = x % 32, g = (y * 3) % 32, b = (x + y) % 32;
            const int v = (r << 10) | (g << 5) | b;
            row[2 * x] = char(v & 0xFF);
            row[2 * x + 1] = char(v >> 8);
            // 5 bits widen to 8 by repeating their top bits.
            auto widen = [](int c) { return (c << 3) | (c >> 2); };
            rgb16.setPixel(x, y, qRgb(widen(r), widen(g), widen(b)));
        }
        bits16 += row;
    }
    WriteAll(PathOf("rgb16.bmp"), BitmapFile(width, height, 16, 0, {}, {}, bits16));
    sources.push_back({"rgb16.bmp", 24, rgb16});

    for (const Source& source : sources) {
        for (const QString compression :
             {"none", "lzw", "lzw:2", "smooth:0", "smooth:1", "smooth:2", "smooth:3", "smooth:4"}) {
            SCOPED_TRACE((source.name + " " + compression).toStdString());
            const QString out = PathOf("out.tif");
            ASSERT_TRUE(ConvertOk({PathOf(source.name), out, "--compression", compression}));
            const int smooth = compression.startsWith("smooth:") ? compression.back().digitValue() : 0;
            const int keep = 0xFF & ~((1 << smooth) - 1);  // of every stored byte

            // What the file holds, and what a reader shows for it.
            QImage shown(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const QRgb s = source.stored.pixel(x, y);
                    if (source.bits == 24) {
                        shown.setPixel(x, y, qRgb(qRed(s) & keep, qGreen(s) & keep, qBlue(s) & keep));
                    } else if (source.bits == 8) {
                        const int v = qRed(s) & keep;
                        shown.setPixel(x, y, qRgb(v, v, v));
                    } else if (source.bits == 4) {
                        // Odd pixels sit in the low half of their byte; a reader scales
                        // 0..15 to 0..255.
                        const int j = x % 2 ? qRed(s) & (keep & 0xF) : qRed(s);
                        shown.setPixel(x, y, qRgb(17 * j, 17 * j, 17 * j));
                    } else {
                        // Stored 1 for black; smoothing clears the last bits of a byte,
                        // which become white.
                        const bool cleared = x % 8 >= 8 - smooth;
                        shown.setPixel(x, y, cleared ? qRgb(255, 255, 255) : s);
                    }
                }
            }
            ExpectReadersAgree(out, shown);
            ExpectLayout(out, width, height, source.bits, compression);
            const TiffLayout l = ParseTiff(ReadAll(out));
            const std::vector<std::uint32_t> photometric{source.bits == 1 ? 0u : source.bits == 24 ? 2u : 1u};
            EXPECT_EQ(l.tags.at(262), photometric);

            // pictavo reads its own file back to the same picture, except 4-bit greys: the
            // loader draws sample j as 16 j + 15 and stores the nearest grey of its
            // palette 0, 16, ..., 240, that is 16 (j + 1), and 240 for j = 15.
            QImage back = shown;
            if (source.bits == 4)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const int j = std::min(qRed(shown.pixel(x, y)) / 17 + 1, 15);
                        back.setPixel(x, y, qRgb(16 * j, 16 * j, 16 * j));
                    }
            EXPECT_TRUE(SameRgb(LoadedBack(out), back)) << "loaded back by pictavo";
        }
    }
}

// Small, wide and tall pictures: one strip, one row per strip, a strip of 32768 rows.
TEST_F(TiffOutputTest, SmallWideAndTallPictures) {
    struct Case {
        const char* name;
        QImage image;
        int bits;
    };
    auto pattern = [](int w, int h, QImage::Format format) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 13) % 256, (y * 7) % 256, (x ^ y) % 256));
        if (format == QImage::Format_Mono) {
            QImage mono(w, h, QImage::Format_Mono);
            mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) mono.setPixel(x, y, uint((x + y / 3) % 3 == 0));
            return mono;
        }
        return image;
    };
    const Case cases[] = {
        {"one.bmp", pattern(1, 1, QImage::Format_RGB32), 24},
        {"square.bmp", pattern(200, 200, QImage::Format_RGB32), 24},  // four strips
        {"wide.bmp", pattern(11000, 2, QImage::Format_RGB32), 24},    // one row per strip
        {"tall.bmp", pattern(8, 40000, QImage::Format_Mono), 1},      // strips of 32768 rows
        {"narrow.bmp", pattern(1, 300, QImage::Format_Mono), 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QImageWriter(PathOf(c.name), "bmp").write(c.image)) << c.name;
        for (const QString compression : {"none", "lzw", "lzw:2"}) {
            SCOPED_TRACE(std::string(c.name) + " " + compression.toStdString());
            const QString out = PathOf("out.tif");
            ASSERT_TRUE(ConvertOk({PathOf(c.name), out, "--compression", compression}));
            ExpectReadersAgree(out, c.image);
            ExpectLayout(out, c.image.width(), c.image.height(), c.bits, compression);
            EXPECT_TRUE(SameRgb(LoadedBack(out), c.image));
        }
    }
    // The numbers of the square one, uncompressed: four strips of 54 rows.
    ASSERT_TRUE(ConvertOk({PathOf("square.bmp"), PathOf("square.tif"), "--compression", "none"}));
    const TiffLayout l = ParseTiff(ReadAll(PathOf("square.tif")));
    EXPECT_EQ(l.offsets, (std::vector<std::uint32_t>{214, 32614, 65014, 97414}));
    EXPECT_EQ(l.counts, (std::vector<std::uint32_t>{32400, 32400, 32400, 22800}));
    EXPECT_EQ(l.tags.at(278), std::vector<std::uint32_t>{54});
}

// A PNG with alpha goes out as RGBA with unassociated alpha, its own straight pixels;
// a JPEG as its working bitmap, grey as grey.
TEST_F(TiffOutputTest, DecodedPicturesWithAndWithoutAlpha) {
    QImage alpha(9, 7, QImage::Format_ARGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) alpha.setPixel(x, y, qRgba(255 - y * 30, 100, x * 20, x * 31));
    ASSERT_TRUE(alpha.save(PathOf("alpha.png")));
    for (const QString compression : {"none", "lzw", "lzw:2"}) {
        SCOPED_TRACE(compression.toStdString());
        const QString out = PathOf("alpha.tif");
        ASSERT_TRUE(ConvertOk({PathOf("alpha.png"), out, "--compression", compression}));
        for (const auto& [tool, args] : {std::pair<QString, QStringList>{"tiffinfo", {"-D", out}}, {"tiffdump", {out}}}) {
            const RunResult r = RunProgram(FindTool(tool), args);
            EXPECT_EQ(r.exitCode, 0) << tool.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << tool.toStdString() << ": " << r.err.toStdString();
        }
        const QByteArray bytes = ReadAll(out);
        const TiffLayout l = ParseTiff(bytes);
        ASSERT_TRUE(l.valid) << l.problem;
        EXPECT_EQ(U16(bytes, 8), 15);
        EXPECT_EQ(l.tags.at(277), std::vector<std::uint32_t>{4});
        EXPECT_EQ(l.tags.at(338), std::vector<std::uint32_t>{2});
        if (compression != "none") {
            EXPECT_EQ(l.tags.at(317), std::vector<std::uint32_t>{compression == "lzw:2" ? 2u : 1u});
        } else {
            // The samples as the PNG holds them, red, green, blue, alpha.
            ASSERT_EQ(l.offsets.size(), 1u);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    const QRgb c = alpha.pixel(x, y);
                    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + l.offsets[0] +
                                    4 * (y * 9 + x);
                    ASSERT_EQ(qRgba(p[0], p[1], p[2], p[3]), c) << x << ", " << y;
                }
        }
        // Qt reads premultiplied pixels: alpha exact, colours within rounding.
        const QImage byQt = ReadWithQt(out, "tiff").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(byQt.size(), alpha.size());
        const QImage expected = alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const QRgb got = byQt.pixel(x, y), want = expected.pixel(x, y);
                ASSERT_EQ(qAlpha(got), qAlpha(want)) << x << ", " << y;
                ASSERT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                              std::abs(qBlue(got) - qBlue(want)),
                          3)
                    << x << ", " << y;
            }
        // pictavo reads its own file back to the straight pixels: its PNG of the picture.
        ASSERT_TRUE(ConvertOk({out, PathOf("back.png"), "--size", "original", "--overwrite"}));
        const QImage back = ReadWithQt(PathOf("back.png"), "png").convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(back.size(), alpha.size());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(back.pixel(x, y), alpha.pixel(x, y)) << x << ", " << y;
    }

    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(QColor(77, 77, 77));
    ASSERT_TRUE(grey.save(PathOf("grey.jpg"), "jpeg", 95));
    ASSERT_TRUE(ConvertOk({PathOf("grey.jpg"), PathOf("grey.tif")}));
    ExpectReadersAgree(PathOf("grey.tif"), ReadWithQt(PathOf("grey.jpg"), "jpeg"));
    EXPECT_EQ(ParseTiff(ReadAll(PathOf("grey.tif"))).tags.at(258), std::vector<std::uint32_t>{8});
}

}  // namespace
}  // namespace acceptance
