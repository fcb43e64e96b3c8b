// Icons made from streamed rows against the whole-picture path of the window: the same bytes.

#include "core/streamed_conversion.h"

#include "core/conversion.h"
#include "core/icns_conversion.h"
#include "core/image_loading.h"
#include "pictures/coding_bounds.h"
#include "platform/exception.h"
#include "tests/support/bmp_files.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gif_files.h"
#include "tests/support/jpeg_files.h"
#include "tests/support/libtiff_files.h"
#include "tests/support/png_chunks.h"
#include "tests/support/png_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/webp_encoding.h"
#include "tests/tiff/tiff_fixture.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>

namespace pictavo {
namespace {

using test::Bytes;

// Smooth gradients with noise: shrinking them exercises every tap.
Bytes Pixels(int width, int height, int components, unsigned seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on each
    // run and platform. Components are interleaved, rows from the top. The mask wraps sums above
    // 255: component 2 at x = 300 of 301 gives 762 and is kept as 250, so there are sharp edges
    // among the slopes too.
    std::mt19937 random(seed);
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels.push_back(std::uint8_t((x * (c + 1) * 255 / width + y * 255 / height + random() % 40) & 0xFF));
    return pixels;
}

QString Q(const std::string& name) { return QString::fromStdString(name); }

// The icon of the window's path: the picture loaded whole, its transparency applied.
Bytes WholePictureIcon(const std::string& input, const std::string& output, const TIconOptions& options,
                       TColor chosen) {
    // This builds the reference file. EXPECT is used throughout because a fatal ASSERT can stand
    // only in a function that returns void; after a failure the function goes on and returns what
    // it can read.
    TBitmap image;
    TPictureExtras extras;
    EXPECT_TRUE(LoadImageInto(Q(input), image, &extras).Loaded());
    // The choice works on the image in place, so it belongs between loading, which fills the
    // extras it needs, and the conversion.
    ApplyTransparencyChoice(image, options.Transparency, chosen, extras);
    EXPECT_GT(ConvertToIconFile(image, extras, Q(output), options), 0);
    return test::ReadFileBytes(output);
}

// The seven sides run from 16 to 256, so inputs such as 50 x 50 are both shrunk and enlarged in
// one file. The light has a default, and a caller names it only to depart from linear.
TIconOptions Options(TColorFormat format, TScaling scaling, TTransparencyChoice choice, TFit fit,
                     TLight light = liLinear) {
    TIconOptions options;
    options.Sides = {16, 24, 32, 48, 64, 128, 256};
    options.Format = format;
    options.Scaling = scaling;
    options.Transparency = choice;
    options.Fit = fit;
    options.Light = light;
    return options;
}

// The error the streamed path gives converting input to output (none is a failure); it
// writes nothing either way.
std::string StreamedError(const std::string& input, const std::string& output) {
    // The output is not deleted here, so a caller has to pass a name that no earlier step has
    // written; an older file would fail the existence check below.
    std::string error;
    std::int32_t result = 0;
    try {
        // The returned bool is ignored on purpose of the check: a refusal to stream, which returns
        // false without throwing, ends in the failure on the next line just as a finished
        // conversion does.
        ConvertStreamedToIconFile(Q(input), Q(output), Options(cf32Bit, scLanczos, tcAlpha, fiPad), clNone, result);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // Only the program's own Exception is caught. An exception of another type leaves the
        // function and fails the test.
        error = e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(output));
    return error;
}

// Every choice of entries, against the whole-picture path: the same file, or (streamed
// false) the whole-picture path taken and nothing written.
void ExpectTheWholePicturesIcons(const test::ScratchDir& dir, const std::string& input, bool streamable) {
    // Each choice changes several options at once, so six conversions cover four formats, two
    // scalings, three transparency choices, both fits and both lights without trying every
    // combination.
    const struct {
        TIconOptions Icon;
        TColor Chosen;
    } choices[] = {
        {Options(cf32Bit, scLanczos, tcAlpha, fiPad), clNone},
        {Options(cf256Colors, scBox, tcOff, fiStretch), clNone},
        {Options(cf24Bit, scLanczos, tcSelect, fiStretch), RGB(0, 0, 0)},
        {Options(cf16Colors, scLanczos, tcAlpha, fiStretch), clNone},
        {Options(cf32Bit, scLanczos, tcAlpha, fiPad, liSrgb), clNone},
        {[] {
             // The lambda runs in place because Options has no parameters for these two fields.
             // Error diffusion hands the rounding error of a pixel on to its neighbours, so a
             // single differing pixel in the scaled picture can change many of those after it.
             TIconOptions adaptive = Options(cf256Colors, scLanczos, tcAlpha, fiPad);
             adaptive.Palette = paAdaptive;
             adaptive.Dither = diDiffusion;
             return adaptive;
         }(),
         clNone},
    };
    for (const auto& choice : choices) {
        const std::string streamedFile = dir.File("streamed.ico");
        // The choices share one file name. Without the removal, the file of the choice before
        // would still be there when a refusal is checked to have written nothing.
        std::filesystem::remove(streamedFile);
        std::int32_t result = 0;
        // False is an answer and not an error: the caller is expected to take the whole-picture
        // path. Errors in the picture itself come as exceptions, which this function lets through.
        const bool streamed = ConvertStreamedToIconFile(Q(input), Q(streamedFile), choice.Icon, choice.Chosen, result);
        // One expected value serves all six choices, so an input given here must be streamable, or
        // not, by its own nature and not because of an option.
        EXPECT_EQ(streamed, streamable);
        if (!streamed) {
            EXPECT_FALSE(std::filesystem::exists(streamedFile));
            continue;
        }
        EXPECT_GT(result, 0);
        const Bytes whole = WholePictureIcon(input, dir.File("whole.ico"), choice.Icon, choice.Chosen);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files byte by byte. The
        // printed format narrows down the choice, but cf32Bit and cf256Colors each stand for two
        // of them.
        EXPECT_TRUE(test::ReadFileBytes(streamedFile) == whole) << "format " << choice.Icon.Format;
    }
}

// Width and Height are those of the stored rows. EXIF orientations 5 to 8 exchange the sides, so
// 190 x 67 with orientation 6 is a picture of 67 x 190 once turned. Input is the colour space of
// the samples given to the encoder.
struct TJpegCase {
    const char* Name;
    int Width, Height;
    J_COLOR_SPACE Input;
    bool Progressive, FullChroma;
    int Orientation;  // 0: no EXIF segment
};

// Sides such as 301 and 77 are not multiples of 8 or 16, so the last blocks of a row and of the
// picture are only partly used. The long strips stretched to a side of 16 shrink by 1875 along one
// axis and by 1.25 along the other, which keeps the two directions of scaling far apart.
TEST(StreamedConversion, JpegIconsEqualTheWholePicturePath) {
    const TJpegCase cases[] = {
        {"colour 4:2:0, odd size", 301, 77, JCS_RGB, false, false, 0},
        {"grey", 75, 131, JCS_GRAYSCALE, false, true, 1},
        {"CMYK", 130, 129, JCS_CMYK, false, true, 0},
        {"progressive", 257, 300, JCS_RGB, true, false, 0},
        {"mirrored", 190, 67, JCS_RGB, false, false, 2},
        {"half turn", 67, 190, JCS_RGB, false, false, 3},
        {"flipped", 300, 299, JCS_GRAYSCALE, false, true, 4},
        {"transposed", 190, 67, JCS_RGB, false, false, 5},
        {"quarter turn right", 190, 67, JCS_RGB, false, false, 6},
        {"transversed", 67, 190, JCS_GRAYSCALE, false, true, 7},
        {"quarter turn left", 301, 77, JCS_RGB, false, false, 8},
        {"long strip", 30000, 20, JCS_RGB, false, false, 0},
        {"long strip turned", 30000, 20, JCS_RGB, false, false, 6},
    };
    test::ScratchDir dir;
    for (const TJpegCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // RGB samples are coded as YCbCr, the usual form of a colour JPEG; grey and CMYK samples
        // keep their own space in the file.
        test::JpegSpec spec = test::Jpeg(c.Width, c.Height, c.Input, c.Input == JCS_RGB ? JCS_YCbCr : c.Input, c.Progressive);
        spec.fullChroma = c.FullChroma;
        // Orientation 0 leaves the segment out, while 1 writes one that asks for no turn, so both
        // ways to an upright picture are covered.
        if (c.Orientation > 0) spec.exif = test::ExifSegment(false, 3, 1, std::uint32_t(c.Orientation));
        // The count has to match the input colour space, since the encoder takes width times this
        // many bytes for each row: 1 for grey, 4 for CMYK and 3 for RGB.
        const int components = c.Input == JCS_GRAYSCALE ? 1 : c.Input == JCS_CMYK ? 4 : 3;
        const std::string input = dir.File("picture.jpg");
        test::WriteJpeg(input, spec, Pixels(c.Width, c.Height, components, unsigned(c.Width)));
        ExpectTheWholePicturesIcons(dir, input, true);
    }
}

// Palette goes with the palette colour type, and its 200 colours are an upper bound: a depth of 4
// bits has room for 16. TransparentEntries belongs to palette pictures and TransparentColour to
// grey or RGB ones, as a PNG tRNS chunk takes a different form for each.
struct TPngCase {
    const char* Name;
    int Width, Height, ColorType, Depth;
    bool Interlaced;
    bool Palette;       // a palette of 200 colours
    int TransparentEntries;  // palette entries with alpha below 255 (1: one clear entry)
    bool TransparentColour;  // grey or RGB tRNS
};

TEST(StreamedConversion, PngIconsEqualTheWholePicturePath) {
    const TPngCase cases[] = {
        {"RGB", 301, 77, PNG_COLOR_TYPE_RGB, 8, false, false, 0, false},
        {"RGB, 16 bits, a transparent colour", 67, 190, PNG_COLOR_TYPE_RGB, 16, false, false, 0, true},
        {"RGBA", 130, 129, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0, false},
        {"grey and alpha, 16 bits", 65, 300, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, 0, false},
        {"grey, 2 bits, a transparent grey", 99, 98, PNG_COLOR_TYPE_GRAY, 2, false, false, 0, true},
        {"grey, 16 bits", 257, 33, PNG_COLOR_TYPE_GRAY, 16, false, false, 0, false},
        {"palette, one clear entry", 200, 150, PNG_COLOR_TYPE_PALETTE, 8, false, true, 1, false},
        {"palette, translucent entries", 150, 200, PNG_COLOR_TYPE_PALETTE, 8, false, true, 5, false},
        {"palette, 4 bits", 31, 300, PNG_COLOR_TYPE_PALETTE, 4, false, true, 0, false},
        {"interlaced", 80, 80, PNG_COLOR_TYPE_RGB, 8, true, false, 0, false},
        {"long strip", 30000, 20, PNG_COLOR_TYPE_RGB, 8, false, false, 0, false},
    };
    test::ScratchDir dir;
    for (const TPngCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::PngSpec spec;
        spec.width = c.Width;
        spec.height = c.Height;
        spec.colorType = c.ColorType;
        spec.depth = c.Depth;
        spec.interlace = c.Interlaced;
        // This is the largest sample of the depth: 3 for 2 bits, 255 for 8 and 65535 for 16.
        const unsigned top = (1u << c.Depth) - 1;
        // A palette cannot have more entries than the depth can address, so 4 bits give 16 and 8
        // bits give 200. Indices are later reduced by this count, which keeps them inside the
        // palette.
        const unsigned entries = c.Palette ? std::min(200u, top + 1) : 0;
        std::mt19937 random(unsigned(c.Width * c.Height));
        // The blue component is the index itself, so no two entries have the same colour and a
        // wrong index shows as a wrong pixel.
        for (unsigned i = 0; i < entries; ++i)
            spec.palette.push_back(png_color{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(i)});
        // One entry gets alpha 0. Five entries get 0, 60, 120, 180 and 240, so there is a clear
        // one and four translucent ones. Palette entries beyond this list are opaque by the PNG
        // format.
        for (int i = 0; i < c.TransparentEntries; ++i) spec.transAlpha.push_back(c.TransparentEntries == 1 ? 0 : std::uint8_t(i * 60));
        const int channels = test::Channels(c.ColorType);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                for (int ch = 0; ch < channels; ++ch) {
                    // The factor spreads the value over the depth. A smooth value of 100 becomes 0
                    // at 2 bits, 200 at 8 bits and 25800 at 16 bits. The last has a high byte of
                    // 100 and a low byte of 200, so a reader that kept the wrong half would be
                    // noticed.
                    const unsigned smooth = unsigned(x * (ch + 1) * 7 + y * 3 + random() % 9);
                    spec.samples.push_back(c.Palette ? smooth % entries : smooth * (top / 255 + 1) % (top + 1));
                }
        if (c.TransparentColour) {
            // The transparent colour is taken from the first pixel, so at least that pixel matches
            // it and the case cannot pass with the colour missing from the picture.
            const unsigned v = spec.samples[0];
            // libpng looks at the red, green and blue fields for an RGB picture and at the grey
            // field for a grey one; the leading index is for palettes. The size checks keep a
            // picture of one grey sample from being read past its end.
            spec.transColor = png_color_16{0, png_uint_16(v), png_uint_16(spec.samples.size() > 1 ? spec.samples[1] : v),
                                           png_uint_16(spec.samples.size() > 2 ? spec.samples[2] : v), png_uint_16(v)};
            if (c.ColorType == PNG_COLOR_TYPE_GRAY) spec.transColor->gray = png_uint_16(v);
        }
        const std::string input = dir.File("picture.png");
        test::WritePng(input, spec);
        // An interlaced picture needs the whole picture.
        ExpectTheWholePicturesIcons(dir, input, !c.Interlaced);
    }
}

// A GIF image can cover the screen, leave a border or reach past it, and each case has to come out
// like the composed picture. Interlaced rows are stored in four passes, beginning with every
// eighth row, so they do not arrive from top to bottom and are expected to be refused.
TEST(StreamedConversion, GifIconsEqualTheWholePicturePath) {
    std::vector<GifColorType> colours;
    // Red equals the index, so all 256 entries differ.
    for (int i = 0; i < 256; ++i)
        colours.push_back(GifColorType{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    // A negative transparent index means none, and then no graphic control block is asked for. The
    // interlace flag is handed on to Frame, while the pixels are filled in here in plain row
    // order.
    const auto image = [](int left, int top, int width, int height, bool interlace, int transparent) {
        test::GifFrame frame = test::Frame(left, top, width, height, {}, interlace);
        // Indices stay below 250. The transparent index 7 of the second case does occur: x = 4 and
        // y = 49 give 12 + 245 = 257, which leaves 7.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) frame.pixels.push_back(std::uint8_t((x * 3 + y * 5) % 250));
        if (transparent >= 0) {
            frame.control = true;
            frame.transparentIndex = transparent;
        }
        return frame;
    };
    // The second image ends at 100 x 90 on a screen of 120 x 130, so a border stays uncovered on
    // each side. The third ends at 70 x 65 on a screen of 50 x 50, so its right columns and lower
    // rows fall away.
    const struct {
        const char* Name;
        int Width, Height;
        test::GifFrame Image;
        bool Streamable;
    } cases[] = {
        {"covering the screen", 301, 77, image(0, 0, 301, 77, false, -1), true},
        {"on part of the screen, a transparent entry", 120, 130, image(10, 20, 90, 70, false, 7), true},
        {"beyond the screen", 50, 50, image(30, 5, 40, 60, false, -1), true},
        {"interlaced", 64, 64, image(0, 0, 64, 64, true, -1), false},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::GifSpec spec;
        spec.width = c.Width;
        spec.height = c.Height;
        // The background is an entry other than 0, so it differs in colour from the first entry of
        // the map.
        spec.background = 3;
        spec.globalMap = colours;
        spec.frames = {c.Image};
        const std::string input = dir.File("picture.gif");
        test::WriteGif(input, spec);
        ExpectTheWholePicturesIcons(dir, input, c.Streamable);
    }
}

// Straight RGBA of Pixels, opaque or with every alpha from 0 to 255.
Bytes WebpRgba(int width, int height, bool alpha, unsigned seed) {
    // The fourth component of Pixels serves as alpha. It climbs about four times across the width,
    // wrapping at 255, so clear and opaque pixels lie side by side in a row.
    Bytes rgba = Pixels(width, height, 4, seed);
    if (!alpha)
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// The sizes are chosen by how the decoder hands out its rows: small pictures may come at once,
// larger ones in several calls. A side of 16383 is the largest the WebP format allows.
TEST(StreamedConversion, WebpIconsEqualTheWholePicturePath) {
    const struct {
        const char* Name;
        int Width, Height;
        bool Lossless, Alpha;
        // The number of partitions is a power of two, so 3 asks for eight. Cases that leave it out
        // get 0, which is a single partition.
        int PartitionBits = 0;
    } cases[] = {
        {"lossy, odd size", 301, 77, false, false},
        {"lossy, several calls of the decoder", 700, 530, false, false},
        {"lossy, eight partitions", 433, 350, false, false, 3},
        {"lossy with alpha", 130, 129, false, true},
        {"lossy with alpha, several calls", 517, 400, false, true},
        {"lossless", 67, 190, true, false},
        {"lossless, several calls of the decoder", 600, 455, true, false},
        {"lossless with alpha", 257, 33, true, true},
        {"long strip", 16383, 20, false, false},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const test::WebpBytes file =
            test::EncodeWebp(c.Width, c.Height, WebpRgba(c.Width, c.Height, c.Alpha, unsigned(c.Height)), c.Lossless, 90,
                             c.PartitionBits);
        // An empty result would leave no picture to compare, so the test stops here and does not
        // go on with a useless file.
        ASSERT_FALSE(file.empty());
        const std::string input = dir.File("picture.webp");
        test::WriteFileBytes(input, file);
        ExpectTheWholePicturesIcons(dir, input, true);
    }
    // An animation's first frame is composed on its canvas: the whole-picture path.
    const std::string animation = dir.File("animation.webp");
    // Both frames fill the canvas of 40 x 30, and the picture is refused all the same: being an
    // animation is enough, whatever its first frame covers.
    test::WriteFileBytes(animation, test::EncodeWebpAnimation(40, 30, {WebpRgba(40, 30, true, 1), WebpRgba(40, 30, false, 2)}));
    ExpectTheWholePicturesIcons(dir, animation, false);

    // Damaged after its modes, which libwebp's incremental decoder refuses and its
    // whole-picture decoder reads (found by fuzzing).
    const std::string damaged = dir.File("damaged.webp");
    test::WriteFileBytes(damaged, {0x52, 0x49, 0x46, 0x46, 0x76, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50,
                                   0x38, 0x20, 0x6a, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x9d, 0x01, 0x2a, 0x0c, 0x00,
                                   0x07, 0x80, 0x00, 0xc0, 0x12, 0x25, 0xb0, 0x02, 0x74, 0x44, 0x01, 0xf8, 0x01, 0xf8,
                                   0x81, 0x40, 0x00, 0xf7, 0x00, 0x9b, 0x05, 0xff, 0xff, 0xff, 0x00, 0x00, 0x41, 0x4e,
                                   0x4d, 0x46, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x32, 0x5e, 0x9a, 0xf0, 0x55, 0x08, 0x45,
                                   0x52, 0x83, 0xbd, 0x38, 0xc8, 0x4c, 0x3e, 0xb7, 0xdd, 0x7e, 0xaa, 0x1b, 0xfb, 0x00,
                                   0xdc, 0xdc, 0xfa, 0x7f, 0xdb, 0xa7, 0x76, 0xeb, 0xf6, 0xfd, 0x7e, 0xc0, 0x37, 0x2e,
                                   0x3a, 0x42, 0xff, 0xca, 0xbf, 0x9a, 0x7f, 0x89, 0x2e, 0x48, 0x0e, 0xd3, 0xd2, 0xff,
                                   0x12, 0x5c, 0xde, 0x62, 0xdf, 0x9b, 0x48, 0x56, 0x66, 0xd9, 0xb6, 0xa8, 0x00, 0x00});
    // True is expected here: a refusal by the incremental decoder must not reach the caller as an
    // error or as a false result. The conversion has to end with the same icons as the
    // whole-picture decoder gives.
    ExpectTheWholePicturesIcons(dir, damaged, true);
}

// A batch's budget of a streamed picture counts what its decoder holds: the lossless
// decoder's ARGB plane of the whole picture, which the lossy one does without.
TEST(StreamedConversion, TheMemoryOfAStreamedWebpCountsWhatItsDecoderKeeps) {
    test::ScratchDir dir;
    // Both files are made from the same opaque pixels and measured with the same options, so the
    // difference comes from the coding alone and not from alpha or from the icon's entries.
    const Bytes rgba = WebpRgba(800, 600, false, 6);
    const std::string lossy = dir.File("lossy.webp"), lossless = dir.File("lossless.webp");
    test::WriteFileBytes(lossy, test::EncodeWebp(800, 600, rgba, false));
    test::WriteFileBytes(lossless, test::EncodeWebp(800, 600, rgba, true));
    const TIconOptions options = Options(cf32Bit, scLanczos, tcAlpha, fiPad);
    // The plane has four bytes a pixel, 4 * 800 * 600 = 1920000 bytes. The comparison is a lower
    // bound, so further buffers of the lossless decoder may be counted without a change here.
    EXPECT_GE(IconConversionBytes(Q(lossless), options, clNone),
              IconConversionBytes(Q(lossy), options, clNone) + 4 * 800 * 600);
}

// A WebP picture cut short, or damaged in its coded rows, gives the loader's error.
TEST(StreamedConversion, ADamagedWebpGivesTheLoadersErrorAndWritesNothing) {
    test::ScratchDir dir;
    // A simple file: the RIFF header, then the bitstream's chunk header at 12.
    const auto cut = [](test::WebpBytes bytes, bool sizesToo) {
        // Two thirds are kept, rounded down to an even length because RIFF chunks are padded to
        // even sizes: 1001 bytes give 667 and then 666.
        bytes.resize(bytes.size() * 2 / 3 & ~std::size_t(1));
        if (sizesToo) {
            // Both sizes are little-endian and leave out what stands before them: a file of 666
            // bytes gets 658 at offset 4, without the first 8 bytes, and 646 at offset 16, without
            // the first 20.
            for (const auto& [at, size] : {std::pair{4, bytes.size() - 8}, std::pair{16, bytes.size() - 20}})
                for (int i = 0; i < 4; ++i) bytes[std::size_t(at + i)] = std::uint8_t(size >> (8 * i));
        }
        return bytes;
    };
    // A fixed seed makes the damage the same on each run, so the error text compared later cannot
    // change from run to run.
    const auto scrambled = [](test::WebpBytes bytes) {
        std::mt19937 random(7);
        // The first 25 bytes stay: 12 of the RIFF header, 8 of the chunk header and 5 of the
        // lossless header, which hold its signature and the picture's size. The damage is thus met
        // while decoding and not when the size is read.
        for (std::size_t i = 25; i < bytes.size(); ++i) bytes[i] = std::uint8_t(random());
        return bytes;
    };
    const test::WebpBytes lossy = test::EncodeWebp(400, 300, WebpRgba(400, 300, false, 3), false);
    const test::WebpBytes lossless = test::EncodeWebp(400, 300, WebpRgba(400, 300, true, 4), true);
    const struct {
        const char* Name;
        test::WebpBytes Bytes;
    } cases[] = {
        {"lossy, cut short", cut(lossy, false)},
        {"lossless, cut short", cut(lossless, false)},
        {"lossy, its chunk cut short", cut(lossy, true)},
        {"lossless, its chunk cut short", cut(lossless, true)},
        {"lossless, scrambled after its size", scrambled(lossless)},
    };
    const std::string input = dir.File("damaged.webp"), output = dir.File("icon.ico");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::WriteFileBytes(input, c.Bytes);
        // The loader's message is collected first and serves as the expected text, so a change to
        // its wording needs no change in this test.
        const std::string whole = test::ExceptionText([&] {
            TBitmap image;
            LoadImageInto(Q(input), image, nullptr);
        });
        // Equal texts alone would not show that the loader failed with its own error, so the
        // beginning of the message is checked before the two are compared.
        EXPECT_EQ(whole.rfind("Reading WebP image", 0), 0u) << whole;
        std::int32_t result = 0;
        const std::string streamed = test::ExceptionText([&] {
            ConvertStreamedToIconFile(Q(input), Q(output), Options(cf32Bit, scLanczos, tcAlpha, fiPad), clNone, result);
        });
        EXPECT_EQ(streamed, whole);
        // The cases share this name and none may write it, so a file left by one case would also
        // fail those after it.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// An RLE8 or RLE4 stream of the rows (bottom row first, one index a pixel) with every kind
// of code: runs, absolute runs, a run past the row's end, an early end of line, a delta
// over rows and an early end of the bitmap.
Bytes RleStream(const std::vector<Bytes>& bottomUp, int width, bool four) {
    // The stream is made of byte pairs. A first byte above 0 is a run of that many pixels; after a
    // 0 comes 0 for the end of a line, 1 for the end of the bitmap, 2 for a delta, or a count of
    // at least 3 for an absolute run. Pixels that no code reaches are where the two decoding paths
    // could most easily differ.
    Bytes out;
    const int height = int(bottomUp.size());
    // For RLE4 a byte holds two pixels, the left one in the high half: indices 5 and 9 give 0x59.
    // The partner of the last pixel of an odd row is 0, which keeps the read inside the row. For
    // RLE8 the index is the byte.
    const auto pair = [&](const Bytes& row, int x) {
        return four ? std::uint8_t(row[std::size_t(x)] << 4 | (x + 1 < width ? row[std::size_t(x) + 1] : 0))
                    : row[std::size_t(x)];
    };
    for (int y = 0; y < height;) {
        const Bytes& row = bottomUp[std::size_t(y)];
        // With 150 rows the stream ends at row 147 and leaves three rows uncoded. The jump of
        // three rows below cannot pass this row, because it is taken only while y + 2 is less than
        // height - 3, so it lands here at the latest.
        if (y == height - 3) {
            out.insert(out.end(), {0, 1});  // the last rows stay index 0
            return out;
        }
        // Rows take turns by their number. A wide picture goes from 3 straight to 6, as the delta
        // uses up three rows, so the default is reached only where the delta does not fit. In the
        // RLE4 case of 200 rows that is row 196.
        switch (y % 6) {
        case 0:  // runs of the first pixel's value, one too many at the end
            // Each run is one pixel longer than the step to the next, so they drift past the row's
            // end. For a width of 200 there are 29 runs of 229 pixels together; after 25 of them
            // the row is full, and the decoder has to drop the rest without moving to the next
            // row.
            for (int x = 0; x < width; x += 7) out.insert(out.end(), {std::uint8_t(std::min(7, width - x) + 1), pair(row, x)});
            out.insert(out.end(), {0, 0});
            break;
        case 1:  // absolute runs of 3 to 255 pixels, the odd ones padded
            for (int x = 0; x < width;) {
                // The count changes with x and stays within 3 to 255, which fits its byte. A row
                // of 200 pixels is cut into 3, 42, 82 and 73, the last one limited by what is
                // left.
                const int count = std::min(width - x, 3 + (x * 13) % 253);
                // One or two remaining pixels cannot be an absolute run, because 1 and 2 after a 0
                // mean the end of the bitmap and a delta. They are written as an ordinary run
                // instead.
                if (count < 3) {
                    out.insert(out.end(), {std::uint8_t(count), pair(row, x)});
                } else {
                    out.insert(out.end(), {0, std::uint8_t(count)});
                    // RLE4 packs two pixels a byte, rounded up: 5 pixels take 3 bytes, where RLE8
                    // takes 5.
                    const int bytes = four ? (count + 1) / 2 : count;
                    for (int i = 0; i < bytes; ++i) out.push_back(pair(row, x + (four ? 2 * i : i)));
                    // Absolute runs are padded to an even number of bytes. Without the extra zero
                    // the decoder would read each later pair shifted by one byte.
                    if (bytes & 1) out.push_back(0);
                }
                x += count;
            }
            out.insert(out.end(), {0, 0});
            break;
        case 2:  // half a row, then the end of the line
            // Multiplying by 17 puts the index in both halves of the byte, 9 becoming 0x99, so the
            // RLE4 pixel is right whichever half is used. The right half of the row is left
            // uncoded.
            for (int x = 0; x < width / 2; ++x) out.insert(out.end(), {1, four ? std::uint8_t(row[std::size_t(x)] * 17) : row[std::size_t(x)]});
            out.insert(out.end(), {0, 0});
            break;
        case 3:  // a few pixels, a delta two rows up and 4 to the right, the rest of that row
            // The second condition keeps the row reached by the delta below the three that stay
            // uncoded.
            if (width >= 9 && y + 2 < height - 3) {
                // Five pixels and a delta of 4 bring the column to 9, so a run of width - 9 ends
                // exactly at the row's end: 191 pixels for a width of 200. The row between is
                // skipped whole, and so are columns 5 to 8.
                out.insert(out.end(), {5, pair(row, 0), 0, 2, 4, 2, std::uint8_t(width - 9), pair(bottomUp[std::size_t(y) + 2], 9), 0, 0});
                y += 3;
                // Three rows are used up, so the increment at the end of the loop has to be passed
                // over.
                continue;
            }
            out.insert(out.end(), {0, 0});
            break;
        default:
            // Runs of two keep both pixels in RLE4, where a run alternates between the halves of
            // its byte. In RLE8 the second pixel repeats the first.
            for (int x = 0; x < width; x += 2) out.insert(out.end(), {std::uint8_t(std::min(2, width - x)), pair(row, x)});
            out.insert(out.end(), {0, 0});
        }
        ++y;
    }
    out.insert(out.end(), {0, 1});
    return out;
}

// Compression is the number stored in the header: 0 for plain rows, 1 for RLE8, 2 for RLE4, 3 for
// bit fields and 6 for bit fields with alpha. Masks are in the order red, green, blue, alpha.
// HeaderSize picks the kind of header, from 12 for the core header to 124 for the longest.
struct TBmpCase {
    const char* Name;
    int Width, Height, Bits;
    std::uint32_t Compression;
    std::array<std::uint32_t, 4> Masks;
    bool TopDown;
    int HeaderSize;
    bool Streamable = true;
};

// The cases cross depth, row order, header and masks instead of trying each combination. The last
// one is wider than streaming accepts, but it has only two rows, so it is a plain refusal that
// leaves the picture to the loader, and not an error.
TEST(StreamedConversion, BmpIconsEqualTheWholePicturePath) {
    const TBmpCase cases[] = {
        {"1 bit", 77, 51, 1, 0, {}, false, 40},
        {"4 bits, top-down", 65, 70, 4, 0, {}, true, 40},
        {"8 bits, core header", 130, 129, 8, 0, {}, false, 12},
        {"8 bits, a short colour table, top-down", 61, 97, 8, 0, {}, true, 124},
        {"16 bits, 5-5-5", 99, 98, 16, 0, {}, false, 40},
        {"16 bits, 5-6-5 bit fields", 98, 99, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, true, 40},
        {"24 bits, odd size", 301, 77, 24, 0, {}, false, 40},
        {"24 bits, top-down", 67, 190, 24, 0, {}, true, 108},
        {"32 bits, a fourth byte", 75, 131, 32, 0, {}, false, 40},
        {"32 bits, standard masks with alpha", 64, 63, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, false, 56},
        {"32 bits, other masks with alpha", 63, 64, 32, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}, true, 40},
        {"32 bits, 10-bit fields", 50, 40, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}, false, 40},
        {"RLE8", 200, 150, 8, 1, {}, false, 40},
        {"RLE4, odd width", 151, 200, 4, 2, {}, false, 40},
        {"long strip", 30000, 20, 24, 0, {}, false, 40},
        {"wider than a streamed picture", 70001, 2, 24, 0, {}, false, 40, false},
    };
    test::ScratchDir dir;
    for (const TBmpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::BmpSpec spec;
        spec.headerSize = c.HeaderSize;
        spec.width = c.Width;
        spec.height = c.Height;
        spec.bpp = c.Bits;
        spec.compression = c.Compression;
        spec.topDown = c.TopDown;
        std::copy(c.Masks.begin(), c.Masks.end(), spec.masks);
        std::mt19937 random(unsigned(c.Width * c.Height));
        // Depths above 8 bits have no table. Otherwise it has an entry for each index, 2, 16 or
        // 256, except under the 124-byte header, which is used here for the short table of 100.
        const int entries = c.Bits > 8 ? 0 : c.HeaderSize == 124 ? 100 : 1 << c.Bits;
        for (int i = 0; i < entries; ++i) spec.table.push_back(RGB(std::uint8_t(random()), std::uint8_t(i), std::uint8_t(random())));
        // Bits are rounded up to whole bytes: 77 pixels of 1 bit take 10 bytes and 65 of 4 bits
        // take 33. The padding of a stored row to four bytes is not part of this number.
        const int bytesPerRow = (c.Width * c.Bits + 7) / 8;
        // Pixels serves as a plain byte source here, with one component and the row's bytes as its
        // width, so the same call fits each depth.
        const Bytes samples = Pixels(bytesPerRow, c.Height, 1, unsigned(c.Width));
        std::vector<Bytes> indices;  // of the RLE cases, one a pixel
        for (int y = 0; y < c.Height; ++y) {
            Bytes row(samples.begin() + std::ptrdiff_t(y) * bytesPerRow, samples.begin() + std::ptrdiff_t(y + 1) * bytesPerRow);
            // With 100 entries an index of 130 becomes 30, so none points past the short table.
            // Depths of 1 and 4 bits need no such step, as their tables cover each value.
            if (entries > 0 && c.Bits == 8)
                for (std::uint8_t& index : row) index = std::uint8_t(index % entries);
            spec.rows.push_back(row);
            Bytes pixels;
            // Dividing x by 3 gives short stretches of equal indices, and the noise breaks some of
            // them. The lower bound of 1 avoids a modulo by zero at depths without a table, where
            // these indices are built but not used.
            for (int x = 0; x < c.Width; ++x)
                pixels.push_back(std::uint8_t((x / 3 + y * 5 + int(random() % 2)) % (c.Bits == 4 ? 16 : std::max(entries, 1))));
            // Rows are made from the top down, while RleStream wants the bottom row first, so each
            // goes in front of those before it.
            indices.insert(indices.begin(), pixels);
        }
        if (c.Compression == 1 || c.Compression == 2) spec.rle = RleStream(indices, c.Width, c.Compression == 2);
        const std::string input = dir.File("picture.bmp");
        test::WriteFileBytes(input, test::MakeBmp(spec));
        ExpectTheWholePicturesIcons(dir, input, c.Streamable);
    }
}

// The loader's error of a file, empty when it loads.
std::string WholeLoadersError(const std::string& input) {
    // The extras are passed as null because only the message is wanted. The picture is dropped at
    // the end of the block.
    try {
        TBitmap image;
        LoadImageInto(Q(input), image, nullptr);
    } catch (const Exception& e) {
        return e.what();
    }
    return {};
}

// A bitmap cut short in its rows, with a damaged RLE stream, or announcing what its file
// cannot hold: an error before or while its rows stream, the loader's where the loader can
// take the picture, and nothing written.
TEST(StreamedConversion, ADamagedBmpGivesTheLoadersErrorAndWritesNothing) {
    // Uncompressed bitmaps have 24 bits and no table; the others have 8 bits and 256 entries of
    // one colour, since these cases are about errors and not about pixels.
    const auto bitmap = [](int width, int height, std::uint32_t compression, const Bytes& rle) {
        test::BmpSpec spec;
        spec.width = width;
        spec.height = height;
        spec.compression = compression;
        spec.bpp = compression == 0 ? 24 : 8;
        if (compression != 0) spec.table.assign(256, RGB(1, 2, 3));
        spec.rle = rle;
        // Large sizes get a header without rows, which is what makes them announce more than the
        // file holds. The product needs 64 bits: 65535 * 65535 is 4294836225, above what an int
        // can hold.
        if (compression == 0 && std::int64_t(width) * height < 1000000)
            spec.rows.assign(std::size_t(height), Pixels(width * 3, 1, 1, unsigned(height)));
        return test::MakeBmp(spec);
    };
    const auto cut = [](Bytes bytes, std::size_t remove) {
        bytes.resize(bytes.size() - remove);
        return bytes;
    };
    std::vector<Bytes> rows(150, Bytes(200, 9));
    const Bytes stream = RleStream(rows, 200, false);
    // The file made from this half is complete in itself and the stream in it simply stops, unlike
    // the case that cuts bytes off a finished file.
    Bytes unfinished(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2));
    Bytes overlong = unfinished;
    overlong.insert(overlong.end(), {0, 0, 0, 200, 1, 2});  // an absolute run the file does not hold
    // The first cut removes 200 * 3 * 20 = 12000 bytes, which is 20 of the 64 rows. A picture of
    // 65535 x 65535 is within the sides that stream, so it is refused for its missing data,
    // whereas the loader has a limit on pixels that it meets first; hence no common text is
    // expected.
    const struct {
        const char* Name;
        Bytes File;
        const char* Reason;
        bool AsTheLoader;  // the loader gives the same error
    } cases[] = {
        {"uncompressed, cut in its rows", cut(bitmap(200, 64, 0, {}), 200 * 3 * 20), "truncated", true},
        {"RLE8, cut in its stream", cut(bitmap(200, 150, 1, stream), stream.size() / 2), "truncated", true},
        {"RLE8, the stream ends before the last row", bitmap(200, 150, 1, unfinished), "truncated", true},
        {"RLE8, an absolute run past the file's end", bitmap(200, 150, 1, overlong), "truncated", true},
        {"65535 x 65535 in a small file", bitmap(65535, 65535, 0, {}), "truncated", false},
        {"70000 x 70000", bitmap(70000, 70000, 0, {}), "too large", true},
        {"RLE8 of 20000 x 20000 in a few bytes", bitmap(20000, 20000, 1, {0, 1}), "too large", true},
    };
    test::ScratchDir dir;
    const std::string input = dir.File("picture.bmp"), output = dir.File("icon.ico");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::WriteFileBytes(input, c.File);
        const std::string error = StreamedError(input, output);
        // The reason is searched for inside the message, so its prefix is left free; where the
        // loader can be compared, the whole text has to match.
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        if (c.AsTheLoader) {
            EXPECT_EQ(error, WholeLoadersError(input));
        }
    }
}

// Photometric and Compression are the values of the TIFF tags: 0 and 1 for grey with white or
// black as zero, 2 for RGB and 3 for a palette; 1 for uncompressed and 5 for LZW. Extra holds
// further directory entries, such as the orientation.
struct TTiffCase {
    const char* Name;
    int Width, Height;
    int Bits;  // per sample
    int Samples;
    int Photometric;
    int Compression;
    int RowsPerStrip;  // 0: one strip
    bool Predictor;
    std::vector<test::FixtureEntry> Extra;
    bool Streamable;
};

// The colour map of 2^bits entries per channel: distinct colours, 16 bits each.
std::vector<std::uint32_t> ColourMap(int bits) {
    // A TIFF map lists all reds, then all greens, then all blues. For 4 bits the step is 4369, so
    // entry 15 has red 65535 and green 131070 + 9000 = 140070, wrapped to 8998. Red rises with the
    // index, which keeps the entries distinct.
    const std::uint32_t n = 1u << bits;
    std::vector<std::uint32_t> map;
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t i = 0; i < n; ++i) map.push_back((i * 65535 / (n - 1) * (c + 1) + c * 9000) % 65536);
    return map;
}

TEST(StreamedConversion, TiffIconsEqualTheWholePicturePath) {
    // Tag 338 tells what extra samples mean, with 2 for unassociated alpha, and 274 is the
    // orientation. The 3 after each is the TIFF type for 16-bit numbers.
    const test::FixtureEntry unassociatedAlpha{338, 3, {2}};
    const test::FixtureEntry mirrored{274, 3, {2}};
    const test::FixtureEntry turned{274, 3, {3}};
    const test::FixtureEntry flipped{274, 3, {4}};
    const test::FixtureEntry quarterTurned{274, 3, {6}};
    // Heights are mostly no multiple of the strip height, so the last strip is short: 67 rows in
    // strips of 7 make nine full ones and one of 4 rows. A reader that trusted the full strip
    // height would run past the picture.
    const TTiffCase cases[] = {
        {"RGB, LZW, predictor, several strips", 101, 67, 8, 3, 2, 5, 7, true, {}, true},
        {"RGB, LZW, one strip", 64, 130, 8, 3, 2, 5, 0, false, {}, true},
        {"RGB, uncompressed, several strips", 77, 90, 8, 3, 2, 1, 16, false, {}, true},
        {"RGB and an unspecified sample, LZW, predictor", 90, 61, 8, 4, 2, 5, 5, true, {}, true},
        {"grey, LZW, predictor", 123, 45, 8, 1, 1, 5, 9, true, {}, true},
        {"grey, white is zero, uncompressed", 45, 123, 8, 1, 0, 1, 10, false, {}, true},
        {"grey, 4 bits, LZW", 33, 70, 4, 1, 1, 5, 8, false, {}, true},
        {"bilevel, white is zero", 37, 41, 1, 1, 0, 5, 6, false, {}, true},
        {"palette, LZW, predictor", 96, 80, 8, 1, 3, 5, 11, true, {}, true},
        {"palette, 4 bits, uncompressed", 51, 49, 4, 1, 3, 1, 20, false, {}, true},
        {"long strip", 30000, 20, 8, 3, 2, 5, 4, true, {}, true},
        {"RGB with alpha: libtiff", 40, 40, 8, 4, 2, 5, 0, false, {unassociatedAlpha}, true},
        // Neither loader applies the Orientation tag: the rows stay as stored.
        {"mirrored by its orientation", 41, 40, 8, 3, 2, 5, 0, false, {mirrored}, true},
        {"turned by its orientation", 40, 43, 8, 3, 2, 5, 9, false, {turned}, true},
        {"flipped by its orientation", 39, 40, 8, 1, 1, 1, 7, false, {flipped}, true},
        {"quarter-turned by its orientation", 40, 37, 8, 3, 2, 5, 0, true, {quarterTurned}, true},
    };
    test::ScratchDir dir;
    for (const TTiffCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::ImageFixture image;
        image.width = std::uint32_t(c.Width);
        image.height = std::uint32_t(c.Height);
        // The format wants a depth for each sample, so RGB gets three equal entries and grey one.
        image.bitsPerSample.assign(std::size_t(c.Samples), std::uint32_t(c.Bits));
        image.samplesPerPixel = std::uint16_t(c.Samples);
        image.photometric = c.Photometric;
        image.compression = std::uint16_t(c.Compression);
        image.rowsPerStrip = std::uint32_t(c.RowsPerStrip);
        image.predictor = c.Predictor;
        image.extra = c.Extra;
        if (c.Photometric == 3) image.colorMap = ColourMap(c.Bits);
        // The extra byte makes room for a row that does not fill its last byte: 33 pixels of 4
        // bits are 132 bits, 16 bytes by the division and 17 in fact.
        const Bytes samples = Pixels(c.Width * c.Samples * c.Bits / 8 + 1, c.Height, 1, unsigned(c.Width));
        // Only RowBytes of each generated row are copied, so the spare byte of rows that end on a
        // full byte is dropped. The size, depth and sample count have to be set before this, since
        // the row length depends on them.
        for (int y = 0; y < c.Height; ++y)
            image.rows.insert(image.rows.end(), samples.begin() + std::ptrdiff_t(y) * (c.Width * c.Samples * c.Bits / 8 + 1),
                              samples.begin() + std::ptrdiff_t(y) * (c.Width * c.Samples * c.Bits / 8 + 1) +
                                  std::ptrdiff_t(image.RowBytes()));
        test::TiffBuilder builder;
        test::AddImage(builder, image);
        const std::string input = dir.File("picture.tif");
        test::WriteFileBytes(input, builder.Build());
        ExpectTheWholePicturesIcons(dir, input, c.Streamable);
    }
}

// The kinds libtiff reads for the codec, a strip or a row of tiles at a time.
TEST(StreamedConversion, TiffIconsThroughLibtiffEqualTheWholePicturePath) {
    using test::TiffKind;
    // A field that a case leaves out keeps the default of TiffKind. Tiles are of a fixed size, so
    // those at the right and lower edges reach past the picture: 101 x 67 in tiles of 16 needs 7
    // by 5 tiles, which cover 112 x 80.
    const struct {
        TiffKind Kind;
        bool Streamable;
    } cases[] = {
        {{.name = "tiles, Deflate", .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16, .width = 101, .height = 67},
         true},
        {{.name = "tiles, planar samples", .planar = PLANARCONFIG_SEPARATE, .tile = 32, .width = 70, .height = 97},
         true},
        {{.name = "planar strips, LZW", .compression = COMPRESSION_LZW, .planar = PLANARCONFIG_SEPARATE, .width = 77,
          .height = 50, .rowsPerStrip = 7},
         true},
        {{.name = "Deflate strips", .compression = COMPRESSION_ADOBE_DEFLATE, .width = 90, .height = 61}, true},
        {{.name = "PackBits, grey", .compression = COMPRESSION_PACKBITS, .photometric = PHOTOMETRIC_MINISBLACK,
          .samples = 1, .width = 65, .height = 70, .rowsPerStrip = 3},
         true},
        {{.name = "JPEG, colours subsampled", .compression = COMPRESSION_JPEG, .photometric = PHOTOMETRIC_YCBCR,
          .width = 120, .height = 75},
         true},
        {{.name = "JPEG tiles", .compression = COMPRESSION_JPEG, .photometric = PHOTOMETRIC_YCBCR, .tile = 16,
          .width = 83, .height = 70, .fullChroma = true},
         true},
        {{.name = "JPEG, grey", .compression = COMPRESSION_JPEG, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1,
          .width = 64, .height = 99},
         true},
        {{.name = "16-bit samples", .bits = 16, .width = 71, .height = 66}, true},
        {{.name = "CMYK", .photometric = PHOTOMETRIC_SEPARATED, .samples = 4, .width = 50, .height = 55}, true},
        {{.name = "CCITT Group 4", .compression = COMPRESSION_CCITTFAX4, .photometric = PHOTOMETRIC_MINISWHITE,
          .samples = 1, .bits = 1, .width = 97, .height = 80},
         true},
        {{.name = "big-endian", .mode = "wb", .compression = COMPRESSION_LZW, .width = 60, .height = 45}, true},
        {{.name = "BigTIFF", .mode = "w8", .width = 45, .height = 60}, true},
        {{.name = "associated alpha, 16-bit Deflate tiles", .compression = COMPRESSION_ADOBE_DEFLATE, .samples = 4,
          .bits = 16, .alpha = EXTRASAMPLE_ASSOCALPHA, .tile = 16, .width = 75, .height = 41},
         true},
        {{.name = "associated alpha, LZW", .compression = COMPRESSION_LZW, .samples = 4,
          .alpha = EXTRASAMPLE_ASSOCALPHA, .width = 66, .height = 70},
         true},
        {{.name = "unassociated alpha", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA, .width = 70, .height = 66},
         true},
        {{.name = "grey with unassociated alpha", .photometric = PHOTOMETRIC_MINISBLACK, .samples = 2,
          .alpha = EXTRASAMPLE_UNASSALPHA, .width = 55, .height = 57},
         true},
        // Neither loader applies the Orientation tag: the rows stay as stored.
        {{.name = "tiles, mirrored", .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16, .width = 50, .height = 40,
          .orientation = ORIENTATION_TOPRIGHT},
         true},
        {{.name = "tiles, turned", .tile = 16, .width = 40, .height = 50, .orientation = ORIENTATION_BOTRIGHT}, true},
        {{.name = "strips with alpha, flipped", .compression = COMPRESSION_ADOBE_DEFLATE, .samples = 4,
          .alpha = EXTRASAMPLE_ASSOCALPHA, .width = 45, .height = 46, .orientation = ORIENTATION_BOTLEFT},
         true},
        {{.name = "long strip", .compression = COMPRESSION_ADOBE_DEFLATE, .width = 30000, .height = 20}, true},
        // Rows of tiles read in several bands.
        {{.name = "tiles, wide", .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 32, .width = 2100, .height = 40},
         true},
        {{.name = "tiles with alpha, wide", .samples = 4, .alpha = EXTRASAMPLE_ASSOCALPHA, .tile = 64, .width = 1100,
          .height = 70},
         true},
        // A strip of 68 MB in RGBA words, from a file of 2 MB: the whole-picture path reads it.
        // (libtiff reads an uncompressed one in pieces of its own.)
        {{.name = "one strip too large to hold", .compression = COMPRESSION_PACKBITS, .photometric = PHOTOMETRIC_MINISWHITE, .samples = 1, .bits = 1,
          .width = 65535, .height = 260, .rowsPerStrip = 260},
         false},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind.name);
        const std::string input = dir.File("picture.tif");
        test::WriteTiffKind(c.Kind, input);
        ExpectTheWholePicturesIcons(dir, input, c.Streamable);
    }
}

// ICNS files hold sides up to 1024, enlarged from these small pictures, and 32-bit alpha.
TEST(StreamedConversion, IcnsFilesEqualTheWholePicturePath) {
    // The three inputs bring different difficulties: a turned JPEG whose rows become columns, a
    // PNG with alpha, and a BMP whose rows are stored from the bottom.
    test::ScratchDir dir;
    const std::string jpeg = dir.File("turned.jpg");
    test::JpegSpec turned = test::Jpeg(190, 67);
    turned.exif = test::ExifSegment(false, 3, 1, 6);
    test::WriteJpeg(jpeg, turned, Pixels(190, 67, 3, 4));
    const std::string png = dir.File("alpha.png");
    test::PngSpec alpha;
    alpha.width = 130;
    alpha.height = 301;
    alpha.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    alpha.depth = 8;
    for (std::uint8_t v : Pixels(130, 301, 4, 5)) alpha.samples.push_back(v);
    test::WritePng(png, alpha);
    const std::string bmp = dir.File("bottom-up.bmp");
    test::BmpSpec bottomUp;
    bottomUp.width = 97;
    bottomUp.height = 61;
    // The rows have to exist before the loop assigns to them by index.
    bottomUp.rows.assign(61, {});
    const Bytes pixels = Pixels(97, 61, 3, 6);
    // A row has 97 * 3 = 291 bytes, so row 1 takes bytes 291 to 581.
    for (std::size_t y = 0; y < 61; ++y)
        bottomUp.rows[y].assign(pixels.begin() + std::ptrdiff_t(y * 97 * 3), pixels.begin() + std::ptrdiff_t((y + 1) * 97 * 3));
    test::WriteFileBytes(bmp, test::MakeBmp(bottomUp));
    for (const std::string& input : {jpeg, png, bmp})
        for (TScaling scaling : {scLanczos, scBox}) {
            SCOPED_TRACE(input + " " + std::to_string(scaling));
            const TIconOptions options = Options(cf32Bit, scaling, tcAlpha, fiPad);
            const std::string streamedFile = dir.File("streamed.icns"), wholeFile = dir.File("whole.icns");
            std::int32_t result = 0;
            // A refusal ends the test, as there would be no streamed file to compare. The names
            // are reused by each round, and each round writes both files again before reading
            // them.
            ASSERT_TRUE(ConvertStreamedToIcnsFile(Q(input), Q(streamedFile), options, clNone, result));
            EXPECT_GT(result, 0);
            TBitmap image;
            TPictureExtras extras;
            ASSERT_TRUE(LoadImageInto(Q(input), image, &extras).Loaded());
            // The same steps as in WholePictureIcon, repeated because the file is written by the
            // ICNS conversion.
            ApplyTransparencyChoice(image, options.Transparency, clNone, extras);
            EXPECT_GT(ConvertToIcnsFile(image, extras, Q(wholeFile), options), 0);
            EXPECT_TRUE(test::ReadFileBytes(streamedFile) == test::ReadFileBytes(wholeFile));
        }
}

// A photo far wider than the bundle's largest picture is scaled to one size first; a
// smaller one, turned, straight to every side; a transparent colour needs the whole picture.
TEST(StreamedConversion, BundlesEqualTheWholePicturePath) {
    test::ScratchDir dir;
    // Orientation 1 is the normal one, so no segment is written for it.
    const auto jpeg = [&](const std::string& name, int width, int height, int orientation) {
        const std::string file = dir.File(name);
        test::JpegSpec spec = test::Jpeg(width, height);
        if (orientation > 1) spec.exif = test::ExifSegment(false, 3, 1, std::uint32_t(orientation));
        test::WriteJpeg(file, spec, Pixels(width, height, 3, unsigned(width)));
        return file;
    };
    // A keyed picture is RGB with its first pixel's colour declared transparent, so at least one
    // pixel is affected; the other kind carries a full alpha channel.
    const auto png = [&](const std::string& name, int width, int height, bool keyed) {
        const std::string file = dir.File(name);
        test::PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colorType = keyed ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
        spec.depth = 8;
        for (std::uint8_t v : Pixels(width, height, keyed ? 3 : 4, 9)) spec.samples.push_back(v);
        if (keyed)
            spec.transColor = png_color_16{0, png_uint_16(spec.samples[0]), png_uint_16(spec.samples[1]),
                                           png_uint_16(spec.samples[2]), 0};
        test::WritePng(file, spec);
        return file;
    };
    // The inputs are written while this table is built and stay there together, so each needs a
    // name of its own. Orientation 8 turns 4200 x 61 into 61 x 4200, which puts the long side
    // along the height.
    const struct {
        std::string Input;
        TTransparencyChoice Choice;
        bool Streams;
    } cases[] = {
        {jpeg("wide.jpg", 4200, 61, 1), tcAlpha, true},
        {jpeg("wide-turned.jpg", 4200, 61, 8), tcOff, true},
        {jpeg("turned.jpg", 300, 201, 6), tcAlpha, true},
        {png("wide-alpha.png", 4150, 33, false), tcAlpha, true},
        {png("alpha.png", 301, 190, false), tcOff, true},
        {png("wide-keyed.png", 4150, 33, true), tcAlpha, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input);
        TBundleOptions options;
        options.Name = "app";
        options.Icon = Options(cf32Bit, scLanczos, c.Choice, fiPad);
        TBundlePictureSet made;
        // The fatal form matters for both answers: without pictures in the set there is nothing to
        // build a bundle from.
        ASSERT_EQ(StreamBundlePictures(Q(c.Input), options, clNone, made), c.Streams);
        if (!c.Streams) continue;
        // The set is moved into the bundle and must not be used after this line.
        const std::vector<TFolderFile> streamed = MakeIconBundle(std::move(made), options);
        TIconSource source;
        ASSERT_TRUE(LoadImageInto(Q(c.Input), source.Image, &source.Extras).Loaded());
        ApplyTransparencyChoice(source.Image, c.Choice, clNone, source.Extras);
        // The function takes a span of sources; this one covers the single source without copying
        // it.
        const std::vector<TFolderFile> whole = MakeIconBundle(std::span<const TIconSource>(&source, 1), options);
        // Equal counts are required first, since the loop indexes both lists by the same number.
        // Comparing paths at equal positions also fixes the order of the files.
        ASSERT_EQ(streamed.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(streamed[i].Path, whole[i].Path);
            EXPECT_TRUE(streamed[i].Bytes == whole[i].Bytes) << whole[i].Path;
        }
    }
}

TEST(StreamedConversion, OptionsThatNeedThePictureTakeTheWholePicturePath) {
    test::ScratchDir dir;
    const std::string input = dir.File("picture.jpg");
    test::WriteJpeg(input, test::Jpeg(40, 40), Pixels(40, 40, 3, 1));
    TIconOptions own = Options(cf32Bit, scLanczos, tcAlpha, fiPad);
    own.Sides = {16, 0};
    TIconOptions sameSize = own;
    // The picture is 40 x 40, so this entry has exactly its size.
    sameSize.Sides = {40};
    const TIconOptions nearest = Options(cf24Bit, scNearest, tcOff, fiStretch);
    const TIconOptions automatic = Options(cf24Bit, scLanczos, tcAuto, fiStretch);  // the bottom-left pixel
    // All four ask for something that rows in passing cannot give, and each has to be refused by a
    // false result, with the picture itself being sound.
    for (const TIconOptions& options : {own, sameSize, nearest, automatic}) {
        std::int32_t result = 0;
        EXPECT_FALSE(ConvertStreamedToIconFile(Q(input), Q(dir.File("icon.ico")), options, clNone, result));
    }
    // One check after the loop is enough, because nothing deletes the file in between and a write
    // by any of the four would still be there.
    EXPECT_FALSE(std::filesystem::exists(dir.File("icon.ico")));
}

TEST(StreamedConversion, ADamagedPictureGivesTheDecodersErrorAndWritesNothing) {
    test::ScratchDir dir;
    const std::string input = dir.File("cut.jpg");
    test::WriteJpeg(input, test::Jpeg(600, 400), Pixels(600, 400, 3, 2));
    Bytes bytes = test::ReadFileBytes(input);
    bytes.resize(bytes.size() / 2);  // cut short in the middle of its rows
    test::WriteFileBytes(input, bytes);
    const std::string output = dir.File("icon.ico");
    const std::string cut = StreamedError(input, output);
    EXPECT_NE(cut.find("Reading JPEG image"), std::string::npos) << cut;

    // A header that announces far more than the file holds is refused before any row.
    Bytes small = test::ReadFileBytes(input);
    // The bound keeps i + 8, the last byte touched, inside the file. The search starts from the
    // shortened file, because the input was overwritten above.
    for (std::size_t i = 0; i + 8 < small.size(); ++i)
        if (small[i] == 0xFF && small[i + 1] == 0xC0) {  // SOF0: height and width at 5 and 7
            // The values are big-endian, so FF 00 makes both sides 65280. Only the first match is
            // changed, which is the frame header.
            small[i + 5] = small[i + 7] = 0xFF;
            small[i + 6] = small[i + 8] = 0x00;
            break;
        }
    test::WriteFileBytes(input, small);
    // The output name can be used again because the first conversion was checked to have left no
    // file.
    const std::string announced = StreamedError(input, output);
    EXPECT_NE(announced.find("too short"), std::string::npos) << announced;
}

// A TIFF picture cut short in its strips, or announcing what its file cannot hold, is
// refused with the codec's error before any row, and nothing is written.
TEST(StreamedConversion, ADamagedTiffGivesTheCodecsErrorAndWritesNothing) {
    test::ScratchDir dir;
    // The rows given may be fewer than the height, which lets a small file announce a large
    // picture.
    const auto write = [&](std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip, int rows, bool cut) {
        test::ImageFixture image;
        image.width = width;
        image.height = height;
        image.bitsPerSample = {8, 8, 8};
        image.samplesPerPixel = 3;
        image.photometric = 2;
        image.compression = 5;
        image.rowsPerStrip = rowsPerStrip;
        image.rows = Pixels(int(width) * 3, rows, 1, 3);
        test::TiffBuilder builder(cut ? 4096 : 8);  // cut: the directory first, the strips after it
        test::AddImage(builder, image);
        Bytes bytes = builder.Build();
        // A third is cut off the end. With the directory placed before the strips, it stays
        // readable and the loss falls on the picture data.
        if (cut) bytes.resize(bytes.size() - bytes.size() / 3);
        const std::string name = dir.File("picture.tif");
        test::WriteFileBytes(name, bytes);
        return name;
    };
    // In the last case 65535 rows in strips of 64 make 1024 strips, of which only the first has
    // any pixels behind it.
    const struct {
        const char* Name;
        std::uint32_t Width, Height, RowsPerStrip;
        int Rows;  // of pixels; the strips after them are empty
        bool Cut;
    } cases[] = {
        {"cut in its strips", 200, 64, 4, 64, true},
        {"wider than a streamed picture", 70000, 1, 1, 1, false},
        {"more rows than its codes can give", 65535, 65535, 64, 1, false},
    };
    const std::string output = dir.File("icon.ico");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The file is written while the arguments are evaluated, so it is there when the
        // conversion starts.
        const std::string error = StreamedError(write(c.Width, c.Height, c.RowsPerStrip, c.Rows, c.Cut), output);
        EXPECT_NE(error.find("Reading TIFF file failed"), std::string::npos) << error;
    }
}

// Found by fuzzing: a fax strip that decodes short of its rows with only warnings. Its
// missing rows are those of a fresh buffer in either path, not the strip's before.
TEST(StreamedConversion, ADamagedStripLibtiffReadsGivesTheWholePicturesIcons) {
    test::ScratchDir dir;
    // The input stays in the test data directory; only the icons go to the scratch directory.
    ExpectTheWholePicturesIcons(dir, std::string(PICTAVO_TEST_DATA) + "/fuzz/libtiff/fax_strip_short_of_its_rows.tif",
                                true);
}

// More pixels than a picture held whole may have: refused whole, converted from its rows.
TEST(StreamedConversion, ATiledTiffAboveTheWholePicturesLimitConverts) {
    test::ScratchDir dir;
    const std::string input = dir.File("large.tif");
    constexpr std::uint32_t kWidth = 16384, kHeight = 16400, kTile = 256;
    // The test means something only while the picture is above the limit, so raising the limit
    // stops the build here and asks for a larger picture.
    static_assert(std::uint64_t(kWidth) * kHeight > kMaxPicturePixels);
    {
        // The handle lives in a block of its own because libtiff completes the directory when the
        // file is closed, which has to happen before it is read below.
        test::TiffPtr tif = test::OpenTiffQuietly(input, "w");
        ASSERT_TRUE(tif);
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
        // The tile starts as zeros and only each third byte is set later, so green and blue stay 0
        // and the file compresses well.
        Bytes tile(std::size_t(kTile) * kTile * 3);
        for (std::uint32_t y = 0; y < kHeight; y += kTile) {
            // From black at the top to red at the bottom.
            for (std::size_t i = 0; i < tile.size(); i += 3) tile[i] = std::uint8_t(y * 255 / kHeight);
            // The same buffer serves the 64 tiles of a row. The height needs 65 rows of tiles, and
            // the last of them has only 16 rows inside the picture.
            for (std::uint32_t x = 0; x < kWidth; x += kTile) ASSERT_GE(TIFFWriteTile(t, tile.data(), x, y, 0, 0), 0);
        }
    }
    TBitmap image;
    try {
        LoadImageInto(Q(input), image);
        ADD_FAILURE() << "loaded whole";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    std::int32_t result = 0;
    TIconOptions options = Options(cf32Bit, scBox, tcOff, fiStretch);
    // One entry of side 16 makes each icon pixel stand for 1024 x 1025 pixels of the picture.
    options.Sides = {16};
    ASSERT_TRUE(ConvertStreamedToIconFile(Q(input), Q(dir.File("icon.ico")), options, clNone, result));
    EXPECT_GT(result, 0);
    TBitmap icon;
    ASSERT_TRUE(LoadImageInto(Q(dir.File("icon.ico")), icon).Loaded());
    ASSERT_EQ(icon.Width(), 16);
    // The top icon row covers reds from 0 to 15 and the bottom one from 238 to 254, so the bounds
    // 20 and 230 hold however the values are averaged. Two pixels thus show that rows from both
    // ends of the picture arrived in order.
    EXPECT_LT(GetRValue(icon.Pixel(8, 0)), 20);
    EXPECT_GT(GetRValue(icon.Pixel(8, 15)), 230);
    EXPECT_EQ(GetGValue(icon.Pixel(8, 15)), 0);
}

// Through libtiff: a file cut short in its tiles fails as it fails whole, after the rows
// before the cut; one that announces more than its file can hold, or a side above what
// streams, is refused before any row. Nothing is written.
TEST(StreamedConversion, ADamagedTiffThroughLibtiffGivesTheWholePathsErrorAndWritesNothing) {
    // The first case has 19 by 13 tiles, of which 100 are kept: five full rows of tiles and part
    // of the sixth, so the failure comes after 80 rows have been decoded. The other two cases are
    // refused from their announced sizes.
    const struct {
        const char* Name;
        std::uint32_t Width, Height;
        std::uint32_t Tile;  // 0: one strip
        std::uint16_t Compression;
        std::uint32_t CodedBytes;  // of each piece; 0: uncompressed pixels
        int KeptPieces;            // the file cut after them; -1: whole
        const char* Reason;
    } cases[] = {
        {"tiles cut short", 300, 200, 16, 1, 0, 100, "cannot be read"},
        {"a large tile of a few bytes", 512, 512, 512, 8, 64, -1, "too short for the picture it announces"},
        {"wider than a streamed picture", 70000, 2, 0, 32773, 64, -1, "too large (70000 x 2 pixels)"},
    };
    test::ScratchDir dir;
    const std::string input = dir.File("picture.tif");
    const std::string output = dir.File("icon.ico");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        constexpr std::uint32_t kDataBase = 8192;  // the directory first, the pieces after it
        test::TiffBuilder builder(kDataBase);
        // Rounded up, as a partly used tile is stored whole: 300 pixels in tiles of 16 need 19.
        const std::uint32_t across = c.Tile == 0 ? 1 : (c.Width + c.Tile - 1) / c.Tile;
        const std::uint32_t down = c.Tile == 0 ? 1 : (c.Height + c.Tile - 1) / c.Tile;
        const std::uint32_t pieceBytes = c.CodedBytes != 0 ? c.CodedBytes : c.Tile * c.Tile * 3;
        std::vector<std::uint32_t> offsets, counts;
        for (std::uint32_t i = 0; i < across * down; ++i) {
            // Coded pieces are plain zeros, since those files are to be refused before decoding.
            // Uncompressed tiles get their own seed each.
            offsets.push_back(builder.AddData(c.CodedBytes != 0 ? Bytes(pieceBytes, 0)
                                                                : Pixels(int(c.Tile * 3), int(c.Tile), 1, i)));
            counts.push_back(pieceBytes);
        }
        // The tags go in by rising number, the order a TIFF directory requires, which is why the
        // strip tags 273 and 279 stand apart around 277. A file gets either strip tags or tile
        // tags.
        builder.Add(256, 4, {c.Width});
        builder.Add(257, 4, {c.Height});
        builder.Add(258, 3, {8, 8, 8});
        builder.Add(259, 3, {c.Compression});
        builder.Add(262, 3, {2});
        if (c.Tile == 0) builder.Add(273, 4, offsets);
        builder.Add(277, 3, {3});
        if (c.Tile == 0) builder.Add(279, 4, counts);
        if (c.Tile != 0) {
            builder.Add(322, 3, {c.Tile});
            builder.Add(323, 3, {c.Tile});
            builder.Add(324, 4, offsets);
            builder.Add(325, 4, counts);
        }
        Bytes bytes = builder.Build();
        // The pieces follow each other from kDataBase and have equal sizes, so the cut falls
        // exactly between two: 8192 + 100 * 768 = 84992 bytes.
        if (c.KeptPieces >= 0) bytes.resize(kDataBase + std::size_t(c.KeptPieces) * pieceBytes);
        test::WriteFileBytes(input, bytes);
        // The starting text is no message of the loader, so a picture that loads whole cannot
        // match the streamed error by chance.
        std::string whole = "no error";
        try {
            TBitmap image;
            LoadImageInto(Q(input), image);
        } catch (const Exception& e) {
            whole = e.what();
        }
        const std::string error = StreamedError(input, output);
        EXPECT_EQ(error.rfind("Reading TIFF file failed - ", 0), 0u) << error;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        // The side limit is the streamed path's own.
        if (c.Width <= std::uint32_t(kMaxStreamedSide)) {
            EXPECT_EQ(error, whole);
        }
    }
}

// The sides a streamed picture may have, and the bounds of what its file can hold.
TEST(StreamedConversion, AnnouncedSizesAreChecked) {
    test::ScratchDir dir;
    // The file is well formed but tiny, 65 bytes with the three chunks, so its refusal rests on
    // the announced size and not on a broken structure.
    const auto header = [&](std::uint32_t width, std::uint32_t height) {
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes ihdr;
        test::AppendBig32(ihdr, width);
        test::AppendBig32(ihdr, height);
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
        test::AppendPngChunk(png, "IHDR", ihdr);
        test::AppendPngChunk(png, "IDAT", {0x78, 0x9C, 0xED, 0xC1, 0x01, 0x0D, 0x00, 0x00});
        test::AppendPngChunk(png, "IEND", {});
        const std::string name = dir.File("announced.png");
        test::WriteFileBytes(name, png);
        return name;
    };
    // The cases surround the limit: a side of 65536 is too large, while 65535 passes that check
    // and fails the next one, as its 12884508675 bytes of RGB cannot come from so short a file.
    const struct {
        std::uint32_t Width, Height;
        const char* Reason;
    } cases[] = {
        {70000, 10, "too large (70000 x 10 pixels)"},
        {10, 65536, "too large (10 x 65536 pixels)"},
        {65535, 65535, "too short for the picture it announces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        const std::string error = StreamedError(header(c.Width, c.Height), dir.File("icon.ico"));
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace pictavo
