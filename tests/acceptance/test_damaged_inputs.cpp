// Damaged, truncated and hostile files of every input format: pictavo-convert ends with
// exit status 1 and one line on standard error that names the file; it never crashes,
// hangs or writes an output.

#include "acceptance_support.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

namespace acceptance {
namespace {

class DamagedInputTest : public AcceptanceTest {
protected:
    // Expects the input to be refused as the loader refuses files.
    void ExpectRefused(const QString& in, const std::string& what) const {
        SCOPED_TRACE(what);
        const QString out = PathOf("out.ico");
        QFile::remove(out);
        const RunResult r = Convert({in, out});
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.crashed) << "crashed or hung";
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_EQ(LineCount(r.err), 1) << r.err.toStdString();
        // Named once: the decoders' messages that name the file are not prefixed again.
        EXPECT_EQ(r.err.count(QFile::encodeName(in)), 1) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }

    void ExpectLoadedOrRefused(const QString& in, const std::string& what) const {
        SCOPED_TRACE(what);
        const RunResult r = Convert({in, PathOf("out.ico")});
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.crashed) << "crashed or hung";
        if (r.exitCode == 0) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            EXPECT_EQ(LineCount(r.err), 1) << r.err.toStdString();
        }
    }

    // The valid file cut at a few places: in the header, early in the data, in the middle
    // and near the end, each losing pixel data.
    void ExpectTruncationsRefused(const QString& name, const QByteArray& whole) const {
        const qsizetype size = whole.size();
        for (const qsizetype length : {qsizetype(0), qsizetype(8), qsizetype(30), size / 3, size / 2, size * 9 / 10}) {
            if (length < 0 || length >= size) continue;
            const QString cut = PathOf("cut_" + QString::number(length) + "_" + name);
            WriteAll(cut, whole.left(length));
            ExpectRefused(cut, name.toStdString() + " cut to " + std::to_string(length) + " of " + std::to_string(size));
        }
    }

    QString Damaged(const QString& name, QByteArray bytes, qsizetype at, const QByteArray& with) const {
        bytes.replace(at, with.size(), with);
        const QString path = PathOf(name);
        WriteAll(path, bytes);
        return path;
    }
};

// A picture with enough detail that every format needs several blocks of data.
QImage Picture() {
    QImage image(67, 45, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
    return image;
}

QByteArray Encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A 40 x 30 GIF through giflib (Qt writes none).
QByteArray GifBytes(const QString& path, bool interlaced) {
    GifSpec gif;
    gif.width = 40;
    gif.height = 30;
    gif.interlaced = interlaced;
    for (int i = 0; i < 16; ++i) gif.palette.push_back(std::uint32_t(i * 0x101010));
    for (int i = 0; i < 40 * 30; ++i) gif.indices.push_back(std::uint8_t((i * 7 + i / 40) % 16));
    EXPECT_TRUE(WriteGif(path, gif));
    return ReadAll(path);
}

TEST_F(DamagedInputTest, TruncatedFilesOfEveryFormat) {
    const QImage picture = Picture();
    ExpectTruncationsRefused("rgb.bmp", Encoded(picture, "bmp"));
    ExpectTruncationsRefused("indexed.bmp", Encoded(picture.convertToFormat(QImage::Format_Indexed8), "bmp"));
    ExpectTruncationsRefused("rgb.png", Encoded(picture, "png"));
    ExpectTruncationsRefused("baseline.jpg", Encoded(picture, "jpeg"));
    ExpectTruncationsRefused("progressive.jpg", Encoded(picture, "jpeg", true));
    ExpectTruncationsRefused("picture.gif", GifBytes(PathOf("picture.gif"), false));
    ExpectTruncationsRefused("rgb.tif", Encoded(picture, "tiff"));

    // libpng's interlaced file and giflib's interlaced one.
    PngSpec png;
    png.width = 40;
    png.height = 30;
    png.colorType = 2;  // RGB
    png.interlaced = true;
    for (int y = 0; y < 30; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 120; ++x) row.push_back(std::uint8_t(x * y + x));
        png.rows.push_back(row);
    }
    ASSERT_TRUE(WritePng(PathOf("interlaced.png"), png));
    ExpectTruncationsRefused("interlaced.png", ReadAll(PathOf("interlaced.png")));
    ExpectTruncationsRefused("interlaced.gif", GifBytes(PathOf("interlaced.gif"), true));
}

TEST_F(DamagedInputTest, TruncatedTiffsFromLibtiff) {
    REQUIRE_TOOL("tiffcp");
    const QString base = PathOf("base.tif");
    ASSERT_TRUE(Picture().save(base, "tiff"));
    for (const char* compression : {"none", "lzw", "lzw:2"}) {
        const QString out = PathOf(QString("strips_") + compression + ".tif");
        ASSERT_TRUE(Tool("tiffcp", {"-c", compression, "-r", "4", base, out}));
        ExpectTruncationsRefused(QString("strips_") + compression + ".tif", ReadAll(out));
    }
}

// pictavo's own TIFF files put the directory first, so that a cut leaves it whole and
// only the strips are missing.
TEST_F(DamagedInputTest, TruncatedTiffsWithTheDirectoryFirst) {
    const QString bmp = PathOf("picture.bmp");
    ASSERT_TRUE(Picture().save(bmp));
    for (const char* compression : {"none", "lzw"}) {
        const QString tif = PathOf(QString("own_") + compression + ".tif");
        ASSERT_TRUE(ConvertOk({bmp, tif, "--compression", compression}));
        ASSERT_EQ(U32(ReadAll(tif), 4), 8u);
        ExpectTruncationsRefused(QString("own_") + compression + ".tif", ReadAll(tif));
    }
}

TEST_F(DamagedInputTest, DamagedHeadersAndData) {
    const QImage picture = Picture();
    const QByteArray bmp = Encoded(picture, "bmp"), png = Encoded(picture, "png"), jpeg = Encoded(picture, "jpeg"),
                     gif = GifBytes(PathOf("picture.gif"), false);
    const QByteArray garbage(64, '\xA5');
    // Bitmap: bits per pixel 7, a width of 2^30, a pixel offset past the end.
    ExpectRefused(Damaged("bits.bmp", bmp, 28, QByteArray("\x07\x00", 2)), "bmp bit count 7");
    ExpectRefused(Damaged("wide.bmp", bmp, 18, QByteArray("\x00\x00\x00\x40", 4)), "bmp width 2^30");
    ExpectRefused(Damaged("offset.bmp", bmp, 10, QByteArray("\xff\xff\xff\x00", 4)), "bmp pixel offset past the end");
    // PNG: signature, header chunk and image data overwritten.
    ExpectRefused(Damaged("signature.png", png, 1, "XYZ"), "png signature");
    ExpectRefused(Damaged("header.png", png, 16, garbage.left(13)), "png header chunk");
    ExpectRefused(Damaged("data.png", png, png.size() / 2, garbage), "png image data");
    // JPEG: frame header and entropy-coded data overwritten.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    ExpectRefused(Damaged("frame.jpg", jpeg, sof + 2, garbage.left(12)), "jpeg frame header");
    ExpectRefused(Damaged("markers.jpg", jpeg, 2, garbage), "jpeg markers");
    // GIF: signature and the LZW data.
    ExpectRefused(Damaged("signature.gif", gif, 0, "XIF89a"), "gif signature");
    ExpectRefused(Damaged("data.gif", gif, gif.size() - 80, garbage), "gif image data");
    // Not a picture at all, under each extension.
    for (const char* name : {"text.bmp", "text.png", "text.jpg", "text.jpeg", "text.gif", "text.tif", "text.tiff"}) {
        WriteAll(PathOf(name), "This is not a picture, just some text that happens to be here.\n");
        ExpectRefused(PathOf(name), name);
    }
}

// Hostile directories built from valid files: sizes that promise far more than the file
// holds, strips outside the file, no rows per strip, depths and compressions the loader
// does not handle, LZW data that is not LZW.
TEST_F(DamagedInputTest, HostileTiffDirectories) {
    REQUIRE_TOOL("tiffcp");
    const QString basePath = PathOf("base.tif"), lzwPath = PathOf("lzw.tif");
    ASSERT_TRUE(Picture().save(basePath, "tiff"));
    ASSERT_TRUE(Tool("tiffcp", {"-c", "none", "-r", "8", basePath, PathOf("strips.tif")}));
    ASSERT_TRUE(Tool("tiffcp", {"-c", "lzw", "-r", "8", basePath, lzwPath}));
    const QByteArray strips = ReadAll(PathOf("strips.tif")), lzw = ReadAll(lzwPath);
    struct Patch {
        int tag, index;
        std::uint32_t value;
    };
    struct Case {
        const char* name;
        const QByteArray* source;
        std::vector<Patch> patches;
    };
    const Case cases[] = {
        {"huge_width.tif", &strips, {{256, 0, 60000}}},
        {"huge_length.tif", &strips, {{257, 0, 60000}}},
        {"huge_both.tif", &strips, {{256, 0, 65535}, {257, 0, 65535}}},
        {"offset_outside.tif", &strips, {{273, 2, 4000000000u}}},
        {"offset_near_end.tif", &strips, {{273, 5, std::uint32_t(strips.size() - 10)}}},
        {"lzw_offset_outside.tif", &lzw, {{273, 3, 4000000000u}}},
        {"no_rows_per_strip.tif", &strips, {{278, 0, 0}}},
        {"lzw_no_rows_per_strip.tif", &lzw, {{278, 0, 0}}},
        {"zero_width.tif", &strips, {{256, 0, 0}}},
    };
    // Kinds outside the own codec go to libtiff, which reads such data as it can.
    const Case foreignCases[] = {
        {"two_bits.tif", &strips, {{258, 0, 2}, {258, 1, 2}, {258, 2, 2}}},
        {"sixteen_bits.tif", &strips, {{258, 0, 16}, {258, 1, 16}, {258, 2, 16}}},
        {"packbits.tif", &strips, {{259, 0, 32773}}},
        {"deflate.tif", &lzw, {{259, 0, 8}}},
    };
    auto patched = [&](const Case& c) {
        QByteArray bytes = *c.source;
        for (const Patch& p : c.patches) EXPECT_TRUE(PatchTiffTag(bytes, p.tag, p.index, p.value)) << c.name;
        WriteAll(PathOf(c.name), bytes);
        return PathOf(c.name);
    };
    for (const Case& c : cases) ExpectRefused(patched(c), c.name);
    for (const Case& c : foreignCases) ExpectLoadedOrRefused(patched(c), c.name);

    // A byte count past the file's end marks a truncated file, even where the whole-file
    // loader reads each LZW strip up to its end code and not by its count.
    QByteArray count = lzw;
    ASSERT_TRUE(PatchTiffTag(count, 279, 0, 65535));  // a SHORT in files from tiffcp
    WriteAll(PathOf("lzw_count_outside.tif"), count);
    ExpectRefused(PathOf("lzw_count_outside.tif"), "LZW byte count outside the file");
    // Damage that the loader survives by design: a strip whose code stream breaks off
    // shows zeros in its missing rows. Such a file loads or is refused; either way
    // nothing crashes.
    ExpectLoadedOrRefused(Damaged("scrambled.tif", lzw, 16, QByteArray(40, '\xFF')), "LZW data scrambled");
    // A directory pointer past the end, and into itself.
    QByteArray pointer = strips;
    pointer.replace(4, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
    WriteAll(PathOf("directory_outside.tif"), pointer);
    ExpectRefused(PathOf("directory_outside.tif"), "directory outside the file");
    // Entry counts: none, more than 256, more than the file holds.
    for (const std::uint16_t entries : {0, 300, 65535}) {
        QByteArray counted = strips;
        const std::uint32_t ifd = U32(counted, 4);
        counted[ifd] = char(entries & 0xFF);
        counted[ifd + 1] = char(entries >> 8);
        const QString name = PathOf(QString("entries_%1.tif").arg(entries));
        WriteAll(name, counted);
        ExpectRefused(name, "directory of " + std::to_string(entries) + " entries");
    }
}

}  // namespace
}  // namespace acceptance
