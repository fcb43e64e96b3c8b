/*
 * Builds small TIFF files in memory, loads them into TTiffImage through four loaders and compares
 * the resulting pixels, pixel format and palette, or the ETiffError, with values worked out by
 * hand. Test data travels as an ImageFixture or a TiffBuilder that becomes Bytes, and Load turns
 * those into a file, a stream or a database BLOB. Tests of the EveryLoader suite run once per
 * loader and demand the same result from each. The plain tests after them cover the points where
 * the loaders differ, system errors, the row helpers and files rewritten by tiffcp.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/blob_field.h"
#include "tests/support/memory_database.h"
#include "tests/tiff/tiff_fixture.h"
#include "tiff/rgb_order.h"
#include "tiff/tiff_image.h"

namespace pictavo {
namespace {

using test::Bytes;
using test::ImageFixture;
using test::MakeTiff;
using test::TiffBuilder;

// Load, Name and kAllLoaders have to stay in step with these values. Load's switch has no default,
// so a value it does not handle would leave the image unloaded without a message.
enum class Loader { File, FileEx, Stream, Blob };
const Loader kAllLoaders[] = {Loader::File, Loader::FileEx, Loader::Stream, Loader::Blob};

// The results also serve as test name suffixes, which gtest needs to be unique within a suite. The
// default branch answers for Blob, so a further loader without its own case would take the BLOB
// loader's name and clash with it.
const char* Name(Loader l) {
    switch (l) {
        case Loader::File: return "LoadFromTifFile";
        case Loader::FileEx: return "LoadFromTifFileEx";
        case Loader::Stream: return "LoadTiffFromStream";
        default: return "LoadTiffFromBLOB";
    }
}

// Loads the file bytes with one of the loaders; the file loaders read a temporary file,
// the BLOB loader an in-memory database.
void Load(TTiffImage& image, Loader loader, const Bytes& file) {
    // The function returns nothing because ASSERT_TRUE in the BLOB branch only compiles in a void
    // function. Exceptions of the loaders pass through to the caller, and the locals of each
    // branch clean up on the way.
    switch (loader) {
        case Loader::File:
        case Loader::FileEx: {
            // The folder and the file in it live until this block ends, which is after the load. A
            // loader that put off reading until later would find the file gone.
            QTemporaryDir dir;
            const std::string path = dir.filePath("image.tif").toStdString();
            test::WriteFileBytes(path, file);
            if (loader == Loader::File) image.LoadFromTifFile(path);
            else image.LoadFromTifFileEx(path);
            break;
        }
        case Loader::Stream: {
            // QBuffer works on this array through a pointer, so the array is declared first and
            // thereby destroyed after the buffer.
            QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
            QBuffer buffer(&bytes);
            // A QBuffer starts closed, and LoadTiffFromStream refuses a stream that is not open
            // for reading, as StreamMustBeReadable shows.
            buffer.open(QIODevice::ReadOnly);
            image.LoadTiffFromStream(&buffer);
            break;
        }
        case Loader::Blob: {
            // The row with id 5 has to exist before SetBytes can fill its tiff column, so the
            // script inserts it with a zero-length BLOB. The database handle stays alive in this
            // block while the field uses it.
            const test::Database db = test::OpenMemoryDatabase(
                "CREATE TABLE images(id INTEGER PRIMARY KEY, tiff BLOB);"
                "INSERT INTO images(id, tiff) VALUES(5, x'');");
            // A failure here leaves Load only, not the calling test, which then goes on with an
            // image that was not loaded and reports further failures.
            ASSERT_TRUE(db);
            const TBlobField field(db.get(), "images", "tiff", 5);
            field.SetBytes(file);
            image.LoadTiffFromBLOB(field);
            break;
        }
    }
}

// The load error of a loader, or a failure when the load succeeds.
ETiffError LoadError(Loader loader, const Bytes& file) {
    TTiffImage image;
    try {
        // Only ETiffError counts as a refusal. Any other exception leaves this function and makes
        // gtest fail the test.
        Load(image, loader, file);
    } catch (const ETiffError& e) {
        return e;
    }
    ADD_FAILURE() << Name(loader) << " loaded a file it must refuse";
    return ETiffError::ReadingWithReason("none");
}

// Rows are listed from top to bottom as Pixel counts them. Height and width are asserted before
// the pixels are read because a larger image would otherwise index past the expected rows. The
// assertions end this helper only, while the pixel checks go on after a mismatch and so show the
// whole pattern of wrong pixels.
void ExpectPixels(const TBitmap& image, const std::vector<std::vector<TColor>>& rows) {
    ASSERT_EQ(image.Height(), int(rows.size()));
    for (int y = 0; y < image.Height(); ++y) {
        ASSERT_EQ(image.Width(), int(rows[y].size()));
        for (int x = 0; x < image.Width(); ++x)
            EXPECT_EQ(image.Pixel(x, y), rows[y][x]) << "pixel " << x << "," << y;
    }
}

// Values are cut to a byte, so 256 would come out as black. Callers keep their arithmetic within 0
// to 255.
TColor Grey(int v) { return RGB(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)); }

// GetParam() gives a test body the loader to pass to Load or LoadError. The class needs no state
// of its own, as each test builds its image and file afresh.
class EveryLoader : public ::testing::TestWithParam<Loader> {};
INSTANTIATE_TEST_SUITE_P(Loaders, EveryLoader, ::testing::ValuesIn(kAllLoaders),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Photometric 1 is BlackIsZero and 0 is WhiteIsZero. The value -1 stands for a fixture without a
// usable photometric value, and the expectations treat it exactly like 0: a set bit is black.
TEST_P(EveryLoader, BilevelTakesWhiteIsZeroAndBlackIsZero) {
    // Row 0: 1010 0000, row 1: 0110 0000, 3 pixels wide.
    for (int photometric : {-1, 0, 1}) {
        ImageFixture f;
        f.width = 3;
        f.height = 2;
        f.bitsPerSample = {1};
        f.photometric = photometric;
        f.rows = {0xA0, 0x60};
        TTiffImage image;
        Load(image, GetParam(), MakeTiff(f));
        // With photometric 0 the first row, bits 101, has to read black, white, black. With 1 it
        // reads white, black, white.
        const TColor one = photometric == 1 ? clWhite : clBlack;
        const TColor zero = photometric == 1 ? clBlack : clWhite;
        SCOPED_TRACE(photometric);
        EXPECT_EQ(image.PixelFormat(), pf1bit);
        ExpectPixels(image, {{one, zero, one}, {zero, one, one}});
        // The palette holds the two colours the other way round: the stored bits are
        // the file's inverted.
        EXPECT_EQ(image.Palette(), (TColorTable{zero == clWhite ? clBlack : clWhite, zero}));
        // Row 0 is 101 in the file, so its inverse 010 gives 0x40 in the top three bits. The mask
        // drops the other five bits of the byte, which belong to no pixel and may hold anything.
        EXPECT_EQ(image.ScanLine(0)[0] & 0xE0, 0x40);
    }
}

TEST_P(EveryLoader, FourBitGreyTakesTheNearestPaletteGrey) {
    ImageFixture f;
    f.width = 16;
    f.bitsPerSample = {4};
    // Two pixels share a byte, the high half first, so the pixel at x has level x and all 16
    // levels appear once in a single row.
    f.rows = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (int photometric : {0, 1}) {
        f.photometric = photometric;
        TTiffImage image;
        Load(image, GetParam(), MakeTiff(f));
        EXPECT_EQ(image.PixelFormat(), pf4bit);
        TColorTable palette;
        std::vector<TColor> expected;
        for (int j = 0; j < 16; ++j) {
            // Level 3 shows the difference between palette and pixel. With photometric 1 palette
            // entry 3 is 48, but the pixel is expected as 64, which is entry 4. With photometric 0
            // the entry is 240 - 48 = 192 and the pixel 256 - 48 = 208, which is entry 2. At the
            // bright end there is no further entry, so the pixel stays at 240; pure white, 255, is
            // not in this palette.
            palette.push_back(Grey(photometric == 0 ? 240 - 16 * j : 16 * j));
            // The drawing colour lies one grey step beside a palette entry.
            if (photometric == 0) expected.push_back(Grey(j == 0 ? 240 : 256 - 16 * j));
            else expected.push_back(Grey(j == 15 ? 240 : 16 * (j + 1)));
        }
        EXPECT_EQ(image.Palette(), palette);
        ExpectPixels(image, {expected});
    }
}

TEST_P(EveryLoader, EightBitGrey) {
    ImageFixture f;
    f.width = 4;
    f.rows = {0, 1, 128, 255};
    for (int photometric : {0, 1}) {
        f.photometric = photometric;
        TTiffImage image;
        Load(image, GetParam(), MakeTiff(f));
        EXPECT_EQ(image.PixelFormat(), pf8bit);
        // The size is asserted because the next check reads entry 7.
        ASSERT_EQ(image.Palette().size(), 256u);
        EXPECT_EQ(image.Palette()[7], Grey(photometric == 0 ? 248 : 7));
        // Unlike at four bits, pixels match their level exactly: with photometric 0 the value 1
        // becomes 254, with photometric 1 it stays 1.
        auto g = [&](int v) { return Grey(photometric == 0 ? 255 - v : v); };
        ExpectPixels(image, {{g(0), g(1), g(128), g(255)}});
    }
}

TEST_P(EveryLoader, PaletteImagesEndAsTwentyFourBits) {
    // 8 bits: a map of 3 x 256 values; 4 bits: 3 x 16.
    for (std::uint32_t bits : {8u, 4u}) {
        const std::uint32_t n = 1u << bits;
        // The map holds all n reds, then all n greens, then all n blues, so entry k has its parts
        // at k, n + k and 2n + k. Entries not set below stay black.
        std::vector<std::uint32_t> map(3 * n, 0);
        // The conversion from 16 to 8 bits is not linear: 32768 is half the range yet gives 180,
        // not 128. The values expected here agree with the square root of 255 * (v / 256), rounded
        // down: 255 * 128 gives 180, 255 * 64 gives 127 and 255 * 255 gives 255. A plain division
        // by 256 would fail this test.
        map[1] = 32768;          // entry 1: red 180
        map[n + 1] = 65535;      // green 255
        map[2 * n + 2] = 16384;  // entry 2: blue 127
        map[3] = 65280;          // entry 3: red 255
        ImageFixture f;
        f.width = 4;
        f.bitsPerSample = {bits};
        f.photometric = 3;
        f.colorMap = map;
        // The pixels are the indexes 0 to 3 at both depths; at four bits two of them share a byte.
        f.rows = bits == 8 ? Bytes{0, 1, 2, 3} : Bytes{0x01, 0x23};
        TTiffImage image;
        Load(image, GetParam(), MakeTiff(f));
        SCOPED_TRACE(bits);
        EXPECT_EQ(image.PixelFormat(), pf24bit);
        EXPECT_TRUE(image.Palette().empty());
        ExpectPixels(image, {{clBlack, RGB(180, 255, 0), RGB(0, 0, 127), RGB(255, 0, 0)}});
    }
}

TEST_P(EveryLoader, RgbAndRgbWithExtraSample) {
    ImageFixture f;
    f.width = 2;
    f.height = 2;
    f.photometric = 2;
    f.bitsPerSample = {8, 8, 8};
    f.samplesPerPixel = 3;
    f.rows = {10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 0, 1};
    const std::vector<std::vector<TColor>> expected = {
        {RGB(10, 20, 30), RGB(40, 50, 60)}, {RGB(70, 80, 90), RGB(255, 0, 1)}};
    TTiffImage rgb;
    Load(rgb, GetParam(), MakeTiff(f));
    EXPECT_EQ(rgb.PixelFormat(), pf24bit);
    ExpectPixels(rgb, expected);

    f.bitsPerSample = {8, 8, 8, 8};
    f.samplesPerPixel = 4;
    // The colours are those of the three-sample file with 99, 0, 7 and 255 put in as fourth
    // samples. Comparing with the same expected rows shows that the extra sample is dropped and
    // not blended in, even where it is 0.
    f.rows = {10, 20, 30, 99, 40, 50, 60, 0, 70, 80, 90, 7, 255, 0, 1, 255};
    TTiffImage rgba;
    Load(rgba, GetParam(), MakeTiff(f));
    EXPECT_EQ(rgba.PixelFormat(), pf24bit);
    ExpectPixels(rgba, expected);
}

TEST_P(EveryLoader, PredictorIsUndoneInLzwImagesOnly) {
    ImageFixture f;
    f.width = 3;
    f.rows = {10, 10, 10};
    // Tag 317 with value 2 announces horizontal differencing. Given through extra, it only adds
    // the tag, so the row bytes are stored as they are: 10, 10, 10 are differences that add up to
    // 10, 20, 30 in the LZW file, but plain values in the uncompressed one.
    f.extra = {{317, 3, {2}}};
    f.compression = 5;
    TTiffImage lzw;
    Load(lzw, GetParam(), MakeTiff(f));
    ExpectPixels(lzw, {{Grey(10), Grey(20), Grey(30)}});
    f.compression = 1;
    TTiffImage plain;
    Load(plain, GetParam(), MakeTiff(f));
    ExpectPixels(plain, {{Grey(10), Grey(10), Grey(10)}});
}

// An LZW picture of 8-bit samples (grey, RGB or RGB plus one) whose values wrap around 256.
ImageFixture LzwFixture(std::uint32_t width, std::uint32_t rowsPerStrip, std::uint32_t samples, bool predictor,
                        unsigned a, unsigned b, unsigned m) {
    ImageFixture f;
    f.width = width;
    f.height = 5;
    f.rowsPerStrip = rowsPerStrip;
    f.samplesPerPixel = std::uint16_t(samples);
    f.bitsPerSample.assign(samples, 8);
    f.photometric = samples == 1 ? 1 : 2;
    f.compression = 5;
    // Here the rows stay the final pixel values, also with the predictor on, because
    // ExpectFixturePixels compares the loaded image with them directly.
    f.predictor = predictor;
    // With a = 37, b = 91 and m = 5 the samples start 0, 128, 0, 128: sample 2 is 74 + 182 = 256,
    // which wraps to 0. Such jumps make the predictor's sums overflow a byte, so arithmetic that
    // does not wrap would show.
    for (std::uint32_t i = 0; i < f.width * f.height * samples; ++i) f.rows.push_back(std::uint8_t(i * a + (i % m) * b));
    return f;
}

// Every pixel of the image is the fixture's (an extra sample dropped).
void ExpectFixturePixels(const TBitmap& image, const ImageFixture& f) {
    // The loops follow the fixture's size and not the image's. That lets an image be taller than
    // its fixture, as in the large-strip case of LzwRowsWithoutPaddingLoadExactly, but it also
    // means the image's size is not checked here.
    const std::uint32_t samples = f.samplesPerPixel;
    for (int y = 0; y < int(f.height); ++y)
        for (int x = 0; x < int(f.width); ++x) {
            const std::uint8_t* s = f.rows.data() + (y * f.width + x) * samples;
            const TColor want = samples == 1 ? Grey(s[0]) : RGB(s[0], s[1], s[2]);
            ASSERT_EQ(image.Pixel(x, y), want) << x << "," << y;
        }
}

TEST_P(EveryLoader, LzwRoundTripsWithAndWithoutPredictor) {
    // Several strips, the last one short; rows of samples that wrap around 256.
    for (std::uint32_t samples : {1u, 3u, 4u}) {
        for (bool predictor : {false, true}) {
            // A width of 7 makes rows of 7 or 21 bytes, neither a multiple of 4, so the padded
            // bitmap rows are longer than the decoded ones. The five rows split into strips of 2,
            // 2 and 1.
            const ImageFixture f = LzwFixture(7, 2, samples, predictor, 37, 91, 5);
            TTiffImage image;
            Load(image, GetParam(), MakeTiff(f));
            SCOPED_TRACE(testing::Message() << samples << " samples, predictor " << predictor);
            ExpectFixturePixels(image, f);
        }
    }
}

// Rows without padding (8-bit widths and 24-bit widths that are multiples of 4), which a
// strip of 1 MiB or more decodes straight into the bitmap: in strips of one row, two rows
// and one strip, small and large, with and without the predictor, and a strip that
// decodes short still shows zeros.
TEST_P(EveryLoader, LzwRowsWithoutPaddingLoadExactly) {
    for (std::uint32_t samples : {1u, 3u}) {
        for (std::uint32_t width : {4u, 8u}) {
            for (std::uint32_t rowsPerStrip : {1u, 2u, 0u}) {
                for (bool predictor : {false, true}) {
                    const ImageFixture f = LzwFixture(width, rowsPerStrip, samples, predictor, 53, 29, 7);
                    TTiffImage image;
                    Load(image, GetParam(), MakeTiff(f));
                    SCOPED_TRACE(testing::Message() << samples << " samples, width " << width << ", rows a strip "
                                                    << rowsPerStrip << ", predictor " << predictor);
                    ExpectFixturePixels(image, f);
                }
            }
        }
        // One strip of 1 MiB and more, whose code stream holds its first 300 rows only.
        {
            // Grey gives 1024 * 1024 bytes, exactly 1 MiB, and RGB gives 600 * 600 * 3 = 1080000,
            // just above it. A smaller side would miss the direct decoding this case is meant to
            // reach.
            const std::uint32_t side = samples == 1 ? 1024 : 600;
            ImageFixture f;
            f.width = side;
            f.height = 300;
            f.samplesPerPixel = std::uint16_t(samples);
            f.bitsPerSample.assign(samples, 8);
            f.photometric = samples == 1 ? 1 : 2;
            f.compression = 5;
            f.predictor = true;
            const std::size_t rowBytes = std::size_t(side) * samples;
            // The second term is what sets grey rows apart. A row of 1024 samples advances i * 7
            // by 7168, a multiple of 256, so without it all rows would be equal and a picture
            // shifted by whole rows would pass.
            for (std::size_t i = 0; i < rowBytes * f.height; ++i) f.rows.push_back(std::uint8_t(i * 7 + (i / rowBytes) * 13));
            f.extra = {{257, 3, {side}}};  // the directory claims the whole height
            TTiffImage image;
            Load(image, GetParam(), MakeTiff(f));
            SCOPED_TRACE(testing::Message() << samples << " samples, one large strip");
            // The fixture has 300 rows, so this confirms that the second height entry won over the
            // first before the rows below 300 are looked at.
            ASSERT_EQ(image.Height(), int(side));
            ExpectFixturePixels(image, f);
            // Steps of 37 rows and 41 columns sample the undecoded part without testing each of
            // its several hundred thousand pixels.
            for (int y = 300; y < image.Height(); y += 37)
                for (int x = 0; x < image.Width(); x += 41) ASSERT_EQ(image.Pixel(x, y), clBlack) << x << "," << y;
        }
        // A full strip of two rows, then one whose code stream holds its first row only:
        // the row it leaves out shows zeros, not what the strip before it decoded.
        const Bytes firstRow = samples == 1 ? Bytes{50, 60, 70, 80} : Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The second row is the first plus 100, so the two cannot be confused: 50 becomes 150 in
        // grey, 1 becomes 101 in RGB.
        Bytes twoRows = firstRow;
        for (std::uint8_t v : firstRow) twoRows.push_back(std::uint8_t(v + 100));
        const Bytes full = test::EncodeStripLZW(twoRows);
        const Bytes shortStrip = test::EncodeStripLZW(firstRow);
        TiffBuilder b;
        const std::uint32_t at0 = b.AddData(full);
        const std::uint32_t at1 = b.AddData(shortStrip);
        // The tags are 256 width, 257 height, 258 bits per sample, 259 compression (5 is LZW), 262
        // photometric, 273 strip offsets, 277 samples per pixel, 278 rows per strip and 279 strip
        // byte counts. Field type 3 is a 16-bit and 4 a 32-bit number. The offsets come from
        // AddData, so the strips are added before the directory entries that point to them.
        b.Add(256, 3, {4});
        b.Add(257, 3, {4});
        b.Add(258, 3, std::vector<std::uint32_t>(samples, 8));
        b.Add(259, 3, {5});
        b.Add(262, 3, {samples == 1 ? 1u : 2u});
        b.Add(273, 4, {at0, at1});
        b.Add(277, 3, {samples});
        b.Add(278, 3, {2});
        b.Add(279, 4, {std::uint32_t(full.size()), std::uint32_t(shortStrip.size())});
        TTiffImage image;
        Load(image, GetParam(), b.Build());
        // In the grey file the last row would read 150, 160, 170, 180 if the rest of the previous
        // strip showed through.
        const std::vector<TColor> black(4, clBlack);
        if (samples == 1) {
            const std::vector<TColor> row = {Grey(50), Grey(60), Grey(70), Grey(80)};
            ExpectPixels(image, {row, {Grey(150), Grey(160), Grey(170), Grey(180)}, row, black});
        } else {
            const std::vector<TColor> row = {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12)};
            ExpectPixels(image, {row, {RGB(101, 102, 103), RGB(104, 105, 106), RGB(107, 108, 109), RGB(110, 111, 112)}, row,
                                 black});
        }
    }
}

TEST_P(EveryLoader, SeveralStripsAndStripArraysOfShorts) {
    for (std::uint16_t compression : {std::uint16_t(1), std::uint16_t(5)}) {
        ImageFixture f;
        f.width = 3;
        f.height = 5;
        f.rowsPerStrip = 2;
        // Type 3 stores the strip arrays as 16-bit numbers instead of 32-bit ones. Five rows at
        // two per strip give three strips, so a loader that read the entries at the wrong width
        // would find wrong offsets.
        f.stripArrayType = 3;
        f.compression = compression;
        for (int i = 0; i < 15; ++i) f.rows.push_back(std::uint8_t(i * 16));
        TTiffImage image;
        Load(image, GetParam(), MakeTiff(f));
        std::vector<std::vector<TColor>> expected(5);
        for (int i = 0; i < 15; ++i) expected[i / 3].push_back(Grey(i * 16));
        ExpectPixels(image, expected);
    }
}

TEST_P(EveryLoader, FirstPageOnlyAndOrientationFillOrderIgnored) {
    ImageFixture first;
    first.width = 2;
    first.rows = {1, 2};
    // Tag 266 is FillOrder and 274 Orientation. Obeying a fill order of 2 would reverse the bits
    // and turn 1 into 128; obeying orientation 3 would turn the row round to 2, 1. The second page
    // differs in size and values, so it cannot pass for the first.
    first.extra = {{266, 3, {2}}, {274, 3, {3}}};
    ImageFixture second;
    second.width = 3;
    second.height = 2;
    second.rows = {9, 9, 9, 9, 9, 9};
    TiffBuilder b;
    test::AddImage(b, first, 0);
    test::AddImage(b, second, 1);
    TTiffImage image;
    Load(image, GetParam(), b.Build());
    ExpectPixels(image, {{Grey(1), Grey(2)}});
}

TEST_P(EveryLoader, UnsupportedImagesFailWithBadFormat) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> bits;
        std::uint16_t samples, compression;
        int photometric;
    };
    const Case cases[] = {
        {"PackBits", {8}, 1, 32773, 1},
        {"CCITT", {1}, 1, 3, 0},
        {"Deflate", {8}, 1, 8, 1},
        {"2 bits", {2}, 1, 1, 1},
        {"48 bits", {16, 16, 16}, 3, 1, 2},
        {"16-bit grey", {16}, 1, 1, 1},
        {"grey with extra sample", {8, 8}, 2, 1, 1},
        {"4 bits of RGB", {4}, 1, 1, 2},
        {"8 bits of CMYK", {8}, 1, 1, 5},
        {"palette without colour map", {8}, 1, 1, 3},
    };
    for (const Case& c : cases) {
        ImageFixture f;
        f.width = 4;
        f.height = 2;
        f.bitsPerSample = c.bits;
        f.samplesPerPixel = c.samples;
        f.compression = c.compression;
        f.photometric = c.photometric;
        // Both rows are filled to the length the format needs, so the refusal has to come from the
        // combination of format values and not from missing strip data.
        f.rows.assign(f.RowBytes() * 2, 0x55);
        const ETiffError e = LoadError(GetParam(), MakeTiff(f));
        EXPECT_TRUE(e.BadFormat()) << c.name << ": " << e.what();
    }
}

TEST_P(EveryLoader, ColourMapShorterThanTheDepthNeedsIsRefused) {
    for (std::uint32_t bits : {4u, 8u}) {
        ImageFixture f;
        f.width = 2;
        f.bitsPerSample = {bits};
        f.photometric = 3;
        // The map lacks one entry for each colour: 45 values instead of 48, or 765 instead of 768.
        // Both pixels use index 0, so the length of the map decides and not the indexes in use.
        f.colorMap.assign(3 * (1u << bits) - 3, 0);
        f.rows = {0, 0};
        EXPECT_TRUE(LoadError(GetParam(), MakeTiff(f)).BadFormat()) << bits;
    }
}

TEST_P(EveryLoader, DirectoriesTheDecoderCannotUseAreRefused) {
    // The base image is a sound 4 x 4 grey picture, and the cases below spoil one property of it
    // through extra entries that override the fixture's own.
    auto base = [] {
        ImageFixture f;
        f.width = 4;
        f.height = 4;
        f.rows.assign(16, 7);
        return f;
    };
    std::vector<std::pair<const char*, Bytes>> cases;
    {
        ImageFixture f = base();
        f.rowsPerStrip = 2;
        f.extra = {{278, 4, {0}}};  // a second RowsPerStrip entry of 0 stands
        cases.emplace_back("RowsPerStrip 0", MakeTiff(f));
    }
    {
        ImageFixture f = base();
        f.extra = {{256, 4, {0}}};
        cases.emplace_back("width 0", MakeTiff(f));
    }
    {
        ImageFixture f = base();
        f.extra = {{257, 4, {0}}};
        cases.emplace_back("height 0", MakeTiff(f));
    }
    {
        // 2^28 + 1 pixels described by a few bytes: refused before any allocation.
        ImageFixture f = base();
        f.extra = {{256, 4, {16385}}, {257, 4, {16384}}};
        cases.emplace_back("too many pixels", MakeTiff(f));
    }
    {
        TiffBuilder b;
        b.Add(256, 3, {4});
        b.Add(257, 3, {4});
        b.Add(258, 3, {8});
        cases.emplace_back("no StripOffsets", b.Build());
    }
    {
        // Three strips of two rows for four rows: the last strip has none.
        ImageFixture f = base();
        f.rowsPerStrip = 2;
        TiffBuilder b;
        test::AddImage(b, f);
        // Offset 8 and length 8 lie within the file, so the surplus strip is the reason for the
        // refusal and not its position. Two strips already cover rows 0 to 3, and a third would
        // start at row 4.
        b.Add(273, 4, {8, 8, 8});
        b.Add(279, 4, {8, 8, 8});
        cases.emplace_back("last strip without rows", b.Build());
    }
    {
        ImageFixture f = base();
        f.extra = {{273, 4, {1u << 20}}};
        cases.emplace_back("strip outside the file", MakeTiff(f));
    }
    {
        ImageFixture f = base();
        f.compression = 5;
        f.extra = {{273, 4, {1u << 20}}};
        cases.emplace_back("LZW strip outside the file", MakeTiff(f));
    }
    for (const auto& [name, file] : cases) {
        const ETiffError e = LoadError(GetParam(), file);
        EXPECT_TRUE(e.BadFormat()) << name << ": " << e.what();
    }
}

TEST_P(EveryLoader, UncompressedStripsWithTooFewRowsFailAfterTheirRows) {
    // Height 6, but two strips of two rows; the last strip claims the four rows left.
    ImageFixture f;
    f.width = 2;
    f.height = 4;
    f.rowsPerStrip = 2;
    f.rows = {1, 2, 3, 4, 5, 6, 7, 8};
    f.extra = {{257, 4, {6}}};
    TTiffImage image;
    try {
        Load(image, GetParam(), MakeTiff(f));
        FAIL() << "loaded";
    } catch (const ETiffError& e) {
        EXPECT_TRUE(e.BadFormat());
    }
    // A failed load keeps the bitmap at the full height the directory claims. Pixel (1, 3) is
    // value 3 * 2 + 1 = 7 of the fixture's rows, counted from 0, which is 8 and the last one of
    // the second strip.
    ASSERT_EQ(image.Height(), 6);
    EXPECT_EQ(image.Pixel(1, 3), Grey(8));  // the rows that exist were transferred
}

TEST_P(EveryLoader, BigEndianAndForeignFilesAreRefused) {
    ImageFixture f;
    f.rows = {0};
    TiffBuilder b;
    test::AddImage(b, f);
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // The cases are the other byte order, a different format, no bytes at all and a header that
    // ends before its directory offset.
    for (const Bytes& file : {b.Build('M', 'M'), png, Bytes{}, Bytes{'I', 'I', 42, 0}}) {
        const ETiffError e = LoadError(GetParam(), file);
        EXPECT_TRUE(e.BadFormat()) << e.what();
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // message begins with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Reading TIFF file failed - ", 0), 0u) << e.what();
    }
}

TEST_P(EveryLoader, TruncatedAndDamagedFilesNeverCrash) {
    ImageFixture f;
    f.width = 9;
    f.height = 7;
    f.rowsPerStrip = 3;
    f.samplesPerPixel = 3;
    f.bitsPerSample = {8, 8, 8};
    f.photometric = 2;
    for (int i = 0; i < 9 * 7 * 3; ++i) f.rows.push_back(std::uint8_t(i * 7));
    std::vector<Bytes> valid;
    for (std::uint16_t compression : {std::uint16_t(1), std::uint16_t(5)}) {
        f.compression = compression;
        f.predictor = compression == 5;
        // The two layouts make a cut hit different things: with the directory first, shorter files
        // keep it and lose strip data, and with the directory last, they lose the directory.
        valid.push_back(MakeTiff(f, 1024));  // directory first, strips at the end
        valid.push_back(MakeTiff(f));        // directory at the end
    }
    for (const Bytes& file : valid) {
        // Every cut inside the strips or the directory.
        for (std::size_t size = 0; size < file.size(); size += 5) {
            Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(size));
            TTiffImage image;
            try {
                // The result is not checked, as a cut file may load or be refused. Catching only
                // ETiffError is the actual test, since any other exception reaches gtest and fails
                // it.
                Load(image, GetParam(), cut);
            } catch (const ETiffError&) {
            }
        }
        // Random damage: loads or fails with the load error, nothing else.
        std::mt19937 random(1234);
        // The generator starts from the same seed for each file, so a round that fails fails again
        // in the next run.
        for (int round = 0; round < 150; ++round) {
            Bytes damaged = file;
            for (int k = 0; k < 4; ++k)
                damaged[random() % damaged.size()] = std::uint8_t(random());
            TTiffImage image;
            try {
                Load(image, GetParam(), damaged);
            } catch (const ETiffError&) {
            }
        }
    }
}

TEST_P(EveryLoader, LzwStripThatDecodesShortShowsZeros) {
    // The code stream holds one row for a strip of two.
    TiffBuilder b;
    const std::uint32_t at = b.AddData(test::EncodeStripLZW({50, 60, 70}));
    // Tags 277 and 278 are absent, so the loader has to assume one sample per pixel and a single
    // strip for both rows. Unlike an uncompressed strip that runs out of rows, a short LZW strip
    // is no error here.
    b.Add(256, 3, {3});
    b.Add(257, 3, {2});
    b.Add(258, 3, {8});
    b.Add(259, 3, {5});
    b.Add(262, 3, {1});
    b.Add(273, 4, {at});
    b.Add(279, 4, {std::uint32_t(test::EncodeStripLZW({50, 60, 70}).size())});
    TTiffImage image;
    Load(image, GetParam(), b.Build());
    ExpectPixels(image, {{Grey(50), Grey(60), Grey(70)}, {clBlack, clBlack, clBlack}});
}

TEST_P(EveryLoader, LzwStripThatDecodesLongStopsAtItsRows) {
    // Nine samples are encoded for an image that holds 2 * 3 = 6. The samples 7, 8 and 9 have to
    // be dropped and must not be written past the bitmap.
    const Bytes codes = test::EncodeStripLZW({1, 2, 3, 4, 5, 6, 7, 8, 9});
    TiffBuilder b;
    const std::uint32_t at = b.AddData(codes);
    b.Add(256, 3, {3});
    b.Add(257, 3, {2});
    b.Add(258, 3, {8});
    b.Add(259, 3, {5});
    b.Add(262, 3, {1});
    b.Add(273, 4, {at});
    b.Add(279, 4, {std::uint32_t(codes.size())});
    TTiffImage image;
    Load(image, GetParam(), b.Build());
    ExpectPixels(image, {{Grey(1), Grey(2), Grey(3)}, {Grey(4), Grey(5), Grey(6)}});
}

TEST_P(EveryLoader, SecondLoadDoesNotDependOnTheFirst) {
    ImageFixture rgb;
    rgb.width = 2;
    rgb.photometric = 2;
    rgb.samplesPerPixel = 3;
    rgb.bitsPerSample = {8, 8, 8};
    rgb.rows = {1, 2, 3, 4, 5, 6};
    ImageFixture bilevel;
    bilevel.width = 1;
    bilevel.bitsPerSample = {1};
    bilevel.photometric = 1;
    bilevel.rows = {0x80};
    TTiffImage image;
    Load(image, GetParam(), MakeTiff(rgb));
    // The same object goes from 24 bits to a smaller one-bit image and back, so a size, format or
    // palette left over from the load before would show in one of the two directions.
    Load(image, GetParam(), MakeTiff(bilevel));
    EXPECT_EQ(image.PixelFormat(), pf1bit);
    ExpectPixels(image, {{clWhite}});
    Load(image, GetParam(), MakeTiff(rgb));
    EXPECT_EQ(image.PixelFormat(), pf24bit);
    ExpectPixels(image, {{RGB(1, 2, 3), RGB(4, 5, 6)}});
}

// Where the whole-image form and the strip-by-strip forms differ.

TEST(TiffImageLoaders, LzwShortStripsFillTheWholeImageButNotTheStripForm) {
    // Two strips of two rows for a height of 4 + 1: the whole-image form lets the last
    // strip decode the three rows left; the strip form takes two rows of it.
    ImageFixture f;
    f.width = 2;
    f.height = 5;
    f.rowsPerStrip = 3;
    f.compression = 5;
    f.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f.extra = {{278, 4, {2}}};  // the strips were cut at 3 rows, the directory says 2
    // Strip 0 decodes rows 0-2 into rows 0-1 only, strip 1 (rows 3-4 of the file)
    // starts at row 2.
    const Bytes file = MakeTiff(f);
    // LoadFromTifFile is the whole-image form. Strip 0 holds the samples 1 to 6, of which 5 and 6
    // are dropped because row 2 already belongs to strip 1. That strip brings 7 to 10 for rows 2
    // and 3, and row 4 stays zero.
    TTiffImage whole;
    Load(whole, Loader::File, file);
    ExpectPixels(whole, {{Grey(1), Grey(2)},
                         {Grey(3), Grey(4)},
                         {Grey(7), Grey(8)},
                         {Grey(9), Grey(10)},
                         {clBlack, clBlack}});
    // In the strip form two strips of two rows cover four of the five rows, and the missing row is
    // an error.
    for (Loader loader : {Loader::FileEx, Loader::Stream, Loader::Blob})
        EXPECT_TRUE(LoadError(loader, file).BadFormat()) << Name(loader);
}

TEST(TiffImageLoaders, PredictorAtFourBitsOnlyInTheStripForm) {
    ImageFixture f;
    f.width = 4;
    f.bitsPerSample = {4};
    f.photometric = 1;
    f.compression = 5;
    f.rows = {0x11, 0x22};
    f.extra = {{317, 3, {2}}};
    const Bytes file = MakeTiff(f);
    TTiffImage whole;
    Load(whole, Loader::File, file);
    // 0x11 0x22 as stored: grey levels 1, 1, 2, 2 (shown as the nearest palette greys).
    EXPECT_EQ(whole.Pixel(0, 0), Grey(32));
    // The whole-image form leaves the predictor tag without effect at this depth. Level 2 shows as
    // 16 * (2 + 1) = 48, the shift seen in FourBitGreyTakesTheNearestPaletteGrey.
    EXPECT_EQ(whole.Pixel(2, 0), Grey(48));
    TTiffImage strips;
    Load(strips, Loader::FileEx, file);
    // Byte-wise within the row: 0x11, 0x33 -> levels 1, 1, 3, 3.
    EXPECT_EQ(strips.Pixel(0, 0), Grey(32));
    // Here the bytes are summed, 0x11 + 0x22 = 0x33, so the third pixel has level 3 and shows as
    // 16 * (3 + 1) = 64.
    EXPECT_EQ(strips.Pixel(2, 0), Grey(64));
}

TEST(TiffImageLoaders, OnlyTheStripFormNeedsLzwByteCounts) {
    ImageFixture f;
    f.width = 3;
    f.compression = 5;
    f.rows = {4, 5, 6};
    // This entry replaces the real strip byte count with 0, while the strip data itself stays
    // complete. The whole-image form still decodes all three pixels from it.
    f.extra = {{279, 4, {0}}};
    const Bytes file = MakeTiff(f);
    TTiffImage whole;
    Load(whole, Loader::File, file);
    ExpectPixels(whole, {{Grey(4), Grey(5), Grey(6)}});
    EXPECT_TRUE(LoadError(Loader::FileEx, file).BadFormat());
    EXPECT_TRUE(LoadError(Loader::Stream, file).BadFormat());
}

TEST(TiffImageLoaders, MissingFileGivesTheSystemsText) {
    TTiffImage image;
    try {
        image.LoadFromTifFile("/nonexistent/folder/image.tif");
        FAIL();
    } catch (const ETiffError& e) {
        // Errors of the system carry their errno in Code() and do not count as BadFormat, which
        // lets a caller tell a missing file from a damaged one.
        EXPECT_EQ(e.Code(), ENOENT);
        EXPECT_FALSE(e.BadFormat());
        EXPECT_EQ(std::string(e.what()), "Reading TIFF file failed - " + SystemErrorText(ENOENT));
    }
    EXPECT_THROW(image.LoadFromTifFileEx("/nonexistent/folder/image.tif"), ETiffError);
    QTemporaryDir dir;
    // Only the exception type is checked for a folder, not the code or the text.
    EXPECT_THROW(image.LoadFromTifFile(dir.path().toStdString()), ETiffError);  // a folder
}

TEST(TiffImageLoaders, UnreadableFileGivesTheSystemsText) {
    // Root passes the permission check even with mode 0, so the load would succeed and the test
    // would fail for no good reason.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    QTemporaryDir dir;
    const std::string path = dir.filePath("locked.tif").toStdString();
    ImageFixture f;
    f.rows = {0};
    test::WriteFileBytes(path, MakeTiff(f));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    for (bool ex : {false, true}) {
        TTiffImage image;
        try {
            if (ex) image.LoadFromTifFileEx(path);
            else image.LoadFromTifFile(path);
            ADD_FAILURE() << "read a file without read permission";
        } catch (const ETiffError& e) {
            EXPECT_EQ(e.Code(), EACCES);
            EXPECT_EQ(std::string(e.what()), "Reading TIFF file failed - " + SystemErrorText(EACCES));
        }
    }
}

TEST(TiffImageLoaders, StreamMustBeReadable) {
    TTiffImage image;
    QBuffer closed;
    // A stream that was never opened and a null pointer both have to end in the load error, not in
    // a crash or an empty image.
    EXPECT_THROW(image.LoadTiffFromStream(&closed), ETiffError);
    EXPECT_THROW(image.LoadTiffFromStream(nullptr), ETiffError);
}

TEST(TiffImageLoaders, BlobThatCannotBeOpenedGivesTheLoadError) {
    const test::Database db =
        test::OpenMemoryDatabase("CREATE TABLE images(id INTEGER PRIMARY KEY, tiff BLOB);");
    ASSERT_TRUE(db);
    TTiffImage image;
    try {
        // The table has no rows, so there is no BLOB with id 1 to open. That failure has to reach
        // the caller as ETiffError with the usual prefix.
        image.LoadTiffFromBLOB(TBlobField(db.get(), "images", "tiff", 1));
        FAIL();
    } catch (const ETiffError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Reading TIFF file failed - ", 0), 0u);
    }
}

// The row helpers the writer shares.
struct Helpers : TTiffImage {
    using TTiffImage::SwapRedBlue24;
    using TTiffImage::SwapRedBlue32;
    using TTiffImage::UndoPredictor24;
    using TTiffImage::UndoPredictor32;
    using TTiffImage::UndoPredictor8;
};

TEST(TiffImageHelpers, SwapsAndPredictors) {
    // The seventh byte lies beyond the two pixels and has to stay 7, which shows that the helper
    // does not write past its count.
    Bytes p24 = {1, 2, 3, 4, 5, 6, 7};
    Helpers::SwapRedBlue24(p24.data(), 2);
    EXPECT_EQ(p24, (Bytes{3, 2, 1, 6, 5, 4, 7}));
    Bytes p32 = {1, 2, 3, 4, 5, 6, 7, 8};
    Helpers::SwapRedBlue32(p32.data(), 2);
    EXPECT_EQ(p32, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    Bytes g = {10, 10, 10, 250};
    // The undo helpers count the additions and not the pixels, so four samples need 3. The last
    // sum is 30 + 250 = 280, which leaves 24.
    Helpers::UndoPredictor8(g.data(), 3);
    EXPECT_EQ(g, (Bytes{10, 20, 30, 24}));  // wraps modulo 256
    Bytes rgb = {1, 2, 3, 1, 1, 1, 255, 0, 2};
    // Each channel adds the same channel of the pixel before. The third pixel becomes 255 + 2 =
    // 257, stored as 1, then 0 + 3 = 3 and 2 + 4 = 6.
    Helpers::UndoPredictor24(rgb.data(), 2);
    EXPECT_EQ(rgb, (Bytes{1, 2, 3, 2, 3, 4, 1, 3, 6}));
    Bytes rgba = {1, 2, 3, 4, 1, 1, 1, 1};
    // The fourth sample is summed like the colours: 4 + 1 = 5.
    Helpers::UndoPredictor32(rgba.data(), 1);
    EXPECT_EQ(rgba, (Bytes{1, 2, 3, 4, 2, 3, 4, 5}));
}

// The loader's in-place forms (SIMD steps of five pixels and the rest one by one) give what
// the separate steps give, at every row length around the steps.
TEST(TiffImageHelpers, InPlaceExchangeAndPredictorMatchTheSeparateSteps) {
    std::mt19937 random(77);
    // Lengths 0 to 40 cover up to eight full steps of five pixels with every possible remainder,
    // including the empty row. The extra 2048 repeats this for long rows.
    for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
        for (std::size_t extra : {0, 2048}) {
            const std::size_t n = pixels + extra;
            Bytes row(3 * n);
            for (auto& v : row) v = std::uint8_t(random());
            Bytes swapped = row;
            Helpers::SwapRedBlue24(swapped.data(), n);
            Bytes inPlace = row;
            CopySwappingRedBlue(inPlace.data(), inPlace.data(), n, false);
            // Comparing inside EXPECT_TRUE keeps a failure short, as EXPECT_EQ would print both
            // rows, which can be over 6000 bytes long.
            EXPECT_TRUE(inPlace == swapped) << n;
            Bytes separate = row;
            // The separate helper takes n - 1 additions while the fused form below takes n pixels.
            // The guard matters for n = 0, where the unsigned n - 1 would wrap to a huge count.
            if (n > 0) Helpers::UndoPredictor24(separate.data(), n - 1);
            Helpers::SwapRedBlue24(separate.data(), n);
            Bytes fused = row;
            UndoPredictorSwappingRedBlue(fused.data(), fused.data(), n);
            EXPECT_TRUE(fused == separate) << n;
            // The fused form also has to work with a separate destination, not only when source
            // and destination are the same row.
            Bytes copied(row.size());
            UndoPredictorSwappingRedBlue(row.data(), copied.data(), n);
            EXPECT_TRUE(copied == separate) << n;
        }
    }
}

// Files written by libtiff's tiffcp from our fixtures: other strip layouts, LZW with and
// without the predictor.
TEST(TiffImageInterop, FilesRewrittenByTiffcpLoadTheSame) {
    if (std::system("command -v tiffcp > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tiffcp";
    std::vector<ImageFixture> sources;
    {
        ImageFixture rgb;
        rgb.width = 13;
        rgb.height = 11;
        rgb.photometric = 2;
        rgb.samplesPerPixel = 3;
        rgb.bitsPerSample = {8, 8, 8};
        for (int i = 0; i < 13 * 11 * 3; ++i) rgb.rows.push_back(std::uint8_t(i * 13 + i / 7));
        sources.push_back(rgb);
        ImageFixture grey = rgb;
        grey.photometric = 1;
        grey.samplesPerPixel = 1;
        grey.bitsPerSample = {8};
        // The other sources are copies cut to their own row size: 13 pixels take 13 bytes at eight
        // bits, 7 at four bits and 2 at one bit, since each row fills whole bytes.
        grey.rows.resize(13 * 11);
        sources.push_back(grey);
        ImageFixture bilevel = grey;
        bilevel.bitsPerSample = {1};
        bilevel.photometric = 0;
        bilevel.rows.resize(2 * 11);
        sources.push_back(bilevel);
        ImageFixture grey4 = grey;
        grey4.bitsPerSample = {4};
        grey4.rows.resize(7 * 11);
        sources.push_back(grey4);
        ImageFixture palette = grey;
        palette.photometric = 3;
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 256; ++j) palette.colorMap.push_back(std::uint32_t((j * (c + 3) * 97) % 65536));
        sources.push_back(palette);
        ImageFixture rgba = rgb;
        rgba.samplesPerPixel = 4;
        rgba.bitsPerSample = {8, 8, 8, 8};
        rgba.extra = {{338, 3, {2}}};  // ExtraSamples: unassociated alpha
        // Here the resize lengthens the data from 429 to 572 bytes, so the last 143 samples are
        // zeros.
        rgba.rows.resize(13 * 11 * 4);
        sources.push_back(rgba);
    }
    QTemporaryDir dir;
    const std::string in = dir.filePath("in.tif").toStdString();
    const std::string out = dir.filePath("out.tif").toStdString();
    for (const ImageFixture& source : sources) {
        const Bytes original = MakeTiff(source);
        TTiffImage reference;
        // The expected picture is the loader's own result for the original file. This test
        // therefore shows that rewriting the file changes nothing, while the right colours are
        // settled by the tests above.
        Load(reference, Loader::Stream, original);
        test::WriteFileBytes(in, original);
        // In tiffcp, -c names the compression, :2 adds horizontal differencing and -r sets the
        // rows per strip. With 11 rows, -r 4 and -r 3 both leave a short last strip.
        for (const char* options : {"-c none -r 1", "-c lzw -r 4", "-c lzw:2 -r 3", "-c lzw:2"}) {
            if (source.bitsPerSample[0] < 8 && std::string(options).find(":2") != std::string::npos)
                continue;  // libtiff has no predictor for 1- and 4-bit samples
            const std::string command =
                "tiffcp " + std::string(options) + " '" + in + "' '" + out + "' 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            for (Loader loader : kAllLoaders) {
                TTiffImage image;
                QFile file(QString::fromStdString(out));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                Load(image, loader, Bytes(bytes.begin(), bytes.end()));
                SCOPED_TRACE(testing::Message() << options << " " << Name(loader) << " bits "
                                                << source.bitsPerSample.size());
                ASSERT_EQ(image.PixelFormat(), reference.PixelFormat());
                ASSERT_EQ(image.Width(), reference.Width());
                ASSERT_EQ(image.Height(), reference.Height());
                for (int y = 0; y < image.Height(); ++y)
                    for (int x = 0; x < image.Width(); ++x)
                        ASSERT_EQ(image.Pixel(x, y), reference.Pixel(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(TiffImageInterop, MultiPageFileFromTiffcpLoadsItsFirstPage) {
    if (std::system("command -v tiffcp > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tiffcp";
    ImageFixture first;
    first.width = 9;
    first.height = 4;
    for (int i = 0; i < 36; ++i) first.rows.push_back(std::uint8_t(i * 7));
    ImageFixture second = first;
    // The second page has another width and the single value 200, so the width check alone tells
    // which page was loaded.
    second.width = 5;
    second.rows.assign(20, 200);
    QTemporaryDir dir;
    const std::string a = dir.filePath("a.tif").toStdString();
    const std::string b = dir.filePath("b.tif").toStdString();
    const std::string out = dir.filePath("pages.tif").toStdString();
    test::WriteFileBytes(a, MakeTiff(first));
    test::WriteFileBytes(b, MakeTiff(second));
    // tiffcp writes its inputs into the output as pages in the order given, so a.tif has to come
    // first.
    const std::string command = "tiffcp -c lzw:2 '" + a + "' '" + b + "' '" + out + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QFile file(QString::fromStdString(out));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (Loader loader : kAllLoaders) {
        TTiffImage image;
        Load(image, loader, Bytes(bytes.begin(), bytes.end()));
        ASSERT_EQ(image.Width(), 9) << Name(loader);
        for (int i = 0; i < 36; ++i)
            ASSERT_EQ(image.Pixel(i % 9, i / 9), Grey(i * 7)) << Name(loader) << " " << i;
    }
}

}  // namespace
}  // namespace pictavo
