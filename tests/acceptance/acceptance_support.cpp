/*
 * Runs the converter as a child process, writes input pictures with libpng, libjpeg and giflib or
 * byte by byte, and takes icon, BMP and TIFF files apart by their offsets. The fixture gives a
 * test its own directory, fills in the options it leaves out and turns bad process results into
 * test failures. The icon and TIFF parsers report a problem text instead of failing the test
 * themselves. The pixel accessors of IconFile index the bytes unchecked, so they need an icon that
 * ParseIcon found valid and coordinates inside it.
 */
#include "acceptance_support.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include <png.h>
#include <jpeglib.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace acceptance {

// Blocks until the program ends or timeoutMs runs out. A program that does not start returns
// before started is set; one that takes too long is killed and counted as crashed, and what it had
// printed is still returned.
RunResult RunProgram(const QString& program, const QStringList& args, int timeoutMs) {
    RunResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) return result;
    result.started = true;
    // Ends the child's standard input, so that a program reading it sees end of file instead of
    // waiting for the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the kill up to 5 seconds to take effect before the output is collected.
        process.waitForFinished(5000);
        result.crashed = true;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // An exit code means something only after a normal exit, so a crash reports -1. After a
    // timeout exitCode keeps its initial value.
    if (!result.crashed) {
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = result.crashed ? -1 : process.exitCode();
    }
    return result;
}

// Searches PATH; the result is empty when there is no such executable.
QString FindTool(const QString& name) { return QStandardPaths::findExecutable(name); }

// Counts line ends, so a last line without one is left out: "a\nb" gives 1.
int LineCount(const QByteArray& text) { return int(text.count('\n')); }

// A file that cannot be opened gives the same empty result as an empty file; the parsers below
// turn both down by their size checks.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The fatal assertions need a void function and leave only this one, so a caller goes on after a
// failed write unless it checks for the failure.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Little-endian: the bytes 34 12 give 0x1234. An offset outside the data gives 0, so the parsers
// can read fields without a check of their own.
std::uint16_t U16(const QByteArray& bytes, qsizetype offset) {
    if (offset < 0 || offset + 2 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t U32(const QByteArray& bytes, qsizetype offset) {
    if (offset < 0 || offset + 4 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The depth is at 14 (file header) + 14 within the info header, hence 28 and the minimum of 30
// bytes. Anything that is not a BMP gives 0.
int BmpBitCount(const QString& path) {
    const QByteArray bytes = ReadAll(path);
    if (bytes.size() < 30 || !bytes.startsWith("BM")) return 0;
    return U16(bytes, 28);
}

QImage ReadWithQt(const QString& path, const char* format, QString* error) {
    QImageReader reader(path, format);
    // Keeps the pixels as stored; an orientation in the file's metadata is not applied.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() && error) *error = reader.errorString();
    return image;
}

std::uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

::testing::AssertionResult SameRgb(const QImage& actual, const QImage& expected, int tolerance) {
    // A null image would otherwise be reported as a mere size difference, which hides that reading
    // failed.
    if (actual.isNull()) return ::testing::AssertionFailure() << "no image was read";
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << " x " << actual.height()
                                             << ", expected " << expected.width() << " x " << expected.height();
    // One common format lets a palette image be compared with an RGB one by colour. Alpha is not
    // compared.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pe = e.pixel(x, y);
            if (std::abs(qRed(pa) - qRed(pe)) > tolerance || std::abs(qGreen(pa) - qGreen(pe)) > tolerance ||
                std::abs(qBlue(pa) - qBlue(pe)) > tolerance) {
                // Counts all differing pixels but spells out only the first four, which keeps the
                // message readable for large pictures.
                if (differing++ < 4) {
                    char text[96];
                    std::snprintf(text, sizeof text, " (%d,%d): %06X expected %06X;", x, y, pa & 0xFFFFFFu,
                                  pe & 0xFFFFFFu);
                    first << text;
                }
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ:" << first.str();
}

// Icon file -----------------------------------------------------------------------------

std::uint32_t IconFile::Index(int x, int y) const {
    // Rows are stored bottom-up while y counts from the top: at height 32, y = 0 reads stored row
    // 31.
    const std::uint32_t row = colorOffset + colorStride * std::uint32_t(height - 1 - y);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + row;
    switch (bitCount) {
    // The leftmost pixel is in the highest bit: x = 10 reads bit 5 of byte 1.
    case 1: return (p[x / 8] >> (7 - x % 8)) & 1u;
    // Two pixels share a byte, the even x in the high half: x = 5 is the low half of byte 2.
    case 4: return (p[x / 2] >> (x % 2 ? 0 : 4)) & 0xFu;
    case 8: return p[x];
    default: return 0;
    }
}

// Gives 0xRRGGBB at any depth handled here. An index beyond the palette gives 0xFF000000, which
// differs from every real result because those leave the top byte 0; a bad index therefore cannot
// pass for black.
std::uint32_t IconFile::Color(int x, int y) const {
    if (bitCount <= 8) {
        const std::uint32_t i = Index(x, y);
        return i < palette.size() ? palette[i] : 0xFF000000u;
    }
    const std::uint32_t row = colorOffset + colorStride * std::uint32_t(height - 1 - y);
    // Direct colour is stored blue, green, red; at 32 bits the fourth byte is left out of the
    // result.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + row + x * (bitCount / 8);
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// A set bit marks a transparent pixel. The mask has its own stride but the same bottom-up rows and
// highest-bit-first order as 1-bit colours.
bool IconFile::Masked(int x, int y) const {
    const std::uint32_t row = maskOffset + maskStride * std::uint32_t(height - 1 - y);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + row;
    return (p[x / 8] >> (7 - x % 8)) & 1u;
}

// Accepts one strict layout: a single image straight after its directory entry, then colour table,
// colours and mask with nothing behind them. The first mismatch ends the parse with its reason in
// problem and the fields read so far; valid is set only when every check has passed.
IconFile ParseIcon(const QString& path) {
    IconFile icon;
    icon.bytes = ReadAll(path);
    const QByteArray& b = icon.bytes;
    auto fail = [&](const char* why) {
        icon.problem = why;
        return icon;
    };
    // 62 is 6 bytes of header, 16 of directory entry and 40 of bitmap header. The direct reads of
    // b[6] to b[8] below rely on this check.
    if (b.size() < 62) return fail("shorter than header, directory entry and bitmap header");
    if (U16(b, 0) != 0 || U16(b, 2) != 1 || U16(b, 4) != 1) return fail("not a one-image icon file");
    icon.colorCount = static_cast<unsigned char>(b[8]);
    icon.bytesInImage = U32(b, 14);
    icon.imageOffset = U32(b, 18);
    if (icon.imageOffset != 22) return fail("image not at offset 22");
    if (U32(b, 22) != 40) return fail("bitmap header not 40 bytes");
    icon.width = int(U32(b, 26));
    // The bitmap header's height counts colour and mask rows together: 64 for an icon 32 high. An
    // odd value fails the comparison with 2 * height below.
    const int doubled = int(U32(b, 30));
    icon.height = doubled / 2;
    icon.bitCount = U16(b, 36);
    // The directory has one byte per side, so 256 is stored as 0; masking the real size with 0xFF
    // makes the two agree.
    const int dirWidth = static_cast<unsigned char>(b[6]), dirHeight = static_cast<unsigned char>(b[7]);
    if (dirWidth != (icon.width & 0xFF) || dirHeight != (icon.height & 0xFF) || doubled != 2 * icon.height)
        return fail("directory entry and bitmap header disagree on the size");
    if (U16(b, 12) != icon.bitCount) return fail("directory entry and bitmap header disagree on the depth");
    const std::uint32_t colors = U32(b, 54);
    icon.palette.reserve(colors);
    for (std::uint32_t i = 0; i < colors; ++i) {
        // Table entries take four bytes in blue, green, red order; the fourth is not kept.
        const qsizetype at = 62 + 4 * qsizetype(i);
        if (at + 4 > b.size()) return fail("colour table truncated");
        const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
        icon.palette.push_back((std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]);
    }
    // Rows are padded to whole 32-bit units. A width of 17 at 4 bits is 68 bits, rounded up to 96,
    // so 12 bytes; its mask row takes 32 bits, 4 bytes.
    icon.colorStride = ((std::uint32_t(icon.width) * std::uint32_t(icon.bitCount) + 31) & ~31u) / 8;
    icon.maskStride = ((std::uint32_t(icon.width) + 31) & ~31u) / 8;
    icon.colorOffset = 62 + 4 * colors;
    icon.maskOffset = icon.colorOffset + icon.colorStride * std::uint32_t(icon.height);
    const std::uint64_t end = std::uint64_t(icon.maskOffset) + std::uint64_t(icon.maskStride) * std::uint32_t(icon.height);
    // An exact match turns down missing rows and trailing bytes alike. For 16 x 16 at 8 bits with
    // 256 colours the end is 62 + 1024 + 256 + 64 = 1406, and the directory must say 1384 bytes.
    if (end != std::uint64_t(b.size())) return fail("file length is not that of header, colours and mask");
    if (icon.bytesInImage != end - 22) return fail("bytes in image do not match the file");
    icon.valid = true;
    return icon;
}

// PNG -----------------------------------------------------------------------------------

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Null when the file cannot be opened; unique_ptr then skips the closer, so fclose never gets a
// null pointer.
FilePtr OpenForWriting(const QString& path) { return FilePtr(std::fopen(QFile::encodeName(path).constData(), "wb")); }

}  // namespace

// Writes the rows exactly as the spec has them: no transform is applied, so samples below 8 bits
// must already be packed. False means that the file did not open, libpng could not set up its
// structures or it reported an error.
bool WritePng(const QString& path, const PngSpec& spec) {
    FilePtr file = OpenForWriting(path);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Frees the libpng structures on every way out. Declared after file, it runs before the file
    // is closed.
    struct Guard {
        png_structp& png;
        png_infop& info;
        ~Guard() { png_destroy_write_struct(&png, &info); }
    } guard{png, info};
    if (!info) return false;
    // palette and rows are built before setjmp, so a jump back from libpng finds them complete and
    // the return destroys them normally.
    std::vector<png_color> palette;
    for (std::uint32_t c : spec.palette)
        palette.push_back(png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    std::vector<png_bytep> rows;
    for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    // libpng reports an error by jumping back to here, where setjmp then returns nonzero. The
    // calls that can fail this way must come after it.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file.get());
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // For palette images this holds one alpha per entry, from the first on; entries beyond the
    // list are opaque.
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    // For grey and RGB images the transparency chunk names a single colour instead; which of the
    // fields counts depends on the colour type.
    if (spec.hasTransparentColor) {
        png_color_16 color{};
        color.gray = spec.trnsGrey;
        color.red = spec.trnsRed;
        color.green = spec.trnsGreen;
        color.blue = spec.trnsBlue;
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    // png_write_png writes the whole file from what info holds, so the rows must be attached
    // first.
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// JPEG ----------------------------------------------------------------------------------

bool WriteJpeg(const QString& path, const QImage& image, int quality, bool progressive, bool arithmetic,
               int restartRows) {
    FilePtr file = OpenForWriting(path);
    if (!file) return false;
    // Only an 8-bit grey image becomes a one-component JPEG; all others are converted to three
    // bytes per pixel, the layout JCS_RGB expects.
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage source = grey ? image : image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. The standard one ends the process on a fatal error, so false here only means that
    // the file did not open.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    struct Guard {
        jpeg_compress_struct& c;
        ~Guard() { jpeg_destroy_compress(&c); }
    } guard{cinfo};
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = JDIMENSION(source.width());
    cinfo.image_height = JDIMENSION(source.height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, which must be set before, and would overwrite
    // quality, progression, coding and restart settings, which therefore follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    // Counted in rows of coded blocks, not pixel rows; 0 writes no restart markers.
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Lines are fetched one by one because QImage may pad them; jpeg_write_scanlines advances
        // next_scanline and so ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(source.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

// GIF -----------------------------------------------------------------------------------

bool WriteGif(const QString& path, const GifSpec& spec) {
    int error = 0;
    // false lets an existing file be overwritten.
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif) return false;
    // Closes the file on the early returns. The regular close at the end clears the pointer, so
    // that it is not closed twice.
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int e = 0;
            if (gif) EGifCloseFile(gif, &e);
        }
    } closer{gif};
    // GIF colour tables have a power of two as their size: 5 colours give 8 entries, the last
    // three black.
    int size = 2;
    while (size < int(spec.palette.size())) size *= 2;
    std::vector<GifColorType> colors(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < spec.palette.size(); ++i)
        colors[i] = GifColorType{GifByteType(spec.palette[i] >> 16), GifByteType(spec.palette[i] >> 8),
                                 GifByteType(spec.palette[i])};
    ColorMapObject* map = GifMakeMapObject(size, colors.data());
    if (!map) return false;
    struct MapFree {
        ColorMapObject* m;
        ~MapFree() { GifFreeMapObject(m); }
    } mapFree{map};
    // With a local map the global one becomes a grey ramp, 0, 63, 127, 191 for size 4, so a reader
    // that takes the wrong table shows greys instead of the palette's colours.
    std::vector<GifColorType> greys(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < greys.size(); ++i) {
        const GifByteType v = GifByteType(i * 255 / greys.size());
        greys[i] = GifColorType{v, v, v};
    }
    ColorMapObject* globalMap = spec.localMap ? GifMakeMapObject(size, greys.data()) : nullptr;
    struct GlobalFree {
        ColorMapObject* m;
        ~GlobalFree() {
            if (m) GifFreeMapObject(m);
        }
    } globalFree{globalMap};
    // Selects GIF89a, which the transparency extension needs. The version is written with the
    // screen descriptor, so it must be chosen before.
    EGifSetGifVersion(gif, true);
    // A screen side smaller than the image's is raised to it, so 0 means the image's own size.
    const int screenWidth = std::max(spec.screenWidth, spec.width), screenHeight = std::max(spec.screenHeight, spec.height);
    if (EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, spec.background, spec.localMap ? globalMap : map) ==
        GIF_ERROR)
        return false;
    // A negative index writes no extension. The block applies to the image that follows, so it
    // must precede the image descriptor.
    if (spec.transparentIndex >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = 0;
        gcb.TransparentColor = spec.transparentIndex;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_ERROR) return false;
    }
    if (EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlaced, spec.localMap ? map : nullptr) ==
        GIF_ERROR)
        return false;
    std::vector<int> order;
    if (spec.interlaced) {
        // giflib writes lines in the order given, so interlacing is done here. A height of 10
        // gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < spec.height; y += steps[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < spec.height; ++y) order.push_back(y);
    }
    for (int y : order) {
        GifPixelType* line = const_cast<GifPixelType*>(spec.indices.data() + std::size_t(y) * std::size_t(spec.width));
        if (EGifPutLine(gif, line, spec.width) == GIF_ERROR) return false;
    }
    // Closing writes the trailer, so its result decides as well whether the file is complete.
    const int closed = EGifCloseFile(gif, &error);
    closer.gif = nullptr;
    return closed == GIF_OK;
}

// Joins headers, masks, palette and pixels without checking or padding: the caller supplies rows
// already padded and in stored order. A negative height keeps its two's complement bits, which in
// a BMP means rows from the top down.
QByteArray BitmapFile(int width, int height, int bits, std::uint32_t compression, const QByteArray& palette,
                      const QByteArray& masks, const QByteArray& pixels) {
    QByteArray info(40, '\0');
    auto put32 = [](QByteArray& b, int at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = char(v >> (8 * k));
    };
    put32(info, 0, 40);
    put32(info, 4, std::uint32_t(width));
    put32(info, 8, std::uint32_t(height));
    info[12] = 1;
    info[14] = char(bits);
    put32(info, 16, compression);
    put32(info, 20, std::uint32_t(pixels.size()));
    put32(info, 32, std::uint32_t(palette.size() / 4));
    QByteArray file("BM");
    file.append(QByteArray(12, '\0'));
    // Where the pixels start: with 256 colours and no masks 54 + 1024 = 1078.
    const std::uint32_t offset = 14 + 40 + std::uint32_t(masks.size() + palette.size());
    put32(file, 2, offset + std::uint32_t(pixels.size()));
    put32(file, 10, offset);
    return file + info + masks + palette + pixels;
}

// TIFF --------------------------------------------------------------------------------

TiffLayout ParseTiff(const QByteArray& b) {
    TiffLayout layout;
    if (b.size() < 8 || !b.startsWith("II") || U16(b, 2) != 42) {
        layout.problem = "no little-endian TIFF header";
        return layout;
    }
    const std::uint32_t ifd = U32(b, 4);
    const int count = U16(b, ifd);
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = qsizetype(ifd) + 2 + 12 * i;
        const int tag = U16(b, e), type = U16(b, e + 2);
        const std::uint32_t n = U32(b, e + 4);
        // The order must be strictly ascending, so a repeated tag is refused too.
        if (tag <= previous) {
            layout.problem = "tags not in ascending order";
            return layout;
        }
        previous = tag;
        // Type 3 is the 16-bit SHORT; every other type is read as 32-bit values.
        const int width = type == 3 ? 2 : 4;
        // Values of up to 4 bytes stand in the entry itself, larger ones at the offset it holds:
        // two SHORTs are inline, three take 6 bytes and are elsewhere.
        const qsizetype at = n * std::uint32_t(width) <= 4 ? e + 8 : qsizetype(U32(b, e + 8));
        std::vector<std::uint32_t> values;
        for (std::uint32_t k = 0; k < n; ++k)
            values.push_back(width == 2 ? U16(b, at + 2 * qsizetype(k)) : U32(b, at + 4 * qsizetype(k)));
        layout.tags[tag] = values;
    }
    // 273 and 279 are the strips' offsets and byte counts. A missing tag gives an empty list, and
    // the layout still counts as valid.
    layout.offsets = layout.tags[273];
    layout.counts = layout.tags[279];
    layout.valid = true;
    return layout;
}

// Overwrites one value of a tag in place, finding it by the same entry layout as ParseTiff. On
// false the bytes are unchanged. A value wider than the field loses its high bytes.
bool PatchTiffTag(QByteArray& bytes, int tag, int index, std::uint32_t value) {
    if (bytes.size() < 8 || !bytes.startsWith("II")) return false;
    const std::uint32_t ifd = U32(bytes, 4);
    const int count = U16(bytes, ifd);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = qsizetype(ifd) + 2 + 12 * i;
        if (U16(bytes, entry) != tag) continue;
        const int type = U16(bytes, entry + 2);
        const std::uint32_t values = U32(bytes, entry + 4);
        const int width = type == 3 ? 2 : 4;
        // The cast turns a negative index into a huge one, so this check refuses it as well.
        if (std::uint32_t(index) >= values) return false;
        const qsizetype at = values * width <= 4 ? entry + 8 + index * width : qsizetype(U32(bytes, entry + 8)) + index * width;
        if (at + width > bytes.size()) return false;
        for (int k = 0; k < width; ++k) bytes[at + k] = char(value >> (8 * k));
        return true;
    }
    return false;
}

// Fixture -------------------------------------------------------------------------------

void AcceptanceTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromUtf8(info->test_suite_name()) + "_" + QString::fromUtf8(info->name());
    // Names of parameterised tests contain slashes, which would otherwise make nested directories.
    name.replace('/', '_');
    // The process id keeps test programs that run at the same time apart; a leftover directory of
    // the same name is emptied out before use.
    dir_ = QDir::temp().filePath("pictavo_acceptance_" + QString::number(::getpid()) + "_" + name);
    QDir(dir_).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(dir_));
}

void AcceptanceTest::TearDown() {
    // A failed test keeps its directory, so that its files can be examined.
    if (!HasFailure()) QDir(dir_).removeRecursively();
}

QString AcceptanceTest::PathOf(const QString& name) const { return QDir(dir_).filePath(name); }

RunResult AcceptanceTest::Convert(QStringList args) const {
    // The window's choices for every icon option left out: "Original", "256 colors",
    // "Automatic", pixels scaled by nearest neighbour, the picture stretched to the square,
    // averaged in linear light, the fixed colour tables without dithering.
    const std::pair<const char*, const char*> choices[] = {
        {"--size", "original"}, {"--colors", "256"},   {"--transparency", "auto"}, {"--scale", "nearest"},
        {"--fit", "stretch"},   {"--light", "linear"}, {"--palette", "fixed"},     {"--dither", "none"}};
    // Only options the test left out are added, so its own values win. An option counts as present
    // when it is an argument by itself.
    for (const auto& [option, value] : choices)
        if (!args.contains(QLatin1String(option))) args << QLatin1String(option) << QLatin1String(value);
    return RunProgram(QStringLiteral(PICTAVO_CONVERT), args);
}

// Stricter than Tool: any text on standard error fails it even with exit code 0. The failure is
// not fatal, so the test runs on and can act on the result.
bool AcceptanceTest::ConvertOk(const QStringList& args) const {
    const RunResult r = Convert(args);
    const bool ok = r.started && !r.crashed && r.exitCode == 0 && r.err.isEmpty();
    EXPECT_TRUE(ok) << "pictavo-convert " << args.join(' ').toStdString() << ": exit " << r.exitCode
                    << (r.crashed ? " (crashed)" : "") << ", stderr: " << r.err.toStdString();
    return ok;
}

// Standard error is only quoted, not judged. A tool that is not installed has an empty path, does
// not start and so fails here.
bool AcceptanceTest::Tool(const QString& name, const QStringList& args) const {
    const RunResult r = RunProgram(FindTool(name), args);
    const bool ok = r.started && !r.crashed && r.exitCode == 0;
    EXPECT_TRUE(ok) << name.toStdString() << " " << args.join(' ').toStdString() << ": exit " << r.exitCode
                    << ", stderr: " << r.err.toStdString();
    return ok;
}

}  // namespace acceptance
