// The TIFF kinds outside the own codec load through libtiff: each written here through
// libtiff's API and compared with libtiff's own RGBA reading of the same file.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QString>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/image_loading.h"
#include "platform/exception.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/libtiff_files.h"
#include "tests/support/scratch_dir.h"
#include "tiff/tiff_error.h"
#include "tiff/tiff_image.h"

namespace pictavo {
namespace {

// Writes TIFF files through libtiff or the own writer and loads them with LoadImageInto. For the
// readable kinds libtiff's RGBA reading of the same file is the reference, adjusted where libtiff
// does not multiply by alpha, and straight pixels are checked against the generated samples.
// Further tests pin down which codec's error is reported for damaged files. The last ones require
// files that announce far more pixels than their few bytes justify to be refused with a fixed
// message.
constexpr std::uint32_t kWidth = 37, kHeight = 21;

using test::OpenTiffQuietly;
using test::Sample8;
using test::TiffKind;
using test::TiffPtr;

std::uint8_t Premultiplied(std::uint8_t colour, std::uint8_t alpha) {
    // Adding 127 before dividing rounds to the nearest value: colour 100 at alpha 150 gives 15000
    // / 255 = 58.8, so 59, where plain division would give 58. Alpha 255 leaves a colour as it is.
    return std::uint8_t((unsigned(colour) * alpha + 127) / 255);
}

// libtiff's own RGBA reading, top row first: red, green, blue, alpha per pixel.
std::vector<std::uint8_t> LibtiffRgba(const std::string& path) {
    TiffPtr tif = OpenTiffQuietly(path, "r");
    std::vector<std::uint32_t> raster(std::size_t(kWidth) * kHeight);
    // The orientation is asked for because libtiff's plain RGBA call puts the bottom row first.
    // The final 1 makes it stop at the first error, and the empty result then fails the caller's
    // size check.
    if (!tif || !TIFFReadRGBAImageOriented(tif.get(), kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 1))
        return {};
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t p : raster) {
        // The accessors take the packed pixel apart by value, so the byte order in memory does not
        // matter.
        rgba.insert(rgba.end(), {std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)), std::uint8_t(TIFFGetB(p)),
                                 std::uint8_t(TIFFGetA(p))});
    }
    return rgba;
}

class ForeignTiffKinds : public ::testing::TestWithParam<TiffKind> {};

TEST_P(ForeignTiffKinds, LoadAsLibtiffReadsThem) {
    const TiffKind& kind = GetParam();
    test::ScratchDir dir;
    const std::string path = dir.File("picture.tif");
    // At 37 x 21 neither side is a multiple of 16 or 8, so tiles overhang the picture and one-bit
    // rows end inside a byte.
    test::WriteTiffKind(kind, path);
    const std::vector<std::uint8_t> expected = LibtiffRgba(path);
    // Guards the indexing below: 37 x 21 x 4 = 3108 bytes, or none if libtiff could not read the
    // file.
    ASSERT_EQ(expected.size(), std::size_t(kWidth) * kHeight * 4);

    TBitmap image;
    TPictureExtras extras;
    ASSERT_TRUE(LoadImageInto(QString::fromStdString(path), image, &extras).Loaded());
    ASSERT_EQ(image.Width(), int(kWidth));
    ASSERT_EQ(image.Height(), int(kHeight));
    // A negative value means no alpha. EXTRASAMPLE_UNSPECIFIED is 0 and would count as alpha here,
    // so such a kind cannot join the list below and has a test of its own.
    const bool alpha = kind.alpha >= 0;
    EXPECT_EQ(image.PixelFormat(), alpha ? pf32bit : pf24bit);
    EXPECT_EQ(image.HasAlpha(), alpha);
    EXPECT_EQ(extras.HasAlpha(), alpha);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t want[4];
            std::copy_n(expected.data() + (std::size_t(y) * kWidth + x) * 4, 4, want);
            // For these kinds libtiff returns the colours without multiplying by alpha, while the
            // working bitmap holds them multiplied, so the reference is adjusted first.
            if (kind.libtiffKeepsStraight) {
                for (int c = 0; c < 3; ++c) want[c] = Premultiplied(want[c], want[3]);
            }
            ASSERT_EQ(image.Pixel(int(x), int(y)), RGB(want[0], want[1], want[2])) << x << ", " << y;
            if (alpha) {
                // At 32 bits each pixel takes four bytes and alpha is the last, so pixel 2 has its
                // alpha at byte 11.
                ASSERT_EQ(image.ScanLine(int(y))[x * 4 + 3], want[3]) << x << ", " << y;
            }
        }
    }
    // Just for unassociated alpha does the file hold straight colours that can be compared
    // directly; with associated alpha its samples are already multiplied.
    if (kind.alpha == EXTRASAMPLE_UNASSALPHA) {
        // The straight pixels are the file's own, not libtiff's premultiplied ones.
        ASSERT_TRUE(extras.Straight);
        // Two samples mean grey and alpha, so red, green and blue must all equal sample 0. Alpha
        // is the last sample: number 1 for grey, number 3 for RGB.
        const bool grey = kind.samples == 2;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint8_t* got = extras.Straight->Pixels.data() + (std::size_t(y) * kWidth + x) * 4;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[c], Sample8(kind, x, y, std::uint16_t(grey ? 0 : c))) << x << ", " << y;
                ASSERT_EQ(got[3], Sample8(kind, x, y, std::uint16_t(kind.samples - 1)));
            }
        }
    }
}

// The name of each kind becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ForeignTiffKinds,
    ::testing::Values(
        TiffKind{.name = "BigEndian", .mode = "wb"},
        TiffKind{.name = "BigTiff", .mode = "w8", .compression = COMPRESSION_LZW},
        TiffKind{.name = "Tiles", .tile = 16},
        TiffKind{.name = "PackBits", .compression = COMPRESSION_PACKBITS, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1},
        TiffKind{.name = "Deflate", .compression = COMPRESSION_ADOBE_DEFLATE},
        TiffKind{.name = "Jpeg", .compression = COMPRESSION_JPEG, .photometric = PHOTOMETRIC_YCBCR},
        TiffKind{.name = "CcittGroup4", .compression = COMPRESSION_CCITTFAX4, .photometric = PHOTOMETRIC_MINISWHITE,
                 .samples = 1, .bits = 1},
        TiffKind{.name = "SixteenBits", .bits = 16},
        TiffKind{.name = "GreyWithAlpha", .photometric = PHOTOMETRIC_MINISBLACK, .samples = 2,
                 .alpha = EXTRASAMPLE_UNASSALPHA, .libtiffKeepsStraight = true},
        TiffKind{.name = "Cmyk", .photometric = PHOTOMETRIC_SEPARATED, .samples = 4},
        TiffKind{.name = "Planar", .planar = PLANARCONFIG_SEPARATE},
        TiffKind{.name = "SixteenBitsUnassociatedAlpha", .compression = COMPRESSION_LZW, .samples = 4, .bits = 16,
                 .alpha = EXTRASAMPLE_UNASSALPHA},
        TiffKind{.name = "TiledAssociatedAlpha", .compression = COMPRESSION_ADOBE_DEFLATE, .samples = 4,
                 .bits = 16, .alpha = EXTRASAMPLE_ASSOCALPHA, .tile = 16},
        // Eight-bit RGB with alpha would be the own codec's but for the alpha it drops.
        TiffKind{.name = "RgbUnassociatedAlpha", .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA},
        TiffKind{.name = "RgbAssociatedAlphaLzw", .compression = COMPRESSION_LZW, .samples = 4,
                 .alpha = EXTRASAMPLE_ASSOCALPHA}),
    [](const ::testing::TestParamInfo<TiffKind>& info) { return std::string(info.param.name); });

// Turns the outcome of a load into text so that two loads can be compared. Only Exception is
// caught; another type would escape and fail the test.
std::string ErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(ForeignTiffKinds, DamagedFileOfAnOwnKindKeepsTheOwnLoadError) {
    test::ScratchDir dir;
    const std::string path = dir.File("damaged.tif");
    test::WriteTiffKind(TiffKind{.name = "OwnLzw", .compression = COMPRESSION_LZW}, path);
    // Cutting the file in half leaves a kind the own codec handles but cannot read to the end.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    const std::string own = ErrorOf([&] { TTiffImage().LoadFromTifFile(path); });
    // Without this check, two loads that both succeed would give the same "no error" and the
    // comparison below would pass for nothing.
    ASSERT_NE(own, "no error");
    TBitmap image;
    // The general loader must pass on the own codec's message unchanged, not one from libtiff.
    EXPECT_EQ(ErrorOf([&] { LoadImageInto(QString::fromStdString(path), image); }), own);
}

TEST(ForeignTiffKinds, RgbWithAnExtraSampleThatIsNoAlphaStaysWithTheOwnCodec) {
    // Eight-bit RGB with an unspecified extra sample is the own codec's, which drops it.
    test::ScratchDir dir;
    const std::string path = dir.File("rgbx.tif");
    // Four samples as in RGB with alpha, but the fourth is declared to have no known meaning, and
    // that alone decides between the codecs.
    const TiffKind kind{.name = "OwnRgbx", .samples = 4, .alpha = EXTRASAMPLE_UNSPECIFIED};
    test::WriteTiffKind(kind, path);
    TBitmap image;
    TPictureExtras extras;
    ASSERT_TRUE(LoadImageInto(QString::fromStdString(path), image, &extras).Loaded());
    EXPECT_EQ(image.PixelFormat(), pf24bit);
    EXPECT_FALSE(extras.HasAlpha());
    // The first three samples give the colour; the fourth must leave no trace in the pixel.
    EXPECT_EQ(image.Pixel(5, 2), RGB(Sample8(kind, 5, 2, 0), Sample8(kind, 5, 2, 1), Sample8(kind, 5, 2, 2)));
}

// What pictavo-convert writes of a picture with alpha loads back to the same straight
// pixels, whatever the compression and however many strips.
TEST(ForeignTiffKinds, OwnRgbaFilesLoadTheirStraightPixelsBack) {
    test::ScratchDir dir;
    const std::string path = dir.File("own.tif");
    // The larger picture has 131 x 90 x 4 = 47160 bytes of samples; the other is the smallest
    // possible.
    for (const auto& [width, height] : {std::pair{131, 90}, std::pair{1, 1}}) {
        TRgbaImage straight{width, height, {}};
        for (int i = 0; i < width * height; ++i) {
            // Alpha 0 and 1 come back every five pixels because a colour multiplied by them is
            // almost wholly lost. Other pixels take i * 37 modulo 256, so pixel 7 gets 259 - 256 =
            // 3. The 1 x 1 picture has just the alpha 0 case.
            const std::uint8_t alpha = i % 5 == 0 ? 0 : i % 5 == 1 ? 1 : std::uint8_t(i * 37);
            straight.Pixels.insert(straight.Pixels.end(),
                                   {std::uint8_t(i * 3), std::uint8_t(i >> 2), std::uint8_t(255 - i), alpha});
        }
        const auto shared = std::make_shared<const TRgbaImage>(straight);
        for (const int mode : {0, 1, 2}) {  // none, LZW, LZW with differencing
            SCOPED_TRACE(testing::Message() << width << "x" << height << " mode " << mode);
            TTiffImage tiff;
            tiff.Assign(BitmapFromStraightRgba(straight));
            // The bitmap's colours are multiplied by alpha, so the straight ones are handed over
            // separately. They could not be worked out again where alpha is 0.
            tiff.SetStraightPixels(shared);
            // Mode 2 sets both prediction and compression, mode 1 compression alone and mode 0
            // neither. Each pass overwrites the same file.
            tiff.SetPrediction(mode == 2);
            tiff.SaveToTifFile(path, mode != 0);

            TBitmap image;
            TPictureExtras extras;
            ASSERT_TRUE(LoadImageInto(QString::fromStdString(path), image, &extras).Loaded());
            EXPECT_EQ(image.PixelFormat(), pf32bit);
            EXPECT_TRUE(image.HasAlpha());
            ASSERT_TRUE(extras.HasAlpha());
            EXPECT_EQ(extras.Straight->Width, width);
            EXPECT_EQ(extras.Straight->Height, height);
            EXPECT_EQ(extras.Straight->Pixels, straight.Pixels);
        }
    }
}

TEST(ForeignTiffKinds, LibtiffMessagesBecomeTheLoadError) {
    test::ScratchDir dir;
    const std::string path = dir.File("broken.tif");
    test::WriteTiffKind(TiffKind{.name = "BigEndian", .mode = "wb", .compression = COMPRESSION_ADOBE_DEFLATE}, path);
    // The strips' deflate streams overwritten: libtiff's decoder fails.
    {
        // Opened for update, so the bytes are replaced in place and the rest of the file keeps its
        // length and content.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Skips the 8-byte TIFF header, which holds the byte order and the offset of the
        // directory. The file still opens as a TIFF and fails only when its data is decoded.
        std::fseek(f, 8, SEEK_SET);
        const std::vector<std::uint8_t> junk(64, 0xFF);
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    TBitmap image;
    // libtiff's default handlers print to stderr. The capture shows that nothing is printed and
    // that the message travels in the exception instead.
    testing::internal::CaptureStderr();
    const std::string error = ErrorOf([&] { LoadImageInto(QString::fromStdString(path), image); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error.rfind("Reading TIFF file failed - ", 0), 0u) << error;
    // libtiff reports the routine that failed, ZIPDecode for a deflate stream, so this word shows
    // that its own text was kept.
    EXPECT_NE(error.find("Decode"), std::string::npos) << error;
}

}  // namespace
}  // namespace pictavo

namespace pictavo {
namespace {

// One picture whose directory claims far more than its data: the coding, the sample layout and the
// announced size. The rows of the table fill it by position, so the order of the fields matters.
struct AnnouncedSize {
    const char* name;
    std::uint16_t compression;
    std::uint16_t photometric;
    std::uint16_t bits;
    std::uint16_t samples;
    std::uint32_t width, height;
    // The side of a square tile, or 0 for a file in strips.
    std::uint32_t tile = 0;
};

// GoogleTest finds this through the type's namespace and prints the name for a failing case, not
// the raw bytes of the struct.
void PrintTo(const AnnouncedSize& c, std::ostream* out) { *out << c.name; }

class ForeignTiffAnnouncedSizes : public ::testing::TestWithParam<AnnouncedSize> {};

// A big-endian file whose one strip (or tile) holds 64 bytes, far fewer than its picture
// needs in its coding.
TEST_P(ForeignTiffAnnouncedSizes, AreRefusedBeforeLibtiffReadsThem) {
    const AnnouncedSize& c = GetParam();
    test::ScratchDir dir;
    const std::string path = dir.File("hostile.tif");
    {
        // The block ends before the load so that the handle is released and libtiff has written
        // the directory; until then the file has no announced size to read.
        TiffPtr tif = OpenTiffQuietly(path, "wb");
        ASSERT_TRUE(tif);
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
        const std::vector<std::uint8_t> data(64, 0);
        if (c.tile != 0) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
            TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
            // The raw call stores the 64 bytes as they are, without running the encoder, so the
            // coding named in the directory can be any of the listed ones. The same holds for
            // strips below.
            ASSERT_GT(TIFFWriteRawTile(t, 0, const_cast<std::uint8_t*>(data.data()), tmsize_t(data.size())), 0);
        } else {
            // One strip holds all the rows, so strip 0 is the whole picture. The uncompressed case
            // needs 100 x 100 x 3 = 30000 bytes and gets 64.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.height);
            ASSERT_GT(TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(data.data()), tmsize_t(data.size())), 0);
        }
    }
    TBitmap image;
    const std::string error = ErrorOf([&] { LoadImageInto(QString::fromStdString(path), image); });
    EXPECT_EQ(error.rfind("Reading TIFF file failed - ", 0), 0u) << error;
    // The refusal must come from comparing lengths, not from a decoder that failed on the zeros.
    EXPECT_NE(error.find("too short"), std::string::npos) << error;
}

// Each coding can expand by a different amount. PackBits makes at most 128 bytes from two, so 64
// bytes give 4096 of the 20000 needed. Group 4 needs at least a bit a row, and 512 bits cannot
// cover 16000 rows. HugeTile has a picture of just 16 x 16, but its tile would decode to 16384 x
// 16384 x 3 bytes, about 805 million, so the tile's size has to be counted.
INSTANTIATE_TEST_SUITE_P(
    EachCoding, ForeignTiffAnnouncedSizes,
    ::testing::Values(
        AnnouncedSize{"Uncompressed", COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3, 100, 100},
        AnnouncedSize{"Lzw", COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 3, 2000, 1000},
        AnnouncedSize{"Deflate", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 16, 3, 1000, 1000},
        AnnouncedSize{"PackBits", COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 8, 1, 200, 100},
        AnnouncedSize{"Jpeg", COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 8, 1, 1000, 1000},
        AnnouncedSize{"CcittGroup4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, 16, 16000},
        AnnouncedSize{"HugeTile", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 8, 3, 16, 16, 16384}),
    [](const ::testing::TestParamInfo<AnnouncedSize>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pictavo

namespace pictavo {
namespace {

// Found by fuzzing: 238 bytes of CCITT Group 4 announcing 65535 x 512 pixels, which
// decode legitimately (one bit a blank row) but would cost a quarter of a gigabyte.
TEST(ForeignTiffKinds, FaxPageOfAFewBytesIsRefusedAsTooLarge) {
    const std::string path = std::string(PICTAVO_TEST_DATA) + "/fuzz/libtiff/wide_fax_page_of_few_bytes.tif";
    TBitmap image;
    const std::string error = ErrorOf([&] { LoadImageInto(QString::fromStdString(path), image); });
    // The 238 bytes hold 1904 bits, enough for 512 blank rows, so a check for data that is too
    // short lets this file through. A separate limit on the picture's size has to refuse it, and
    // the message names the announced size.
    EXPECT_EQ(error, "Reading TIFF file failed - the picture is too large (65535 x 512 pixels)");
}

}  // namespace
}  // namespace pictavo
