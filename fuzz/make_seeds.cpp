// Writes the seed corpora of the fuzz targets into <folder>/<target>/: small pictures
// made by the project's own writers (bitmap files, LZW streams, icons), by Qt's writers
// and giflib, and small TIFF files built byte by byte.
//
//   make_seeds <corpus folder>

#include <gif_lib.h>
#include <tiffio.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "icons/dib.h"
#include "icons/icns_file.h"
#include "icons/ico_file.h"
#include "icons/icon_entries.h"
#include "icons/png_encoder.h"
#include "raster/bitmap.h"
#include "icons/icon.h"
#include "tests/support/bitmaps.h"
#include "tests/support/icns_builder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/gzip.h"
#include "tests/support/webp_encoding.h"
#include "tiff/lzw.h"
#include "tiff/tiff_image.h"

using namespace pictavo;

namespace {

using Bytes = std::vector<std::uint8_t>;
// The corpus folder. main sets it before the first seed is made, and every path is built from it.
QString g_root;

// Creates the target's folder when needed and replaces a file of the same name. A short write
// counts as a failure like a failed open, and either ends the program with status 1, so a
// truncated seed does not go unnoticed.
void Save(const char* target, const QString& name, const Bytes& bytes) {
    QDir().mkpath(g_root + "/" + target);
    QFile file(g_root + "/" + target + "/" + name);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A small picture with a bit of everything: gradients, a hard edge, a repeated patch.
QImage Sample(int width, int height) {
    // ARGB32 is not premultiplied, so pixels of alpha 0 keep their red, green and blue. Those are
    // the pixels whose x + y is a multiple of 5, starting with (0, 0).
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x < width / 2) ? 40 : 220,
                                       (x + y) % 5 == 0 ? 0 : 255));
    return image;
}

// Encodes through Qt into memory. A negative quality leaves the writer's default. A format Qt
// cannot write ends the program, so callers need not check for an empty result.
Bytes Encode(const QImage& image, const char* format, int quality = -1, bool progressive = false) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        std::fprintf(stderr, "Qt cannot write %s: %s\n", format, qPrintable(writer.errorString()));
        std::exit(1);
    }
    return Bytes(data.begin(), data.end());
}

// Overwrites two bytes in place, low byte first: 0x0112 becomes 12 01. The bytes must already
// exist, and bits above the sixteenth are dropped.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
// The four-byte form of Put16, with the same need for existing bytes. A negative number cast by
// the caller is stored in two's complement: -2 becomes FE FF FF FF.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// --- BMP: the bitmap writer at every depth, and hand-made RLE and bit-field files.

TBitmap SampleBitmap(TPixelFormat format) {
    TBitmap bitmap;
    bitmap.SetSize(9, 5);
    const QImage image = Sample(9, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            const QRgb c = image.pixel(x, y);
            bitmap.SetPixel(x, y, RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))));
        }
    // The format changes last, so the pixels are painted in the bitmap's initial format and the
    // reduction to few colours is left to SetPixelFormat.
    bitmap.SetPixelFormat(format);
    return bitmap;
}

// Builds the 14-byte file header and the 40-byte info header, then leaves zeros for the caller to
// fill: extra bytes of palette or masks from offset 54, and the pixels after them. For the RLE8
// file that is 14 + 40 + 24 = 78 as the pixel offset and 98 bytes in all.
Bytes BmpHeader(int width, int height, int bits, std::uint32_t compression, std::uint32_t colors,
                std::size_t extra, std::size_t pixelBytes) {
    const std::size_t offset = 14 + 40 + extra;
    Bytes b(offset + pixelBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, std::uint32_t(offset));
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(width));
    // A negative height marks a top-down bitmap, and the cast keeps its bit pattern.
    Put32(b, 22, std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, std::uint32_t(bits));
    Put32(b, 30, compression);
    Put32(b, 34, std::uint32_t(pixelBytes));
    Put32(b, 46, colors);
    return b;
}

void BmpSeeds() {
    const struct { TPixelFormat format; const char* name; } kinds[] = {
        {pf1bit, "1bit.bmp"}, {pf4bit, "4bit.bmp"}, {pf8bit, "8bit.bmp"},
        {pf16bit, "16bit.bmp"}, {pf24bit, "24bit.bmp"}, {pf32bit, "32bit.bmp"}};
    for (const auto& kind : kinds) Save("bmp", kind.name, SampleBitmap(kind.format).SaveToMemory());

    // RLE8: 4 x 3, a run, an absolute run, a delta, end of line, end of bitmap.
    const Bytes rle8 = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 0, 0, 1};
    // Compression 1 is RLE8. Six palette colours cover the indexes 0 to 5 that the codes use.
    Bytes b = BmpHeader(4, 3, 8, 1, 6, 6 * 4, rle8.size());
    // A palette entry is blue, green, red and a zero byte. Entry 1 is stored as 40 30 20 00, and
    // even entry 5, 0xA0F140, leaves the fourth byte zero.
    for (int i = 0; i < 6; ++i) Put32(b, 54 + 4 * std::size_t(i), std::uint32_t(0x203040 * i));
    std::copy(rle8.begin(), rle8.end(), b.begin() + 54 + 24);
    Save("bmp", "rle8.bmp", b);
    // RLE4: 6 x 2.
    const Bytes rle4 = {6, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 0, 1};
    // Compression 2 is RLE4. The codes give one row of six pixels alternating 1 and 2, then a row
    // of four literal pixels 3, 4, 5, 6. Their two bytes are already an even count, so no padding
    // byte follows.
    b = BmpHeader(6, 2, 4, 2, 16, 16 * 4, rle4.size());
    for (int i = 0; i < 16; ++i) Put32(b, 54 + 4 * std::size_t(i), std::uint32_t(0x101010 * i));
    std::copy(rle4.begin(), rle4.end(), b.begin() + 54 + 64);
    Save("bmp", "rle4.bmp", b);
    // 16 bits 5-6-5 bit fields, 3 x 2, top-down.
    b = BmpHeader(3, -2, 16, 3, 0, 12, 2 * 8);
    // Compression 3 puts the red, green and blue masks where a palette would start, so the pixels
    // begin at 54 + 12 = 66. A row of three 16-bit pixels takes 6 bytes and is padded to 8, hence
    // 2 * 8 bytes of pixels.
    Put32(b, 54, 0xF800);
    Put32(b, 58, 0x07E0);
    Put32(b, 62, 0x001F);
    for (std::size_t i = 0; i < 16; ++i) b[66 + i] = std::uint8_t(i * 37);
    Save("bmp", "565.bmp", b);
}

// --- PNG and JPEG: Qt's writers.

void PngSeeds() {
    const QImage image = Sample(11, 7);
    Save("png", "argb.png", Encode(image, "png"));
    Save("png", "rgb.png", Encode(image.convertToFormat(QImage::Format_RGB888), "png"));
    Save("png", "grey.png", Encode(image.convertToFormat(QImage::Format_Grayscale8), "png"));
    Save("png", "grey16.png", Encode(image.convertToFormat(QImage::Format_Grayscale16), "png"));
    Save("png", "rgba64.png", Encode(image.convertToFormat(QImage::Format_RGBA64), "png"));
    Save("png", "mono.png", Encode(image.convertToFormat(QImage::Format_Mono), "png"));
    // Made straight from the ARGB picture, so its transparent pixels go into the palette
    // conversion.
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    Save("png", "palette_alpha.png", Encode(indexed, "png"));
    // RGB32 comes first to drop the alpha, so this palette is built from opaque colours.
    QImage opaque = image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
    Save("png", "palette.png", Encode(opaque, "png"));
}

// An APP1 payload: "Exif", two zero bytes and a TIFF structure whose first directory
// holds one Orientation entry.
Bytes ExifSegment(bool bigEndian, int orientation) {
    // The first two bytes name the byte order, II for low byte first and MM for high byte first;
    // every later number has to follow it.
    Bytes tiff = {std::uint8_t(bigEndian ? 'M' : 'I'), std::uint8_t(bigEndian ? 'M' : 'I')};
    // Appends the low bytes of v in the chosen order. Tag 274 in two bytes is 12 01 for II and 01
    // 12 for MM.
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff.push_back(std::uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    // The TIFF mark 42, the directory's offset 8 (just past this header) and a count of one entry.
    put(42, 2), put(8, 4), put(1, 2);
    // Tag 274 (Orientation), type 3 (a 16-bit number), count 1. The value sits at the front of its
    // four-byte field in both byte orders, so the two padding bytes come after it.
    put(274, 2), put(3, 2), put(1, 4), put(std::uint32_t(orientation), 2), put(0, 2);
    // A next-directory offset of 0 ends the chain. The structure is 26 bytes, and 32 with the Exif
    // mark.
    put(0, 4);
    Bytes segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

void JpegSeeds() {
    const QImage image = Sample(19, 13).convertToFormat(QImage::Format_RGB32);
    Save("jpeg", "baseline.jpg", Encode(image, "jpeg", 80));
    Save("jpeg", "progressive.jpg", Encode(image, "jpeg", 60, true));
    Save("jpeg", "grey.jpg", Encode(image.convertToFormat(QImage::Format_Grayscale8), "jpeg", 70));
    // The baseline picture with an EXIF segment turning it (orientation 6), after SOI.
    const Bytes exif = ExifSegment(false, 6);
    Bytes turned = Encode(image, "jpeg", 80);
    // A JPEG segment length is stored high byte first and counts its own two bytes: 32 bytes of
    // payload give 34, so the segment starts FF E1 00 22.
    Bytes app1 = {0xFF, 0xE1, std::uint8_t((exif.size() + 2) >> 8), std::uint8_t(exif.size() + 2)};
    app1.insert(app1.end(), exif.begin(), exif.end());
    // The SOI marker is two bytes, so offset 2 puts the segment ahead of everything else in the
    // picture.
    turned.insert(turned.begin() + 2, app1.begin(), app1.end());
    Save("jpeg", "exif_turned.jpg", turned);
}

// --- EXIF: APP1 payloads with an Orientation entry in either byte order.

void ExifSeeds() {
    // Orientation 2 is a mirror image, 6 and 8 are the two quarter turns.
    for (int orientation : {2, 6, 8}) {
        Save("exif", QString("ii_%1.bin").arg(orientation), ExifSegment(false, orientation));
        Save("exif", QString("mm_%1.bin").arg(orientation), ExifSegment(true, orientation));
    }
}

// --- libtiff: the kinds outside the own codec, written by libtiff into a temporary file.

struct LibtiffKind {
    const char* name;
    // The mode given to TIFFOpen: "b" asks for big-endian numbers and "8" for BigTIFF; a plain "w"
    // uses the machine's own byte order.
    const char* mode;
    // The values of the TIFF tags of these names; bits counts one sample, not a pixel.
    std::uint16_t compression, photometric, samples, bits, planar;
    int alpha;       // the extra sample's kind, -1 for none
    std::uint32_t tile;  // 0: strips
};

// Writes a 20 x 12 picture to a temporary file, reads it back and removes it. The same path serves
// every kind, so each call has to finish with the file before the next one starts.
Bytes WriteWithLibtiff(const LibtiffKind& kind) {
    const QString path = QDir::temp().filePath("pictavo-seed.tif");
    constexpr std::uint32_t width = 20, height = 12;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), kind.mode);
    if (tif == nullptr) std::exit(1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, kind.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, kind.photometric);
    // Samples beyond the colour channels have to be declared before the pixels, or a reader cannot
    // tell that the last one is alpha.
    if (kind.alpha >= 0) {
        const std::uint16_t extra = std::uint16_t(kind.alpha);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Lets libtiff take RGB rows and do the YCbCr conversion itself. The tag belongs to the JPEG
    // codec, so it can be set only after the compression, and it has to precede the size query
    // because it changes the scanline size.
    if (kind.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Separate planes are written one after another, each with a single sample per pixel;
    // otherwise one pass writes all samples interleaved.
    const int planes = kind.planar == PLANARCONFIG_SEPARATE ? kind.samples : 1;
    const int perPixel = planes > 1 ? 1 : kind.samples;
    // A pattern that wraps at 256: x 19, y 11, s 0 gives 437 + 627 = 1064, stored as 40. The s
    // term makes separate planes differ.
    auto sample = [](std::uint32_t x, std::uint32_t y, int s) { return std::uint8_t(x * 23 + y * 57 + s * 91); };
    if (kind.tile != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kind.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kind.tile);
        // Asked for only after the tile tags are set, since the size follows from them. A 16 x 16
        // tile of three 8-bit samples is 768 bytes.
        Bytes tileBytes(std::size_t(TIFFTileSize(tif)), 0);
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t ty = 0; ty < height; ty += kind.tile)
                for (std::uint32_t tx = 0; tx < width; tx += kind.tile) {
                    // Tiles at x 0 and 16 cover the 20 columns and a single tile row covers the 12
                    // rows. Edge tiles are written at full size too, so the buffer is filled
                    // beyond the picture's border. The pattern runs over the tile's bytes, not its
                    // pixels.
                    for (std::size_t i = 0; i < tileBytes.size(); ++i) tileBytes[i] = sample(tx + std::uint32_t(i), ty, p);
                    TIFFWriteTile(tif, tileBytes.data(), tx, ty, 0, std::uint16_t(p));
                }
    } else {
        // JPEG strips need a height that is a multiple of the codec's block rows, so that kind
        // gets 16, which is one strip for 12 rows. The others get three strips of 4 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kind.compression == COMPRESSION_JPEG ? 16u : 4u);
        // The size in bytes depends on the tags above: 60 for 8-bit RGB, 120 for 16-bit RGB, 3 for
        // 20 one-bit pixels.
        Bytes row(std::size_t(TIFFScanlineSize(tif)), 0);
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::size_t i = 0; i < row.size(); ++i) row[i] = sample(std::uint32_t(i) / perPixel, y, p);
                TIFFWriteScanline(tif, row.data(), y, std::uint16_t(p));
            }
    }
    // Closing writes out the remaining data and the directory; before this the file is not a
    // complete TIFF and must not be read back.
    TIFFClose(tif);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) std::exit(1);
    const QByteArray bytes = file.readAll();
    file.remove();
    return Bytes(bytes.begin(), bytes.end());
}

void LibtiffSeeds() {
    // The columns follow LibtiffKind: name, mode, compression, photometric, samples, bits, planar,
    // alpha, tile. A new kind needs combinations libtiff accepts, as the results of the field and
    // write calls are not looked at.
    const LibtiffKind kinds[] = {
        {"big_endian.tif", "wb", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_CONTIG, -1, 0},
        {"bigtiff.tif", "w8", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_CONTIG, -1, 0},
        {"tiles.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_CONTIG, -1, 16},
        {"packbits.tif", "w", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 1, 8, PLANARCONFIG_CONTIG, -1, 0},
        {"deflate.tif", "w", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_CONTIG, -1, 0},
        {"jpeg.tif", "w", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 8, PLANARCONFIG_CONTIG, -1, 0},
        {"g4.tif", "w", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, PLANARCONFIG_CONTIG, -1, 0},
        {"rgb16.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 16, PLANARCONFIG_CONTIG, -1, 0},
        {"grey_alpha.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 2, 8, PLANARCONFIG_CONTIG,
         EXTRASAMPLE_UNASSALPHA, 0},
        {"rgba16.tif", "wb", COMPRESSION_LZW, PHOTOMETRIC_RGB, 4, 16, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, 0},
        {"cmyk.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, 4, 8, PLANARCONFIG_CONTIG, -1, 0},
        {"planar.tif", "w", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_SEPARATE, -1, 0},
    };
    for (const LibtiffKind& kind : kinds) Save("libtiff", kind.name, WriteWithLibtiff(kind));
}

// --- GIF: giflib's encoder, into memory.

int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    // UserData is the pointer given to EGifOpen, here the output vector. giflib takes a return
    // value other than length as a write error, so the full length is returned.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Makes a one-image GIF of eight colours. A negative transparent leaves out the control extension.
// A positive left shifts the image to the right and widens the screen by as much: width 5 with
// left 3 gives a screen of 8.
Bytes MakeGif(int width, int height, bool interlaced, int transparent, bool localMap, int left) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr) std::exit(1);
    GifColorType colors[8];
    for (int i = 0; i < 8; ++i)
        colors[i] = {GifByteType(i * 36), GifByteType(255 - i * 30), GifByteType((i * 91) & 0xFF)};
    // giflib wants the number of colours to be a power of two. This map stays ours to free; the
    // calls below work from copies of it.
    ColorMapObject* map = GifMakeMapObject(8, colors);
    // Selects GIF89a, the version that has the graphics control extension. It has to come before
    // the screen descriptor, which writes the version into the header.
    EGifSetGifVersion(gif, true);
    // The map goes either here or into the image descriptor, so a file has one global or one local
    // colour table, not both.
    EGifPutScreenDesc(gif, width + left, height, 3, 0, localMap ? nullptr : map);
    if (transparent >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparent;
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        // A control extension applies to the image that follows it, so it is written ahead of the
        // image descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    EGifPutImageDesc(gif, left, 0, width, height, interlaced, localMap ? map : nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Modulo 8 keeps each index inside the eight-colour map.
        for (int x = 0; x < width; ++x) row[std::size_t(x)] = GifPixelType((x / 2 + y) % 8);
        EGifPutLine(gif, row.data(), width);
    }
    // Closing writes the end of the file into out, so out is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

void GifSeeds() {
    Save("gif", "plain.gif", MakeGif(10, 6, false, -1, false, 0));
    // With 17 rows each of the four interlace passes has rows: 0, 8, 16; then 4, 12; then 2, 6,
    // 10, 14; then the odd ones.
    Save("gif", "interlaced.gif", MakeGif(9, 17, true, 3, false, 0));
    Save("gif", "local_offset.gif", MakeGif(5, 4, false, -1, true, 3));
}

// --- TIFF: small files built byte by byte (the reader's kinds), LZW from our encoder.

struct Entry {
    // MakeTiff stores type 3 as 16-bit values and any other type as 32-bit ones.
    std::uint16_t tag, type;
    std::vector<std::uint32_t> values;
};

// Entries are written in the order given, and TIFF wants them sorted by tag, so callers append
// higher tags only. The file has a single strip, and the entry of tag 273 is filled in here
// whatever value it came with.
Bytes MakeTiff(std::vector<Entry> entries, const Bytes& strip) {
    // Header, directory, then the values that do not fit in an entry, then the strip.
    const std::size_t dirBytes = 2 + entries.size() * 12 + 4;
    // Nine entries take 2 + 9 * 12 + 4 = 114 bytes, so what follows the directory starts at 122.
    // The last four directory bytes stay zero: no further directory.
    Bytes out(8 + dirBytes, 0);
    out[0] = out[1] = 'I';
    Put16(out, 2, 42);
    Put32(out, 4, 8);
    Put16(out, 8, std::uint32_t(entries.size()));
    std::vector<std::size_t> patches;  // entries whose value is the strip's offset
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::size_t at = 10 + i * 12;
        const std::size_t unit = e.type == 3 ? 2 : 4;
        Put16(out, at, e.tag);
        Put16(out, at + 2, e.type);
        Put32(out, at + 4, std::uint32_t(e.values.size()));
        // Values of four bytes or less live in the entry itself: two 16-bit values side by side,
        // or one 32-bit value.
        if (e.values.size() * unit <= 4) {
            for (std::size_t v = 0; v < e.values.size(); ++v) {
                if (unit == 2) Put16(out, at + 8 + 2 * v, e.values[v]);
                else Put32(out, at + 8, e.values[v]);
            }
        } else {
            // Longer values go to the end of the file and the entry holds their offset. Three
            // bits-per-sample values take 6 bytes at 122, which moves the strip to 128.
            const std::size_t where = out.size();
            out.resize(where + e.values.size() * unit);
            for (std::size_t v = 0; v < e.values.size(); ++v) {
                if (unit == 2) Put16(out, where + 2 * v, e.values[v]);
                else Put32(out, where + 4 * v, e.values[v]);
            }
            Put32(out, at + 8, std::uint32_t(where));
        }
        if (e.tag == 273) patches.push_back(at + 8);
    }
    // The strip's place is known only now, when all longer values have been appended, and it has
    // to be taken before the strip itself is added.
    for (std::size_t at : patches) Put32(out, at, std::uint32_t(out.size()));
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

Bytes Lzw(const Bytes& input) {
    Bytes out(TLZW::MaxEncodedSize(input.size()), 0);
    // Goes in as the input size and comes back as the encoded size, to which the worst-case buffer
    // is then cut.
    std::uint32_t count = std::uint32_t(input.size());
    TLZW lzw;
    lzw.EncodeLZW(input.data(), out.data(), count);
    out.resize(count);
    return out;
}

void TiffSeeds() {
    const std::uint32_t w = 6, h = 4;
    auto pixels = [](std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 29 + (i / 7) * 3);
        return b;
    };
    // The nine tags all these files share, in ascending order. Rows per strip is the full height,
    // so there is one strip; its offset is 0 here until MakeTiff sets it, and stripBytes must be
    // the size as stored, after any compression.
    auto common = [&](std::uint32_t bits, std::uint32_t samples, std::uint32_t compression,
                      std::uint32_t photometric, std::size_t stripBytes) {
        // Bits per sample is listed once for each sample, so RGB gets 8, 8, 8.
        std::vector<std::uint32_t> perSample(samples, bits);
        return std::vector<Entry>{
            {256, 3, {w}}, {257, 3, {h}}, {258, 3, perSample}, {259, 3, {compression}},
            {262, 3, {photometric}}, {273, 4, {0}}, {277, 3, {samples}}, {278, 3, {h}},
            {279, 4, {std::uint32_t(stripBytes)}}};
    };
    const Bytes grey = pixels(w * h);
    Save("tiff_stream", "grey8.tif", MakeTiff(common(8, 1, 1, 1, grey.size()), grey));
    const Bytes rgb = pixels(w * h * 3);
    const Bytes rgbLzw = Lzw(rgb);
    Save("tiff_stream", "rgb_lzw.tif", MakeTiff(common(8, 3, 5, 2, rgbLzw.size()), rgbLzw));
    // The same compressed bytes with predictor 2: the reader must now take them as differences
    // between neighbouring pixels, so they load as another picture. Tag 317 follows 279 and keeps
    // the order.
    auto predicted = common(8, 3, 5, 2, rgbLzw.size());
    predicted.push_back({317, 3, {2}});
    Save("tiff_stream", "rgb_lzw_predictor.tif", MakeTiff(predicted, rgbLzw));
    const Bytes rgba = pixels(w * h * 4);
    Save("tiff_stream", "rgba.tif", MakeTiff(common(8, 4, 1, 2, rgba.size()), rgba));
    const Bytes bilevel = pixels(h);  // one byte per row of 6 pixels
    Save("tiff_stream", "bilevel.tif", MakeTiff(common(1, 1, 1, 0, bilevel.size()), bilevel));
    // 4-bit palette: a colour map of 3 x 16 values.
    const Bytes packed = pixels(h * 3);
    // Six 4-bit pixels fill 3 bytes a row. The strip size is given as 0 because the compressed
    // length is not known yet.
    auto palette = common(4, 1, 5, 3, 0);
    std::vector<std::uint32_t> map(48);
    // The map lists 16 reds, then 16 greens, then 16 blues, as 16-bit values. The largest, 47 *
    // 1365 = 64155, still fits.
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = std::uint32_t(i * 1365);
    palette.push_back({320, 3, map});
    const Bytes packedLzw = Lzw(packed);
    // Index 8 is the strip byte count, tag 279, the last of the nine shared entries. Adding an
    // entry before it in common would shift this index.
    palette[8].values = {std::uint32_t(packedLzw.size())};
    Save("tiff_stream", "palette4_lzw.tif", MakeTiff(palette, packedLzw));
    // The directory target gets copies of whole files, read back from disk, so this loop has to
    // stay after the calls that save them.
    for (const char* name : {"grey8.tif", "rgb_lzw.tif", "palette4_lzw.tif", "bilevel.tif"}) {
        QFile file(g_root + "/tiff_stream/" + name);
        file.open(QIODevice::ReadOnly);
        const QByteArray data = file.readAll();
        Save("tiff_directory", name, Bytes(data.begin(), data.end()));
    }
    // Our own writer: every kind it saves, plain and LZW.
    const struct { TPixelFormat format; const char* name; } written[] = {
        {pf1bit, "writer_bilevel"}, {pf4bit, "writer_grey4"}, {pf8bit, "writer_grey8"}, {pf24bit, "writer_rgb"}};
    for (const auto& kind : written) {
        for (bool compressing : {false, true}) {
            TTiffImage image;
            image.Assign(SampleBitmap(kind.format));
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            // Saves into memory; data is complete for the Save below once this returns.
            image.SaveTiffToStream(&buffer, compressing);
            Save("tiff_stream", QString("%1%2.tif").arg(kind.name, compressing ? "_lzw" : ""),
                 Bytes(data.begin(), data.end()));
        }
    }
    // Qt's TIFF writer (libtiff) for files made independently of ours.
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        // Done only when Qt has its TIFF plugin, since Encode ends the program for a format it
        // cannot write.
        const QImage image = Sample(7, 5).convertToFormat(QImage::Format_RGB888);
        Save("tiff_stream", "qt_rgb.tif", Encode(image, "tiff"));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // Encode has no parameter for the compression, so this file gets its own writer.
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1);  // LZW
        writer.write(image.convertToFormat(QImage::Format_Grayscale8));
        Save("tiff_stream", "qt_grey_lzw.tif", Bytes(data.begin(), data.end()));
    }
}

// --- LZW: limits first (output, input; as the target reads them), then a code stream.

void LzwSeeds() {
    // Prefixes the encoded bytes with two little-endian 32-bit limits. The input limit is the
    // exact length of the code stream, while outLimit is free to be smaller than the decoded text.
    auto seed = [](const char* name, const Bytes& plain, std::uint32_t outLimit) {
        const Bytes code = Lzw(plain);
        Bytes b(8, 0);
        Put32(b, 0, outLimit);
        Put32(b, 4, std::uint32_t(code.size()));
        b.insert(b.end(), code.begin(), code.end());
        Save("lzw", name, b);
    };
    Bytes text;
    for (const char* s = "TOBEORNOTTOBEORTOBEORNOT#TOBEORNOTTOBEORTOBEORNOT"; *s; ++s) text.push_back(std::uint8_t(*s));
    seed("text", text, 4096);
    // The same codes as above with room for only 10 bytes of output, so the limit is met in
    // mid-stream.
    seed("text_short_output", text, 10);
    // On a run of one byte, LZW strings grow by one byte per code: 1 + 2 + ... + 76 = 2926, so
    // fewer than 80 codes cover the 3000 bytes. It exercises long strings and codes used as soon
    // as they are defined.
    Bytes runs(3000, 7);
    seed("long_run", runs, 8192);
    Bytes noise(2500);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
    seed("table_full", noise, 4096);
    // No text at all: what is stored is just what the encoder emits for empty input.
    seed("empty", Bytes(), 16);
}

// --- INI: the target's name bytes first (section, key, write flag), then the file.

void IniSeeds() {
    auto seed = [](const char* name, const char* text) {
        // Sixteen bytes ahead of the text: a count of 4 and four bytes, a count of 3 and three
        // bytes, then a final 1. The text has to start right after them.
        Bytes b = {4, 0, 0, 0, 1, 2, 3, 4, 3, 0, 0, 0, 9, 8, 7, 1};
        b.insert(b.end(), text, text + std::strlen(text));
        Save("ini", name, b);
    };
    seed("settings.ini",
         "[Settings]\r\nLanguage=de\r\nSize=0x20\r\nColors=$FF\r\nGrid=1\r\n; comment\r\n\r\n"
         "[History]\r\nFile0=/home/user/Pictures/a.png\r\nFile1 = spaced value \r\n");
    // Irregular lines in one file: a key ahead of any section, an unclosed bracket, a line without
    // a name, spaces inside brackets, one key in two spellings, an empty section name and an empty
    // value.
    seed("odd.ini", "key before section=1\n[unclosed\n=no name\n[ Settings ]\nsize=-12\nSIZE=7\n[]\nx=\n");
}

// --- ICO writer and TIFF round trip: the data is the bitmap; a few shapes to start.

void BitmapSeeds(const char* target) {
    // Four inputs of 64, 264, 464 and 664 bytes. Their first two bytes are set apart from the
    // pattern, to 0 1, 1 3, 2 5 and 3 7, so each input starts differently.
    for (int i = 0; i < 4; ++i) {
        Bytes b(64 + 200 * std::size_t(i));
        for (std::size_t j = 0; j < b.size(); ++j) b[j] = std::uint8_t(j * (13 + i) + i);
        b[0] = std::uint8_t(i);
        b[1] = std::uint8_t(i * 2 + 1);
        Save(target, QString("bitmap%1").arg(i), b);
    }
}

}  // namespace

// --- WebP: libwebp's encoders, lossy and lossless, with and without alpha, and an
// animation of two frames.

void WebpSeeds() {
    // Gives tightly packed rows of red, green, blue, alpha: 12 x 7 pixels are 336 bytes. Without
    // alpha every pixel gets 255, so the sample's transparent pixels show the colour they carry.
    auto pixels = [](int width, int height, bool alpha) {
        const QImage image = Sample(width, height);
        std::vector<std::uint8_t> rgba;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb c = image.pixel(x, y);
                rgba.insert(rgba.end(), {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)),
                                         std::uint8_t(alpha ? qAlpha(c) : 255)});
            }
        return rgba;
    };
    Save("webp", "lossy.webp", test::EncodeWebp(12, 7, pixels(12, 7, false), false));
    Save("webp", "lossy_alpha.webp", test::EncodeWebp(12, 7, pixels(12, 7, true), false));
    Save("webp", "lossless.webp", test::EncodeWebp(9, 5, pixels(9, 5, false), true));
    Save("webp", "lossless_alpha.webp", test::EncodeWebp(9, 5, pixels(9, 5, true), true));
    // The two frames have the same colours and differ only in alpha.
    Save("webp", "animation.webp",
         test::EncodeWebpAnimation(6, 4, {pixels(6, 4, true), pixels(6, 4, false)}));
}

// --- SVG: small drawings with the features that take librsvg's longer paths (gradients,
// text, filters, references, patterns, embedded pictures), plain and compressed.

void SvgSeeds() {
    auto save = [](const char* name, const std::string& text) {
        Save("svg", name, Bytes(text.begin(), text.end()));
    };
    // The opening tag is left unfinished here; each drawing adds its size attributes and the
    // closing bracket.
    const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";
    save("shapes.svg", head + "width=\"24\" height=\"16\"><rect x=\"1\" y=\"1\" width=\"10\" height=\"8\" "
                              "fill=\"#f00\" stroke=\"#00f\" stroke-width=\"2\"/><circle cx=\"16\" cy=\"8\" r=\"6\" "
                              "fill-opacity=\"0.5\"/><path d=\"M0 16 L12 4 Q18 0 24 16 Z\" fill=\"green\"/></svg>");
    // Has a viewBox but neither width nor height, so the loader has to find the size without them.
    save("viewbox.svg", head + "viewBox=\"0 0 48 32\"><defs><linearGradient id=\"g\"><stop offset=\"0\" "
                               "stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\" stop-opacity=\"0\"/>"
                               "</linearGradient></defs><rect width=\"48\" height=\"32\" fill=\"url(#g)\"/></svg>");
    save("text_filter.svg", head + "width=\"32\" height=\"32\"><filter id=\"b\"><feGaussianBlur stdDeviation=\"1\"/>"
                                   "</filter><text x=\"2\" y=\"20\" font-size=\"14\" filter=\"url(#b)\">Ab</text></svg>");
    save("use_pattern.svg", head + "width=\"16\" height=\"16\"><defs><pattern id=\"p\" width=\"4\" height=\"4\" "
                                   "patternUnits=\"userSpaceOnUse\"><rect id=\"r\" width=\"2\" height=\"2\"/></pattern>"
                                   "</defs><rect width=\"16\" height=\"16\" fill=\"url(#p)\"/><use xlink:href=\"#r\" x=\"8\"/>"
                                   "<style>rect { opacity: 0.8 }</style></svg>");
    // The picture is embedded as base64 text in a data URI, which keeps the seed free of any
    // second file.
    const Bytes png = Encode(Sample(4, 4), "png");
    const QByteArray base64 = QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())).toBase64();
    save("embedded.svg", head + "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" "
                                "href=\"data:image/png;base64," + base64.toStdString() + "\"/></svg>");
    const std::string shapes = head + "width=\"8\" height=\"8\"><rect width=\"4\" height=\"8\" fill=\"#123456\"/></svg>";
    Save("svg", "compressed.svgz", test::GzipBytes(shapes));
}

// The starts of each format the first bytes tell, and SVG prologs of each kind.
void PictureKindSeeds() {
    const QImage image = Sample(8, 6);
    Save("picture_kind", "picture.png", Encode(image, "png"));
    Save("picture_kind", "picture.jpg", Encode(image, "jpeg", 80));
    Save("picture_kind", "picture.gif", MakeGif(4, 3, false, -1, false, 0));
    Save("picture_kind", "picture.bmp", Encode(image, "bmp"));
    Save("picture_kind", "picture.tif", Encode(image.convertToFormat(QImage::Format_RGB888), "tiff"));
    // A bare BigTIFF header: the mark 43 (the plus sign) instead of 42, offsets of 8 bytes, and a
    // first directory at 16, right where these bytes end.
    Save("picture_kind", "bigtiff.tif", {'I', 'I', '+', 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0});
    Save("picture_kind", "picture.webp", test::EncodeWebp(2, 1, {255, 0, 0, 255, 0, 0, 255, 128}, true));
    // Six bytes of header and one 16-byte directory entry. The image offset 22 is the end of the
    // data, so the seed holds no image, only what identifies the format.
    Save("picture_kind", "icon.ico", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0});
    // Type 2 instead of 1 makes it a cursor, and the two numbers after the size, 4 and 4, are then
    // the hot spot.
    Save("picture_kind", "cursor.cur", {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 4, 0, 4, 0, 40, 0, 0, 0, 22, 0, 0, 0});
    // The entity value holds a closing bracket and an angle bracket, and the comment inside the
    // DOCTYPE holds both in the order that would end it. A scan that ignores quotes and comments
    // would stop too early and miss the svg tag.
    const std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet href=\"a.css\"?>\n"
                            "<!-- drawn by hand -->\n<!DOCTYPE svg [ <!ENTITY a \"x>y]\"> <!-- ]> --> ]>\n"
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    Save("picture_kind", "prolog.svg", text(svg));
    Save("picture_kind", "bom.svg", text("\xEF\xBB\xBF <svg/>"));
    // FF FE marks little-endian UTF-16; each ASCII character then becomes its own byte and a zero.
    Bytes utf16 = {0xFF, 0xFE};
    for (char c : std::string("<?xml version='1.0'?><svg>")) utf16.insert(utf16.end(), {std::uint8_t(c), 0});
    Save("picture_kind", "utf16.svg", utf16);
    Save("picture_kind", "compressed.svgz", test::GzipBytes(svg));
    // Starts with the letters of a bitmap file and holds a tag whose name merely begins with svg,
    // so a match on loose prefixes would be misled.
    Save("picture_kind", "notes.txt", text("BM and GIF8 and <svgx> are no pictures\n"));
}

// Straight RGBA of the sample picture.
TRgbaImage StraightSample(int side) {
    // RGBA8888 stores red, green, blue, alpha in this byte order without premultiplying. Only 4 *
    // side bytes are taken from each line, so a side of 16 gives exactly 1024 bytes.
    const QImage image = Sample(side, side).convertToFormat(QImage::Format_RGBA8888);
    TRgbaImage rgba;
    rgba.Width = rgba.Height = side;
    for (int y = 0; y < side; ++y) rgba.Pixels.insert(rgba.Pixels.end(), image.constScanLine(y), image.constScanLine(y) + 4 * side);
    return rgba;
}

// Our own ICNS writer's files (ARGB planes and PNG), and by hand the types it does not
// write: run-length colour with masks, JPEG 2000, others.
void IcnsSeeds() {
    std::vector<TRgbaImage> pictures;
    for (int side : kIcnsSides) {
        // Flat areas keep the large PNGs small.
        TRgbaImage picture = StraightSample(16);
        picture.Width = picture.Height = side;
        // Enlarging keeps the 256 sample pixels at the front, and the loop repeats them in storage
        // order: pixel 256 is pixel 0 again. The picture is thus a repeated strip of pixels, not a
        // scaled sample.
        picture.Pixels.resize(4 * std::size_t(side) * std::size_t(side));
        for (std::size_t i = 0; i < picture.Pixels.size(); i += 4)
            std::memcpy(&picture.Pixels[i], &picture.Pixels[4 * ((i / 4) % 256)], 4);
        pictures.push_back(std::move(picture));
    }
    Save("icns", "written.icns", EncodeIcnsFile(pictures));

    // Encodes the channels one after another using literal blocks alone: a byte n - 1, then n
    // values, with n at most 128. A 16 x 16 plane makes two blocks of 1 + 128 bytes, or 258.
    // Whatever data holds on entry stays in front.
    const auto planes = [](const TRgbaImage& image, std::initializer_list<int> channels, Bytes data) {
        for (int channel : channels) {
            const std::size_t count = image.Pixels.size() / 4;
            for (std::size_t at = 0; at < count; at += 128) {
                const std::size_t literal = std::min<std::size_t>(128, count - at);
                data.push_back(std::uint8_t(literal - 1));
                for (std::size_t i = at; i < at + literal; ++i) data.push_back(image.Pixels[4 * i + std::size_t(channel)]);
            }
        }
        return data;
    };
    // The mask is the alpha channel as it is, one byte per pixel without run lengths.
    const auto alpha = [](const TRgbaImage& image) {
        Bytes mask;
        for (std::size_t i = 3; i < image.Pixels.size(); i += 4) mask.push_back(image.Pixels[i]);
        return mask;
    };
    const TRgbaImage small = StraightSample(16), large = StraightSample(128);
    Save("icns", "runs.icns",
         test::IcnsBuilder()
             .Add("TOC ", {'i', 's', '3', '2', 0, 0, 0, 8})
             .Add("is32", planes(small, {0, 1, 2}, {}))
             .Add("s8mk", alpha(small))
             .Build());
    // 128 x 128 in one colour: each plane runs of 130 and a literal rest.
    Bytes flat = {0, 0, 0, 0};
    // Each plane is 126 runs of 130, since a control byte of FF means 255 - 125 repeats. That
    // covers 16380 of 16384 pixels; the remaining 4 follow as a literal block with control byte 3.
    // The planes come after the four zero bytes that start flat.
    for (const std::uint8_t value : {200, 120, 40}) {
        for (int run = 0; run < 16384 / 130; ++run) flat.insert(flat.end(), {0xFF, value});
        flat.insert(flat.end(), {std::uint8_t(16384 % 130 - 1)});
        flat.insert(flat.end(), 16384 % 130, value);
    }
    Save("icns", "it32.icns", test::IcnsBuilder().Add("it32", flat).Add("t8mk", alpha(large)).Build());
    // The ic09 entry is just the 12-byte signature box of JPEG 2000, with no picture behind it.
    Save("icns", "png.icns",
         test::IcnsBuilder()
             .Add("icp4", EncodePng(small))
             .Add("ic09", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A})
             .Add("icnV", {0x42, 0, 0, 0})
             .Build());
}

// The icon file our own writer makes of the entries.
Bytes OwnIconFile(const std::vector<TIconEntry>& entries) {
    // The folder is deleted with its contents when dir goes out of scope, so the file is read into
    // memory before the return.
    QTemporaryDir dir;
    const std::string name = dir.filePath("seed.ico").toStdString();
    if (WriteIconEntries(name, entries) <= 0) std::exit(1);
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) std::exit(1);
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

TIconEntry StraightEntry(int side, bool png) {
    TIconEntry entry;
    // Any result but 0 is taken as a failure and ends the program, so the entry returned is a
    // filled one.
    if (MakeStraightIconEntry(StraightSample(side), png, entry) != 0) std::exit(1);
    return entry;
}

// Icon files of our own writer inside programs, 32 and 64-bit.
void ProgramIconSeeds() {
    // Each pair is a side and whether that entry is stored as PNG.
    const auto iconFile = [&](std::initializer_list<std::pair<int, bool>> sides) {
        std::vector<TIconEntry> entries;
        for (const auto& [side, png] : sides) entries.push_back(StraightEntry(side, png));
        return OwnIconFile(entries);
    };
    const Bytes icon = iconFile({{16, false}, {32, true}});
    Bytes cursor = iconFile({{16, false}});
    // Byte 2 is the low byte of the file's type: 1 for icons, 2 for cursors. Nothing else in the
    // file changes.
    cursor[2] = 2;
    for (const bool pe64 : {false, true}) {
        Save("program_icons", pe64 ? "icons64.dll" : "icons32.exe",
             test::PeBuilder(pe64).AddIconFile("MAINICON", icon, 1).AddIconFile("#2", icon, 10).Build());
        // Adds a resource of type 16, which is neither an icon nor a cursor, so the reader has
        // something to pass over.
        Save("program_icons", pe64 ? "cursor64.dll" : "cursor32.exe",
             test::PeBuilder(pe64).AddIconFile("#5", cursor, 1).AddResource(16, "#1", Bytes(12, 1)).Build());
    }
}

// Icons and cursors of our own writer: every entry kind, and several entries in one file.
void IcoFileSeeds() {
    // Blue, the transparent colour set below, covers the pixels whose x * y is a multiple of 3, so
    // all of row 0 and column 0. A width of 13 fills neither whole bytes nor whole 32-bit words in
    // the mask, so its rows need padding.
    TBitmap keyed = test::PaintedBitmap(13, 11, [](int x, int y) { return (x * y) % 3 ? RGB(200, 0, 0) : RGB(0, 0, 255); });
    keyed.SetTransparentMode(tmFixed);
    keyed.SetTransparentColor(RGB(0, 0, 255));
    keyed.SetTransparent(true);
    std::vector<TIconEntry> all;
    for (const TColorFormat format : {cfMonochrome, cf16Colors, cf256Colors, cf24Bit}) {
        TIconEntry entry;
        if (MakeIconEntry(BitmapToIcon(keyed), format, entry) != 0) std::exit(1);
        // The entry is used for the name and the file first; the move into all leaves it without
        // defined contents.
        Save("ico_file", QString("bits%1.ico").arg(entry.BitCount), OwnIconFile({entry}));
        all.push_back(std::move(entry));
    }
    all.push_back(StraightEntry(16, false));
    all.push_back(StraightEntry(32, true));
    // Six entries in one file: the four colour formats, then a straight-alpha one stored as a
    // bitmap and one as PNG.
    Save("ico_file", "every_kind.ico", OwnIconFile(all));
    Bytes cursor = OwnIconFile({StraightEntry(24, false)});
    // Turns the icon into a cursor. The first directory entry starts at byte 6, and in a cursor
    // its bytes 4 and 6 hold the hot spot, so bytes 10 and 12 of the file set it to (5, 7).
    cursor[2] = 2;
    cursor[10] = 5;  // hot spot
    cursor[12] = 7;
    Save("ico_file", "pointer.cur", cursor);
}

// Returns 2 for a wrong call; a seed that cannot be made or saved ends the program with status 1,
// leaving the files saved up to then.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // Each group writes to target folders of its own and reads back nothing of another group, so
    // the order of these calls is free.
    BmpSeeds();
    PngSeeds();
    JpegSeeds();
    GifSeeds();
    WebpSeeds();
    SvgSeeds();
    PictureKindSeeds();
    TiffSeeds();
    LibtiffSeeds();
    ExifSeeds();
    LzwSeeds();
    IniSeeds();
    IcnsSeeds();
    ProgramIconSeeds();
    IcoFileSeeds();
    BitmapSeeds("ico_writer");
    BitmapSeeds("tiff_roundtrip");
    return 0;
}
