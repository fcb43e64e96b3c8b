// The PNG, JPEG and GIF decoders, on files written in the test with the same libraries.

#include <png.h>

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pictures/picture_decoders.h"
#include "platform/exception.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gif_files.h"
#include "tests/support/jpeg_files.h"
#include "tests/support/png_files.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

using test::Channels;
using test::ExifSegment;
using test::Frame;
using test::GifFrame;
using test::GifSpec;
using test::WriteGif;
using test::PngSpec;
using test::WritePng;
using test::Jpeg;
using test::JpegSpec;
using test::WriteJpeg;

using Bytes = std::vector<std::uint8_t>;

// Writes small PNG, JPEG and GIF files into a scratch folder, loads them with LoadPngFile,
// LoadJpegFile or LoadGifFile and compares size, pixel format, palette, transparency and colours
// with values worked out beforehand. The part for each format begins with good files and goes on
// to damaged, cut and oversized ones, where ExpectFailure looks for the reason in the exception's
// text. Lossless formats are compared exactly; JPEG colours get a tolerance, except where two
// files hold the same coded picture. A file of no bytes is expected to load as an empty bitmap,
// not to fail.
void Truncate(const std::string& fileName, std::size_t keep) {
    Bytes bytes = test::ReadFileBytes(fileName);
    // A length that is not shorter would make this a different test. The assertion leaves this
    // function alone, with the file unchanged; the caller goes on.
    ASSERT_LT(keep, bytes.size());
    bytes.resize(keep);
    test::WriteFileBytes(fileName, bytes);
}

// The four bytes of a pixel of a 32-bit bitmap, blue first.
Bytes Bgra(const TBitmap& bitmap, int x, int y) {
    // The step of 4 holds for pf32bit bitmaps only; callers check the format first or know it from
    // the source picture.
    const std::uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Expects a pictavo::Exception whose message contains every one of the parts.
template <typename Load>
void ExpectFailure(Load load, const std::vector<std::string>& parts) {
    // Only pictavo::Exception is caught. Anything else passes through and gtest reports it as a
    // failure of the test, so a stray library or standard exception does not count as a proper
    // refusal.
    try {
        load();
        // Reached when load returns normally. It is not an exception itself, so the handler below
        // does not see it.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        for (const std::string& part : parts)
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

// ---------------------------------------------------------------------------------- PNG


png_color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return png_color{r, g, b}; }

// Samples are one number per channel, row by row, at the file's own depth and not yet packed into
// bytes: ten numbers for a row of ten 1-bit pixels, three for one RGB pixel, up to 0xFFFF at 16
// bits.
PngSpec Png(int width, int height, int colorType, int depth, std::vector<unsigned> samples,
            std::vector<png_color> palette = {}, Bytes transAlpha = {}) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.depth = depth;
    spec.samples = std::move(samples);
    spec.palette = std::move(palette);
    spec.transAlpha = std::move(transAlpha);
    return spec;
}

// The colour is given at the depth of the file, before any scaling to 8 bits: a 2-bit grey picture
// takes 1, which becomes 0x55 in the bitmap.
PngSpec WithTransColor(PngSpec spec, png_color_16 colour) {
    spec.transColor = colour;
    return spec;
}

// The fields of png_color_16 are index, red, green, blue and grey, in that order; a grey picture
// uses the last and an RGB picture the middle three.
png_color_16 Grey16(png_uint_16 grey) { return png_color_16{0, 0, 0, 0, grey}; }
png_color_16 Rgb16(png_uint_16 r, png_uint_16 g, png_uint_16 b) { return png_color_16{0, r, g, b, 0}; }

// Pixels are checked on row 0 and at the listed places only, so a case names the positions that
// could go wrong, such as x = 8 and 9, where a 1-bit row enters its second byte.
struct PngCase {
    const char* name;
    PngSpec spec;
    TPixelFormat format;
    bool transparent;
    TColor transparentColor;                        // when transparent
    std::vector<std::pair<int, TColor>> pixels;     // x on row 0, colour
};

TEST(PngDecoder, ColourTypesAndDepths) {
    const std::vector<png_color> rgbPalette = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255),
                                               Rgb(10, 20, 30)};
    // Depths 1, 4 and 8 keep their own pixel format; 2 bits have none and widen to pf8bit. Grey is
    // spread over 0 to 255: 1 of 3 gives 255 / 3 = 0x55, and 5 of 15 gives 5 * 17 = 0x55. A 16-bit
    // value is divided by 257 with rounding, so 0xFF00 = 65280 gives 254. One fully transparent
    // palette entry among opaque ones becomes the bitmap's transparent colour, and a tRNS chunk
    // that is opaque throughout is as good as none.
    const std::vector<PngCase> cases = {
        {"palette 8 bit", Png(4, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 3}, rgbPalette),
         pf8bit, false, 0,
         {{0, RGB(255, 0, 0)}, {1, RGB(0, 255, 0)}, {2, RGB(0, 0, 255)}, {3, RGB(10, 20, 30)}}},
        {"palette 1 bit over a byte",
         Png(10, 1, PNG_COLOR_TYPE_PALETTE, 1, {0, 1, 1, 0, 1, 0, 0, 1, 1, 0}, {Rgb(255, 0, 0), Rgb(0, 0, 255)}),
         pf1bit, false, 0, {{0, RGB(255, 0, 0)}, {1, RGB(0, 0, 255)}, {8, RGB(0, 0, 255)}, {9, RGB(255, 0, 0)}}},
        {"palette 2 bit", Png(5, 1, PNG_COLOR_TYPE_PALETTE, 2, {3, 2, 1, 0, 3}, rgbPalette),
         pf8bit, false, 0, {{0, RGB(10, 20, 30)}, {1, RGB(0, 0, 255)}, {3, RGB(255, 0, 0)}, {4, RGB(10, 20, 30)}}},
        {"palette 4 bit", Png(3, 1, PNG_COLOR_TYPE_PALETTE, 4, {1, 3, 2}, rgbPalette),
         pf4bit, false, 0, {{0, RGB(0, 255, 0)}, {1, RGB(10, 20, 30)}, {2, RGB(0, 0, 255)}}},
        {"palette, one entry fully transparent",
         Png(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, rgbPalette, {255, 0, 255}),
         pf8bit, true, RGB(0, 255, 0), {{0, RGB(255, 0, 0)}, {1, RGB(0, 255, 0)}}},
        {"palette, tRNS all opaque", Png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, rgbPalette, {255, 255}),
         pf8bit, false, 0, {{0, RGB(255, 0, 0)}, {1, RGB(0, 255, 0)}}},
        {"grey 1 bit", Png(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0, 1, 0}), pf1bit, false, 0,
         {{0, clBlack}, {1, clWhite}}},
        {"grey 2 bit", Png(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}), pf8bit, false, 0,
         {{0, clBlack}, {1, RGB(0x55, 0x55, 0x55)}, {2, RGB(0xAA, 0xAA, 0xAA)}, {3, clWhite}}},
        {"grey 4 bit", Png(3, 1, PNG_COLOR_TYPE_GRAY, 4, {5, 15, 0}), pf4bit, false, 0,
         {{0, RGB(0x55, 0x55, 0x55)}, {1, clWhite}, {2, clBlack}}},
        {"grey 8 bit", Png(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x12, 0xFE}), pf8bit, false, 0,
         {{0, RGB(0x12, 0x12, 0x12)}, {1, RGB(0xFE, 0xFE, 0xFE)}}},
        // Rounding, not the high byte: 0x00FF gives 1, 0xFF00 gives 254.
        {"grey 16 bit", Png(4, 1, PNG_COLOR_TYPE_GRAY, 16, {0x00FF, 0xFF00, 0xFFFF, 0x8080}),
         pf8bit, false, 0,
         {{0, RGB(1, 1, 1)}, {1, RGB(254, 254, 254)}, {2, clWhite}, {3, RGB(128, 128, 128)}}},
        {"grey 8 bit with a transparent grey",
         WithTransColor(Png(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x40, 0x41}), Grey16(0x40)),
         pf8bit, true, RGB(0x40, 0x40, 0x40), {{0, RGB(0x40, 0x40, 0x40)}}},
        {"grey 16 bit with a transparent grey",
         WithTransColor(Png(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xFF00, 0xFFFF}), Grey16(0xFF00)),
         pf8bit, true, RGB(254, 254, 254), {{0, RGB(254, 254, 254)}, {1, clWhite}}},
        {"grey 2 bit with a transparent grey",
         WithTransColor(Png(2, 1, PNG_COLOR_TYPE_GRAY, 2, {1, 3}), Grey16(1)),
         pf8bit, true, RGB(0x55, 0x55, 0x55), {{0, RGB(0x55, 0x55, 0x55)}}},
        {"RGB 8 bit", Png(2, 1, PNG_COLOR_TYPE_RGB, 8, {0x12, 0x34, 0x56, 0xFF, 0x80, 0x00}),
         pf24bit, false, 0, {{0, RGB(0x12, 0x34, 0x56)}, {1, RGB(0xFF, 0x80, 0x00)}}},
        {"RGB 16 bit", Png(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x00FF, 0xFF00, 0x8080}), pf24bit,
         false, 0, {{0, RGB(1, 254, 128)}}},
        {"RGB with a transparent colour",
         WithTransColor(Png(2, 1, PNG_COLOR_TYPE_RGB, 8, {0x10, 0x20, 0x30, 1, 2, 3}), Rgb16(0x10, 0x20, 0x30)),
         pf24bit, true, RGB(0x10, 0x20, 0x30), {{0, RGB(0x10, 0x20, 0x30)}, {1, RGB(1, 2, 3)}}},
        {"RGB 16 bit with a transparent colour",
         WithTransColor(Png(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x00FF, 0xFF00, 0x8080}), Rgb16(0x00FF, 0xFF00, 0x8080)),
         pf24bit, true, RGB(1, 254, 128), {{0, RGB(1, 254, 128)}}},
    };
    test::ScratchDir folder;
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name serves all cases, each file replacing the one before.
        const std::string file = folder.File("case.png");
        WritePng(file, c.spec);
        const TBitmap bitmap = LoadPngFile(file);
        ASSERT_EQ(bitmap.Width(), c.spec.width);
        ASSERT_EQ(bitmap.Height(), c.spec.height);
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        // A single transparent colour is kept as a colour key and needs no alpha channel.
        EXPECT_FALSE(bitmap.HasAlpha());
        EXPECT_EQ(bitmap.Transparent(), c.transparent);
        // An opaque bitmap's transparent colour says nothing, so the cases leave it at 0 and it is
        // not compared.
        if (c.transparent) {
            EXPECT_EQ(bitmap.TransparentMode(), tmFixed);
            EXPECT_EQ(bitmap.TransparentColor(), c.transparentColor);
        }
        for (const auto& [x, colour] : c.pixels) EXPECT_EQ(bitmap.Pixel(x, 0), colour) << "x " << x;
    }
}

// The expected bytes are in the order Bgra returns them, with the colours already multiplied by
// alpha.
struct AlphaCase {
    const char* name;
    PngSpec spec;
    std::vector<Bytes> pixels;  // blue, green, red, alpha of each pixel of row 0
};

// A 50 % alpha pixel of FF8000 becomes 80 40 00 with alpha 80, whatever the source.
TEST(PngDecoder, AlphaBecomesPremultiplied32Bit) {
    // Alpha 0x80 is 128 of 255: red 255 * 128 / 255 = 128 = 0x80, green 128 * 128 / 255 = 64.25,
    // so 0x40, and blue stays 0.
    const Bytes half = {0x00, 0x40, 0x80, 0x80};
    // Under alpha 0 the colour disappears, so white there becomes four zero bytes. A single colour
    // key cannot stand for two transparent palette entries of different colours, which is why the
    // last case needs 32 bits although none of its pixels is partly transparent.
    const std::vector<AlphaCase> cases = {
        {"RGBA 8 bit",
         Png(3, 1, PNG_COLOR_TYPE_RGBA, 8, {0xFF, 0x80, 0x00, 0x80, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
         {half, {0x56, 0x34, 0x12, 0xFF}, {0, 0, 0, 0}}},
        {"RGBA 16 bit", Png(1, 1, PNG_COLOR_TYPE_RGBA, 16, {0xFFFF, 0x8080, 0x0000, 0x8080}), {half}},
        {"grey + alpha 8 bit", Png(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0xFF, 0x80, 0x40, 0xFF}),
         {{0x80, 0x80, 0x80, 0x80}, {0x40, 0x40, 0x40, 0xFF}}},
        {"grey + alpha 16 bit", Png(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0xFFFF, 0x8080}),
         {{0x80, 0x80, 0x80, 0x80}}},
        {"palette with partial transparency",
         Png(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {Rgb(0xFF, 0x80, 0), Rgb(1, 2, 3), Rgb(9, 9, 9)}, {0x80, 0xFF, 0}),
         {half, {3, 2, 1, 0xFF}, {0, 0, 0, 0}}},
        {"palette with two fully transparent entries",
         Png(3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0, 1, 2}, {Rgb(7, 7, 7), Rgb(1, 2, 3), Rgb(9, 9, 9)}, {0, 0xFF, 0}),
         {{0, 0, 0, 0}, {3, 2, 1, 0xFF}, {0, 0, 0, 0}}},
    };
    test::ScratchDir folder;
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("alpha.png");
        WritePng(file, c.spec);
        const TBitmap bitmap = LoadPngFile(file);
        ASSERT_EQ(bitmap.Width(), c.spec.width);
        EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
        EXPECT_TRUE(bitmap.HasAlpha());
        // A bitmap with alpha must not have a colour key too, or pixels that happen to have that
        // colour could vanish.
        EXPECT_FALSE(bitmap.Transparent());
        for (std::size_t x = 0; x < c.pixels.size(); ++x)
            EXPECT_EQ(Bgra(bitmap, int(x), 0), c.pixels[x]) << "x " << x;
    }
}

// The straight pixels are the file's own, and the working bitmap made from them is the one
// the decoder gives.
TEST(PngDecoder, AlphaKeepsTheStraightPixels) {
    struct StraightCase {
        const char* name;
        PngSpec spec;
        Bytes straight;  // red, green, blue, alpha of every pixel
    };
    // The values are such that the premultiplied bitmap could not give them back: 01 02 03 under
    // alpha 04 multiplies down to 0, and colours under alpha 0 are lost there altogether. In the
    // 16-bit case alpha 0x00FF rounds to 1, where its high byte would be 0.
    const std::vector<StraightCase> cases = {
        {"RGBA 8 bit",
         Png(3, 2, PNG_COLOR_TYPE_RGBA, 8,
             {0xFF, 0x80, 0x00, 0x80, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
              0x01, 0x02, 0x03, 0x04, 0xFE, 0xFD, 0xFC, 0x01, 0x00, 0x00, 0x00, 0x00}),
         {0xFF, 0x80, 0x00, 0x80, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
          0x01, 0x02, 0x03, 0x04, 0xFE, 0xFD, 0xFC, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"RGBA 16 bit", Png(1, 1, PNG_COLOR_TYPE_RGBA, 16, {0xFFFF, 0x8080, 0x0000, 0x00FF}),
         {0xFF, 0x80, 0x00, 0x01}},
        {"grey + alpha", Png(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0xFF, 0x80, 0x40, 0x00}),
         {0xFF, 0xFF, 0xFF, 0x80, 0x40, 0x40, 0x40, 0x00}},
        {"palette with partial transparency",
         Png(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {Rgb(0xFF, 0x80, 0), Rgb(1, 2, 3), Rgb(9, 9, 9)}, {0x80, 0xFF, 0}),
         {0xFF, 0x80, 0x00, 0x80, 1, 2, 3, 0xFF, 9, 9, 9, 0}},
    };
    test::ScratchDir folder;
    for (const StraightCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("alpha.png");
        WritePng(file, c.spec);
        TRgbaImage straight;
        // The second argument is optional; when given, it receives the pixels before they are
        // multiplied.
        const TBitmap bitmap = LoadPngFile(file, &straight);
        EXPECT_EQ(straight.Width, c.spec.width);
        EXPECT_EQ(straight.Height, c.spec.height);
        EXPECT_EQ(straight.Pixels, c.straight);
        // Both routes from straight to premultiplied pixels must round alike. If one changed its
        // rounding, the comparison of single bytes below would show it.
        const TBitmap rebuilt = BitmapFromStraightRgba(straight);
        EXPECT_EQ(rebuilt.PixelFormat(), pf32bit);
        EXPECT_TRUE(rebuilt.HasAlpha());
        ASSERT_EQ(rebuilt.Width(), bitmap.Width());
        ASSERT_EQ(rebuilt.Height(), bitmap.Height());
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) EXPECT_EQ(Bgra(rebuilt, x, y), Bgra(bitmap, x, y));
    }

    // Without alpha the straight image is not touched.
    const std::string opaque = folder.File("opaque.png");
    WritePng(opaque, Png(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}));
    TRgbaImage untouched;
    LoadPngFile(opaque, &untouched);
    // An empty result tells the caller that the file had no alpha and that the bitmap alone holds
    // the picture.
    EXPECT_TRUE(untouched.Empty());
    EXPECT_TRUE(untouched.Pixels.empty());
}

TEST(PngDecoder, InterlacedGivesTheSamePixels) {
    test::ScratchDir folder;
    // The number of channels is needed to make the right number of samples: 13 * 11 * 4 for RGBA,
    // for example.
    struct Shape { int colorType, depth, channels; std::vector<png_color> palette; };
    // Pixels of several bytes and pixels smaller than a byte are both here, because the interlace
    // passes have to place single bits and half bytes as well as whole pixels.
    const std::vector<Shape> shapes = {
        {PNG_COLOR_TYPE_RGB, 8, 3, {}},
        {PNG_COLOR_TYPE_RGBA, 16, 4, {}},
        {PNG_COLOR_TYPE_PALETTE, 1, 1, {Rgb(0, 0, 0), Rgb(200, 100, 50)}},
        {PNG_COLOR_TYPE_GRAY, 4, 1, {}},
    };
    for (const Shape& shape : shapes) {
        // The trace number is colour type and depth together: 208 is RGB (type 2) at 8 bits.
        SCOPED_TRACE(shape.colorType * 100 + shape.depth);
        // Neither 13 nor 11 is a multiple of 8, so the 8 x 8 pattern of Adam7 is cut off at the
        // right and bottom edges and its passes have rows of uneven length.
        PngSpec spec = Png(13, 11, shape.colorType, shape.depth, {}, shape.palette);
        const unsigned maxValue = (1u << shape.depth) - 1;
        // The remainder keeps samples within the depth: 0 to 15 at 4 bits, and 0 or 1 for the
        // palette picture, which has just two colours.
        for (int i = 0; i < 13 * 11 * shape.channels; ++i) spec.samples.push_back((i * 37u + i / 5) % (maxValue + 1));
        WritePng(folder.File("plain.png"), spec);
        // Nothing else changes between the two files, so a difference in the bitmaps comes from
        // the interlacing.
        spec.interlace = true;
        WritePng(folder.File("adam7.png"), spec);
        const TBitmap plain = LoadPngFile(folder.File("plain.png"));
        const TBitmap adam7 = LoadPngFile(folder.File("adam7.png"));
        ASSERT_EQ(adam7.Width(), 13);
        ASSERT_EQ(adam7.Height(), 11);
        EXPECT_EQ(adam7.PixelFormat(), plain.PixelFormat());
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(adam7.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
    }
}

TEST(PngDecoder, DamagedFilesThrowAndNamelessOnesAreEmpty) {
    test::ScratchDir folder;
    PngSpec spec = Png(40, 40, PNG_COLOR_TYPE_RGB, 8, {});
    // Samples that vary from pixel to pixel keep the compressed data long, so that both half the
    // file and bytes 60 to 89 fall in the image data.
    for (int i = 0; i < 40 * 40 * 3; ++i) spec.samples.push_back(unsigned(i * 7919 % 251));
    const std::string good = folder.File("good.png");
    WritePng(good, spec);
    const Bytes bytes = test::ReadFileBytes(good);

    const std::string truncated = folder.File("truncated.png");
    test::WriteFileBytes(truncated, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
    // The message must name the format, the file and the reason; a user who opens many pictures
    // needs all three.
    ExpectFailure([&] { LoadPngFile(truncated); }, {"PNG", truncated, "unexpected end of file"});

    Bytes badCrc = bytes;
    // Byte 20 follows the signature (8), chunk length (4), chunk type (4) and width (4), so it is
    // the high byte of the height. The changed bit makes the chunk disagree with its CRC.
    badCrc[20] ^= 0x01;  // inside IHDR
    const std::string damaged = folder.File("damaged.png");
    test::WriteFileBytes(damaged, badCrc);
    ExpectFailure([&] { LoadPngFile(damaged); }, {"PNG", damaged});

    Bytes badData = bytes;
    // The chunk keeps its length and its old CRC while 30 of its bytes differ. The expected text
    // stops at format and file name, as the wording depends on which check notices the damage
    // first.
    for (std::size_t i = 60; i < 90; ++i) badData[i] ^= 0x5A;  // inside IDAT
    test::WriteFileBytes(damaged, badData);
    ExpectFailure([&] { LoadPngFile(damaged); }, {"PNG", damaged});

    const std::string text = folder.File("text.png");
    test::WriteFileBytes(text, Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    ExpectFailure([&] { LoadPngFile(text); }, {"PNG", text});

    // A file that does not exist is an error, unlike the file of no bytes at the end of this test.
    ExpectFailure([&] { LoadPngFile(folder.File("missing.png")); }, {folder.File("missing.png")});

    const std::string empty = folder.File("empty.png");
    test::WriteFileBytes(empty, {});
    EXPECT_TRUE(LoadPngFile(empty).Empty());
}

TEST(PngDecoder, RefusesMoreThanTheLimitBeforeDecoding) {
    test::ScratchDir folder;
    const std::string file = folder.File("huge.png");
    // 16385 x 16384 is just over 2^28 pixels; the image data is cut short, so a decoder
    // that tried to read the rows would fail with another message.
    PngSpec spec = Png(16385, 16384, PNG_COLOR_TYPE_GRAY, 1, {});
    // Leaves out the rows, which would be 16384 times 2049 bytes at 1 bit a pixel.
    spec.headerOnly = true;
    WritePng(file, spec);
    // The size in the message comes from the header, the one part of the file that is complete.
    ExpectFailure([&] { LoadPngFile(file); }, {"too large", "16385 x 16384"});
}

// --------------------------------------------------------------------------------- JPEG

// A picture of four 8x8 blocks of one colour each: top left, top right, bottom left,
// bottom right.
Bytes Quadrants(int components, const std::vector<Bytes>& colours) {
    // Only the first components bytes of a colour are used, so the same layout serves grey (1),
    // RGB (3) and CMYK (4). The blocks match JPEG's own 8 x 8 blocks; a block of one colour has no
    // detail to lose, which keeps the decoded colours close to the given ones.
    Bytes pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Rows of two blocks: (12, 3) gives 0 * 2 + 1, the top right colour, and (3, 12) gives
            // 1 * 2 + 0, the bottom left one.
            const Bytes& c = colours[std::size_t((y / 8) * 2 + x / 8)];
            pixels.insert(pixels.end(), c.begin(), c.begin() + components);
        }
    return pixels;
}

// JPEG rounds in its colour conversion and its quantisation, so the channels are compared one by
// one with a tolerance. The whole colour is printed in hexadecimal on failure.
void ExpectNear(TColor actual, TColor expected, int tolerance) {
    EXPECT_NEAR(GetRValue(actual), GetRValue(expected), tolerance) << std::hex << actual;
    EXPECT_NEAR(GetGValue(actual), GetGValue(expected), tolerance) << std::hex << actual;
    EXPECT_NEAR(GetBValue(actual), GetBValue(expected), tolerance) << std::hex << actual;
}

TEST(JpegDecoder, ColourSpacesAndProgressive) {
    // In the order of Quadrants, so that index q below is also the number of the block.
    const TColor expected[] = {RGB(230, 30, 20), RGB(20, 200, 40), RGB(30, 40, 220), RGB(250, 250, 250)};
    const Bytes rgb = Quadrants(3, {{230, 30, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}});
    // Adobe's CMYK is stored inverted: 255 means no ink.
    auto invertedCmyk = [](TColor c) {
        const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        // The largest channel becomes the black value and the others are scaled up to it: (230,
        // 30, 20) gives k = 230 and inks 255, 33 and 22. Multiplying back, 33 * 230 / 255 is 29,
        // within the tolerance of the original 30.
        const int k = std::max({r, g, b});  // 255 - black ink
        // Pure black has k = 0, which must not be divided by.
        auto ink = [&](int v) { return std::uint8_t(k == 0 ? 0 : v * 255 / k); };
        return Bytes{ink(r), ink(g), ink(b), std::uint8_t(k)};
    };
    Bytes cmyk = Quadrants(4, {invertedCmyk(expected[0]), invertedCmyk(expected[1]),
                               invertedCmyk(expected[2]), invertedCmyk(expected[3])});
    // The cases point at rgb and cmyk instead of copying them, so both have to outlive the list.
    struct Case { const char* name; JpegSpec spec; const Bytes* pixels; };
    const std::vector<Case> cases = {
        {"YCbCr baseline", Jpeg(16, 16), &rgb},
        {"YCbCr progressive", Jpeg(16, 16, JCS_RGB, JCS_YCbCr, true), &rgb},
        {"RGB stored as RGB", Jpeg(16, 16, JCS_RGB, JCS_RGB), &rgb},
        {"CMYK", Jpeg(16, 16, JCS_CMYK, JCS_CMYK), &cmyk},
        {"YCCK progressive", Jpeg(16, 16, JCS_CMYK, JCS_YCCK, true), &cmyk},
    };
    test::ScratchDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("colour.jpg");
        WriteJpeg(file, c.spec, *c.pixels);
        const TBitmap bitmap = LoadJpegFile(file);
        ASSERT_EQ(bitmap.Width(), 16);
        ASSERT_EQ(bitmap.Height(), 16);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        EXPECT_FALSE(bitmap.Transparent());
        // Looks at (3, 4), (11, 4), (3, 12) and (11, 12), well inside the blocks, away from edges
        // where neighbouring colours may mix.
        for (int q = 0; q < 4; ++q) ExpectNear(bitmap.Pixel((q % 2) * 8 + 3, (q / 2) * 8 + 4), expected[q], 6);
    }
}

TEST(JpegDecoder, GreyBecomes8BitWithAGreyRamp) {
    test::ScratchDir folder;
    const std::string file = folder.File("grey.jpeg");
    Bytes pixels = Quadrants(1, {{0}, {80}, {160}, {255}});
    WriteJpeg(file, Jpeg(16, 16, JCS_GRAYSCALE, JCS_GRAYSCALE), pixels);
    const TBitmap bitmap = LoadJpegFile(file);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Palette().size(), 256u);
    // In a grey ramp the index is the grey itself, so decoded samples can serve as palette indexes
    // unchanged.
    EXPECT_EQ(bitmap.Palette()[0x80], RGB(0x80, 0x80, 0x80));
    // The two places mirror each other across the diagonal and have different greys, 80 and 160,
    // so exchanged coordinates would be noticed.
    ExpectNear(bitmap.Pixel(12, 3), RGB(80, 80, 80), 3);
    ExpectNear(bitmap.Pixel(3, 12), RGB(160, 160, 160), 3);
}

TEST(JpegDecoder, OddSizesTurnedByExifOrientation) {
    test::ScratchDir folder;
    struct Size { int width, height; };
    // From a single pixel to sizes just past a multiple of 8 or 16: the last blocks are partly
    // filler that must not reach the bitmap.
    for (const Size size : {Size{1, 1}, Size{17, 5}, Size{5, 33}}) {
        // Width times 100 plus height: 1705 is 17 x 5.
        SCOPED_TRACE(size.width * 100 + size.height);
        const std::string file = folder.File("odd.jpg");
        Bytes pixels;
        for (int i = 0; i < size.width * size.height; ++i) pixels.insert(pixels.end(), {40, 120, 200});
        JpegSpec spec = Jpeg(size.width, size.height);
        spec.fullChroma = false;
        // Exif with orientation 6 (rotate 90 degrees clockwise): width and height change places.
        spec.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                     0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        WriteJpeg(file, spec, pixels);
        const TBitmap bitmap = LoadJpegFile(file);
        ASSERT_EQ(bitmap.Width(), size.height);
        ASSERT_EQ(bitmap.Height(), size.width);
        // The far corner of the turned picture. A row or column left out while turning would show
        // here, where checking the size alone would not find it.
        ExpectNear(bitmap.Pixel(size.height - 1, size.width - 1), RGB(40, 120, 200), 6);
    }
}

// Six 8x8 blocks of their own colours, three across and two down, so that every turn and
// mirror gives another picture; read back with each orientation and compared with the
// stored picture turned as photo viewers turn it (pixel (x, y) of the result taken from
// the stored picture at the position given).
TEST(JpegDecoder, ExifOrientationsTurnAndMirror) {
    test::ScratchDir folder;
    const std::string file = folder.File("turned.jpg");
    const Bytes colours[] = {{230, 30, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}, {10, 10, 10}, {200, 200, 30}};
    Bytes pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) pixels.insert(pixels.end(), colours[(y / 8) * 3 + x / 8].begin(), colours[(y / 8) * 3 + x / 8].end());
    JpegSpec spec = Jpeg(24, 16);
    WriteJpeg(file, spec, pixels);
    // Read without an Exif segment, so it is the picture as stored. The coded data is the same in
    // the files written below, losses included, which is why the turned pixels can be compared
    // exactly.
    const TBitmap stored = LoadJpegFile(file);
    const int w = 24, h = 16;
    // source goes from a pixel of the result back to the stored one, not the other way, so the
    // loop over the result visits each of its pixels once and leaves no gaps.
    struct Orientation {
        int value;
        bool transposed;
        std::function<std::pair<int, int>(int, int)> source;
    };
    // For orientation 6 the stored picture is 24 x 16 and the result 16 x 24. Its pixel (0, 0)
    // comes from (0, 15), the stored bottom left, and (15, 0) from (0, 0): the stored left side
    // becomes the top, which is a clockwise turn. The four values from 5 on exchange width and
    // height.
    const Orientation orientations[] = {
        {1, false, [](int x, int y) { return std::pair(x, y); }},
        {2, false, [&](int x, int y) { return std::pair(w - 1 - x, y); }},          // mirrored left to right
        {3, false, [&](int x, int y) { return std::pair(w - 1 - x, h - 1 - y); }},  // turned 180 degrees
        {4, false, [&](int x, int y) { return std::pair(x, h - 1 - y); }},          // mirrored top to bottom
        {5, true, [](int x, int y) { return std::pair(y, x); }},                    // transposed
        {6, true, [&](int x, int y) { return std::pair(y, h - 1 - x); }},           // turned 90 degrees clockwise
        {7, true, [&](int x, int y) { return std::pair(w - 1 - y, h - 1 - x); }},   // transversed
        {8, true, [&](int x, int y) { return std::pair(w - 1 - y, x); }},           // turned 90 degrees anticlockwise
    };
    // Exif may be written in either byte order, and a value read in the wrong one would be out of
    // range and leave the picture unturned.
    for (const bool bigEndian : {false, true}) {
        for (const Orientation& o : orientations) {
            // The trace number is the orientation, with 100 added for big-endian segments.
            SCOPED_TRACE(o.value + (bigEndian ? 100 : 0));
            // Type 3 is Exif's 16-bit integer and 1 the count, the form in which the orientation
            // is valid.
            spec.exif = ExifSegment(bigEndian, 3, 1, std::uint32_t(o.value));
            WriteJpeg(file, spec, pixels);
            const TBitmap turned = LoadJpegFile(file);
            // The size is asserted before the pixels, since the formulas of source give places
            // inside the stored picture only for the expected width and height.
            ASSERT_EQ(turned.Width(), o.transposed ? h : w);
            ASSERT_EQ(turned.Height(), o.transposed ? w : h);
            for (int y = 0; y < turned.Height(); ++y)
                for (int x = 0; x < turned.Width(); ++x) {
                    const auto [sx, sy] = o.source(x, y);
                    // Stops at the first wrong pixel; a wrong turn would otherwise report hundreds
                    // of them.
                    ASSERT_EQ(turned.Pixel(x, y), stored.Pixel(sx, sy)) << x << ", " << y;
                }
        }
    }
}

TEST(JpegDecoder, BrokenExifOrientationLeavesThePictureAsStored) {
    test::ScratchDir folder;
    const std::string file = folder.File("broken.jpg");
    Bytes pixels;
    // Red changes from pixel to pixel, so a picture that was mirrored or turned by mistake differs
    // at the two places compared below.
    for (int i = 0; i < 24 * 16; ++i) pixels.insert(pixels.end(), {std::uint8_t(i), 120, 200});
    JpegSpec spec = Jpeg(24, 16);
    WriteJpeg(file, spec, pixels);
    const TBitmap stored = LoadJpegFile(file);
    // Most of the segments ask for orientation 6, which would give 16 x 24 if it were obeyed; the
    // size check then fails at once.
    Bytes cut = ExifSegment(false, 3, 1, 6);
    cut.resize(cut.size() - 12);  // the entry runs past the segment's end
    Bytes badOffset = ExifSegment(true, 3, 1, 6);
    // The directory's offset takes bytes 10 to 13, after the Exif mark (6), the byte order (2) and
    // the number 42 (2). Its high byte comes first in this order, so the offset becomes more than
    // two thousand million.
    badOffset[10] = 0x7F;  // the directory lies far outside the segment
    // In turn: values 0 and 9, just outside the valid 1 to 8; a wrong type; a count of 2; the two
    // damaged segments; and a byte order mark that is neither II nor MM.
    const Bytes segments[] = {ExifSegment(false, 3, 1, 0), ExifSegment(false, 3, 1, 9),
                              ExifSegment(false, 2, 1, 6), ExifSegment(false, 3, 2, 6), cut, badOffset,
                              Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0}};
    for (const Bytes& segment : segments) {
        spec.exif = segment;
        WriteJpeg(file, spec, pixels);
        const TBitmap bitmap = LoadJpegFile(file);
        ASSERT_EQ(bitmap.Width(), 24);
        ASSERT_EQ(bitmap.Height(), 16);
        // Exact comparison is possible because the pixels and settings of the two files are the
        // same; they differ in the Exif segment alone.
        EXPECT_EQ(bitmap.Pixel(3, 2), stored.Pixel(3, 2));
        EXPECT_EQ(bitmap.Pixel(20, 13), stored.Pixel(20, 13));
    }
}

// A progressive file whose last scan (a refinement scan) is repeated: the decoder takes
// up to 500 scans, as TurboJPEG does, and refuses a file of more.
TEST(JpegDecoder, ProgressiveScansAreLimited) {
    test::ScratchDir folder;
    const std::string file = folder.File("scans.jpg");
    Bytes pixels;
    // One colour: the refinement scan codes one end-of-band run, which can be repeated.
    for (int i = 0; i < 64 * 64; ++i) pixels.insert(pixels.end(), {200, 60, 90});
    JpegSpec spec = Jpeg(64, 64);
    spec.progressive = true;
    WriteJpeg(file, spec, pixels);
    const Bytes original = test::ReadFileBytes(file);
    std::size_t lastScan = 0;
    // FF DA starts a scan. In coded data a byte FF is followed by 00 or a restart marker, so image
    // bytes cannot be mistaken for it, and the last hit is the last scan.
    for (std::size_t i = 2; i + 1 < original.size(); ++i)
        if (original[i] == 0xFF && original[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // From the scan's marker up to the closing FF D9, which is left out so that copies can be
    // joined.
    const Bytes scan(original.begin() + std::ptrdiff_t(lastScan), original.end() - 2);
    auto repeated = [&](int times) {
        // The end marker is taken off and put back after the copies, because a decoder stops
        // reading at it.
        Bytes out(original.begin(), original.end() - 2);
        for (int i = 0; i < times; ++i) out.insert(out.end(), scan.begin(), scan.end());
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    };
    // simple progression writes 10 scans for colour.
    test::WriteFileBytes(file, repeated(480));
    // 10 + 480 = 490 scans stay below the limit, while the 10 + 600 = 610 of the next file pass
    // it.
    EXPECT_EQ(LoadJpegFile(file).Width(), 64);
    test::WriteFileBytes(file, repeated(600));
    ExpectFailure([&] { LoadJpegFile(file); }, {"JPEG", file, "more than 500 scans"});
}

TEST(JpegDecoder, DamagedFilesThrowAndEmptyFilesAreEmpty) {
    test::ScratchDir folder;
    Bytes pixels;
    // Changing values keep the coded data long, so that the cut at half the file falls in the
    // image.
    for (int i = 0; i < 64 * 64 * 3; ++i) pixels.push_back(std::uint8_t(i * 31 % 256));
    const std::string good = folder.File("good.jpg");
    JpegSpec spec = Jpeg(64, 64);
    WriteJpeg(good, spec, pixels);
    const Bytes bytes = test::ReadFileBytes(good);

    const std::string truncated = folder.File("truncated.jpg");
    // The cuts fall inside the first marker, among the header segments, in the middle and shortly
    // before the end. The last matters most: libjpeg's usual file source supplies an end marker of
    // its own and fills the missing part with a warning, and here that has to be an error.
    for (const std::size_t keep : {std::size_t(1), std::size_t(30), bytes.size() / 2, bytes.size() - 40}) {
        SCOPED_TRACE(keep);
        test::WriteFileBytes(truncated, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)));
        ExpectFailure([&] { LoadJpegFile(truncated); }, {"JPEG", truncated, "unexpected end of file"});
    }
    spec.progressive = true;
    WriteJpeg(good, spec, pixels);
    // Half of a progressive file can already give a complete but coarse picture, so a decoder
    // could easily take it for whole; the load must fail nevertheless.
    Truncate(good, test::ReadFileBytes(good).size() / 2);
    ExpectFailure([&] { LoadJpegFile(good); }, {"JPEG", good});

    const std::string text = folder.File("text.jpg");
    // Long enough for the markers to be looked for, so it is refused for its content and not for
    // being short.
    test::WriteFileBytes(text, Bytes(100, 'x'));
    ExpectFailure([&] { LoadJpegFile(text); }, {"JPEG", text});

    const std::string empty = folder.File("empty.jpg");
    test::WriteFileBytes(empty, {});
    EXPECT_TRUE(LoadJpegFile(empty).Empty());
}

TEST(JpegDecoder, RefusesMoreThanTheLimitBeforeDecoding) {
    test::ScratchDir folder;
    const std::string file = folder.File("huge.jpg");
    Bytes pixels(16 * 16 * 3, 128);
    WriteJpeg(file, Jpeg(16, 16), pixels);
    Bytes bytes = test::ReadFileBytes(file);
    // The frame header (FF C0, length, precision, height, width): 65000 x 65000.
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        // FF C0 is the frame header of a baseline file, the kind written above without the
        // progressive setting.
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // 0xFDE8 is 65000, high byte first. The product of the two sides, 4225000000, does not
            // fit a signed 32-bit integer, so the check has to multiply in a wider type.
            bytes[i + 5] = 0xFD;
            bytes[i + 6] = 0xE8;
            bytes[i + 7] = 0xFD;
            bytes[i + 8] = 0xE8;
            // One frame header is enough; going on could change image bytes that look the same.
            break;
        }
    }
    test::WriteFileBytes(file, bytes);
    ExpectFailure([&] { LoadJpegFile(file); }, {"too large", "65000 x 65000"});
}

// ---------------------------------------------------------------------------------- GIF

const std::vector<GifColorType> kGlobal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// No colour is shared with kGlobal, so using the wrong table would be wrong at each pixel.
const std::vector<GifColorType> kLocal = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};

// Gives values 0 to 3, to fit tables of four colours. At width 6 the first row is 0 3 2 1 0 3 and
// the second begins with 3.
Bytes Indices(int width, int height) {
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) pixels.push_back(std::uint8_t((i * 7 + i / width) % 4));
    return pixels;
}

// Checks the frame's own area, shifted by its place on the screen; what lies around it is up to
// the caller. The assertion leaves this helper only, and the calling test goes on.
void ExpectIndices(const TBitmap& bitmap, const TColorTable& table, const GifFrame& frame) {
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            ASSERT_EQ(bitmap.Pixel(frame.left + x, frame.top + y),
                      table[frame.pixels[std::size_t(y * frame.width + x)]])
                << x << "," << y;
}

// Converts to the bitmap's colour type, so that expected colours can be looked up with the frame's
// indexes.
TColorTable Table(const std::vector<GifColorType>& colours) {
    TColorTable table;
    for (const GifColorType& c : colours) table.push_back(RGB(c.Red, c.Green, c.Blue));
    return table;
}

TEST(GifDecoder, FirstImageWithItsColourTable) {
    struct Case { const char* name; GifSpec spec; TColorTable table; };
    const GifFrame plain = Frame(0, 0, 6, 5, Indices(6, 5));
    const GifFrame interlaced = Frame(0, 0, 5, 19, Indices(5, 19), true);
    GifFrame local = plain;
    local.localMap = kLocal;
    GifFrame second = plain;
    // 6 x 5 pixels of index 3, white in the global table. If the second image were drawn over the
    // first or taken in its place, the comparison with frames[0] would fail.
    second.pixels = Bytes(30, 3);
    const std::vector<Case> cases = {
        {"global table", {6, 5, 0, kGlobal, {plain}}, Table(kGlobal)},
        {"interlaced", {5, 19, 0, kGlobal, {interlaced}}, Table(kGlobal)},
        {"local table before the global one", {6, 5, 0, kGlobal, {local}}, Table(kLocal)},
        {"only the first of two images", {6, 5, 0, kGlobal, {plain, second}}, Table(kGlobal)},
    };
    test::ScratchDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("case.gif");
        WriteGif(file, c.spec);
        const TBitmap bitmap = LoadGifFile(file);
        ASSERT_EQ(bitmap.Width(), c.spec.width);
        ASSERT_EQ(bitmap.Height(), c.spec.height);
        EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
        // The palette may be longer than the four colours written; those must come first and in
        // order, since the pixels are indexes into it.
        ASSERT_GE(bitmap.Palette().size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bitmap.Palette()[i], c.table[i]);
        EXPECT_FALSE(bitmap.Transparent());
        ExpectIndices(bitmap, c.table, c.spec.frames[0]);
    }
}

TEST(GifDecoder, TransparencyIndexGivesAFixedTransparentColour) {
    test::ScratchDir folder;
    const std::string file = folder.File("transparent.gif");
    GifFrame frame = Frame(0, 0, 4, 4, Indices(4, 4));
    frame.control = true;
    // Entry 2 of kGlobal is blue, the transparent colour expected below. The pixels themselves
    // keep that colour, so ExpectIndices still holds for them.
    frame.transparentIndex = 2;
    WriteGif(file, {4, 4, 0, kGlobal, {frame}});
    const TBitmap bitmap = LoadGifFile(file);
    EXPECT_TRUE(bitmap.Transparent());
    EXPECT_EQ(bitmap.TransparentMode(), tmFixed);
    EXPECT_EQ(bitmap.TransparentColor(), RGB(0, 0, 255));
    ExpectIndices(bitmap, Table(kGlobal), frame);

    // A control block without a transparency index leaves the picture opaque.
    frame.transparentIndex = NO_TRANSPARENT_COLOR;
    // The control block is still written, so its mere presence must not make the picture
    // transparent.
    WriteGif(file, {4, 4, 0, kGlobal, {frame}});
    EXPECT_FALSE(LoadGifFile(file).Transparent());
}

TEST(GifDecoder, ImageSmallerThanTheScreenIsPlacedOnIt) {
    test::ScratchDir folder;
    const std::string file = folder.File("offset.gif");
    // The image covers x 3 to 4 and y 2 to 3 of an 8 x 6 screen, so there is uncovered screen on
    // every side of it.
    GifFrame frame = Frame(3, 2, 2, 2, {0, 1, 2, 0});
    // The 3 after the size is the background index, white in kGlobal. The bitmap takes the size of
    // the screen, not that of the image.
    WriteGif(file, {8, 6, 3, kGlobal, {frame}});
    TBitmap bitmap = LoadGifFile(file);
    ASSERT_EQ(bitmap.Width(), 8);
    ASSERT_EQ(bitmap.Height(), 6);
    ExpectIndices(bitmap, Table(kGlobal), frame);
    EXPECT_EQ(bitmap.Pixel(0, 0), RGB(255, 255, 255));  // background index 3
    EXPECT_EQ(bitmap.Pixel(7, 5), RGB(255, 255, 255));

    frame.control = true;
    // The background index stays 3, but with a transparent entry the uncovered screen must take
    // index 1 instead: filled with white it would be an opaque frame around the image.
    frame.transparentIndex = 1;
    WriteGif(file, {8, 6, 3, kGlobal, {frame}});
    bitmap = LoadGifFile(file);
    EXPECT_EQ(bitmap.Pixel(0, 0), RGB(0, 255, 0));  // the transparent entry
    EXPECT_EQ(bitmap.TransparentColor(), RGB(0, 255, 0));
}

TEST(GifDecoder, DamagedFilesThrowAndFilesWithoutAnImageAreEmpty) {
    test::ScratchDir folder;
    const std::string noImage = folder.File("noimage.gif");
    // A screen and a colour table without an image: a valid file with nothing to show, so it gives
    // an empty bitmap and no error.
    WriteGif(noImage, {10, 10, 0, kGlobal, {}});
    EXPECT_TRUE(LoadGifFile(noImage).Empty());

    const std::string good = folder.File("good.gif");
    GifFrame frame = Frame(0, 0, 60, 60, {});
    for (int i = 0; i < 3600; ++i) frame.pixels.push_back(std::uint8_t(i * 7919 % 4));
    WriteGif(good, {60, 60, 0, kGlobal, {frame}});
    const Bytes bytes = test::ReadFileBytes(good);
    const std::string truncated = folder.File("truncated.gif");
    // The cuts fall in the 6-byte signature, in the colour table (bytes 13 to 24) and in the image
    // data.
    for (const std::size_t keep : {std::size_t(4), std::size_t(20), bytes.size() / 2}) {
        SCOPED_TRACE(keep);
        test::WriteFileBytes(truncated, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)));
        ExpectFailure([&] { LoadGifFile(truncated); }, {"GIF", truncated});
    }
    test::WriteFileBytes(truncated, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
    // For the cut in the image data the reason is checked as well; in the earlier cuts the format
    // and the file name are enough.
    ExpectFailure([&] { LoadGifFile(truncated); }, {"unexpected end of file"});

    const std::string text = folder.File("text.gif");
    test::WriteFileBytes(text, Bytes(50, 'x'));
    ExpectFailure([&] { LoadGifFile(text); }, {"GIF", text});

    const std::string empty = folder.File("empty.gif");
    test::WriteFileBytes(empty, {});
    EXPECT_TRUE(LoadGifFile(empty).Empty());
}

TEST(GifDecoder, RefusesMoreThanTheLimitBeforeDecoding) {
    test::ScratchDir folder;
    const std::string file = folder.File("huge.gif");
    const GifFrame frame = Frame(0, 0, 2, 2, {0, 1, 2, 3});
    // The image is only 2 x 2. What counts is the screen, because the bitmap is made in its size,
    // so the limit has to be checked against the screen before any memory is taken for it.
    WriteGif(file, {65535, 65535, 0, kGlobal, {frame}});
    ExpectFailure([&] { LoadGifFile(file); }, {"too large", "65535 x 65535"});
}

}  // namespace
}  // namespace pictavo
