// What the TIFF writer puts where: directory, strip geometry, strip arrays, samples.

#include <QBuffer>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tiff/tiff_write_helpers.h"
#include "tiff/lzw.h"
#include "tiff/tiff_directory.h"
#include "tiff/tiff_image.h"

namespace pictavo {
namespace {

using test::EntryAt;
using test::FileBytes;
using test::Get16;
using test::Get32;
using test::ScratchDir;

// Saves a copy of the bitmap and returns the bytes of the file. Saving can change the image's own
// palette and pixels, so keep, when given, receives the image as it stands after the save.
FileBytes SaveFile(const TBitmap& bitmap, bool compressing, TTiffImage* keep = nullptr) {
    ScratchDir dir;
    TTiffImage image;
    image.Assign(bitmap);
    const std::string path = dir.File("out.tif");
    image.SaveToTifFile(path, compressing);
    if (keep != nullptr) keep->Assign(image);
    return test::ReadFileBytes(path);
}

TEST(TiffWriteLayout, DirectoryOfA100By50RgbImageHoldsByteForByte) {
    TBitmap bitmap = test::PatternBitmap(100, 50, pf24bit);
    // Three different samples make a swap of red and blue visible in the checks below.
    bitmap.SetPixel(0, 0, RGB(0x11, 0x22, 0x33));
    const FileBytes file = SaveFile(bitmap, false);

    // 182 bytes before the pixels and 100 * 50 * 3 = 15000 bytes of them. The 182 are 8 for the
    // header, 2 for the entry count, 14 entries of 12 bytes and 4 for the next-directory offset.
    ASSERT_EQ(file.size(), 15182u);
    const FileBytes head(file.begin(), file.begin() + 182);
    const FileBytes expected = {
        'I', 'I', 42, 0, 8, 0, 0, 0,  // header
        14, 0,                        // entry count
        0xFE, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,       // NewSubfileType LONG 0
        0x00, 1, 3, 0, 1, 0, 0, 0, 100, 0, 0, 0,     // ImageWidth 100
        0x01, 1, 3, 0, 1, 0, 0, 0, 50, 0, 0, 0,      // ImageLength 50
        0x02, 1, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,       // BitsPerSample 8 (one value)
        0x03, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,       // Compression none
        0x06, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,       // PhotometricInterpretation RGB
        0x0A, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,       // FillOrder 1
        0x11, 1, 4, 0, 1, 0, 0, 0, 182, 0, 0, 0,     // StripOffsets 182
        0x12, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,       // Orientation 1
        0x15, 1, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0,       // SamplesPerPixel 3
        0x16, 1, 3, 0, 1, 0, 0, 0, 50, 0, 0, 0,      // RowsPerStrip 50
        0x17, 1, 4, 0, 1, 0, 0, 0, 0x98, 0x3A, 0, 0, // StripByteCounts 15000
        0x1C, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,       // PlanarConfiguration 1
        0x53, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,       // SampleFormat unsigned (no Predictor uncompressed)
        0, 0, 0, 0,                                  // no next directory
    };
    EXPECT_EQ(head, expected);
    // The first pixel: red, green, blue; the last row ends the file.
    EXPECT_EQ(file[182], 0x11);
    EXPECT_EQ(file[183], 0x22);
    EXPECT_EQ(file[184], 0x33);
    const TColor last = bitmap.Pixel(99, 49);
    // The last pixel starts at 182 + 15000 - 3 = 15179, which shows that rows run from top to
    // bottom with no padding at the end.
    EXPECT_EQ(file[15179], GetRValue(last));
    EXPECT_EQ(file[15181], GetBValue(last));
}

struct StripCase {
    const char* name;
    int width, height;
    TPixelFormat format;
    std::uint32_t rowsPerStrip;
    // Absolute file positions and byte lengths, one pair for each strip, so both lists must have
    // the same length.
    std::vector<std::uint32_t> offsets, counts;
};

class TiffWriteStrips : public ::testing::TestWithParam<StripCase> {};

TEST_P(TiffWriteStrips, PlannedUncompressedPlacement) {
    const StripCase& c = GetParam();
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    // The pixels are left unset because only positions and sizes are checked.
    bitmap.SetSize(c.width, c.height);
    const FileBytes file = SaveFile(bitmap, false);
    const std::uint32_t n = std::uint32_t(c.offsets.size());

    EXPECT_EQ(Get16(file, 8), 14u);
    // EntryAt counts entries from 0 in tag order, so 7 is StripOffsets, 10 is RowsPerStrip and 11
    // is StripByteCounts.
    EXPECT_EQ(EntryAt(file, 10).value, c.rowsPerStrip);
    // The value is 182 in every case but for two reasons: with one strip it is the position of the
    // strip itself, which follows the directory at once, and with more it points to the offset
    // array at that same place.
    EXPECT_EQ(EntryAt(file, 7), (test::Entry{273, 4, n, 182}));
    // A single count fits in the entry. Otherwise the counts follow the offsets, 4 bytes each:
    // with 2 strips they start at 182 + 8 = 190.
    EXPECT_EQ(EntryAt(file, 11), (test::Entry{279, 4, n, n == 1 ? c.counts[0] : 182 + 4 * n}));
    if (n >= 2) {
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(Get32(file, 182 + 4 * i), c.offsets[i]) << "offset " << i;
            EXPECT_EQ(Get32(file, 182 + 4 * n + 4 * i), c.counts[i]) << "count " << i;
        }
    }
    // Nothing may follow the last strip.
    EXPECT_EQ(file.size(), std::size_t(c.offsets.back()) + c.counts.back());
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TiffWriteStrips,
    ::testing::Values(
        StripCase{"Rgb100x50", 100, 50, pf24bit, 50, {182}, {15000}},
        StripCase{"Rgb200x200", 200, 200, pf24bit, 54, {214, 32614, 65014, 97414},
                  {32400, 32400, 32400, 22800}},
        // Rows longer than a strip: one row per strip.
        StripCase{"Rgb11000Wide", 11000, 3, pf24bit, 1, {206, 33206, 66206}, {33000, 33000, 33000}},
        StripCase{"Bilevel8x40000", 8, 40000, pf1bit, 32768, {198, 32966}, {32768, 7232}},
        StripCase{"Grey8Bit1x1", 1, 1, pf8bit, 1, {182}, {1}},
        // 32-bit bitmaps go out as 24 bits per pixel.
        StripCase{"Rgba64x1", 64, 1, pf32bit, 1, {182}, {192}},
        StripCase{"Rgb16Bit10x10", 10, 10, pf16bit, 10, {182}, {300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffWriteLayout, SampleFormatsOfEachBitmapFormat) {
    struct Case {
        TPixelFormat format;
        std::uint32_t bits, photometric, samples;
    };
    // Photometric 0 is WhiteIsZero, used for one bit; 1 is BlackIsZero, for the grey formats; 2 is
    // RGB. Bits are per sample, so 16, 24 and 32-bit bitmaps all give 8 with 3 samples.
    for (const Case& c : {Case{pf1bit, 1, 0, 1}, Case{pf4bit, 4, 1, 1}, Case{pf8bit, 8, 1, 1},
                          Case{pf16bit, 8, 2, 3}, Case{pf24bit, 8, 2, 3}, Case{pf32bit, 8, 2, 3}}) {
        for (const bool compressing : {false, true}) {
            TBitmap bitmap;
            bitmap.SetPixelFormat(c.format);
            bitmap.SetSize(3, 2);
            const FileBytes file = SaveFile(bitmap, compressing);
            SCOPED_TRACE(testing::Message() << "format " << c.format << " lzw " << compressing);
            EXPECT_EQ(EntryAt(file, 3), (test::Entry{258, 3, 1, c.bits}));
            EXPECT_EQ(EntryAt(file, 4), (test::Entry{259, 3, 1, compressing ? 5u : 1u}));
            EXPECT_EQ(EntryAt(file, 5), (test::Entry{262, 3, 1, c.photometric}));
            EXPECT_EQ(EntryAt(file, 9), (test::Entry{277, 3, 1, c.samples}));
            // The last of the 14 entries depends on compression: Predictor (317) with LZW,
            // SampleFormat (339) without. Both tags sort after PlanarConfiguration, so the entries
            // before keep their places. Predictor is 1 even for 8-bit samples because prediction
            // is off unless SetPrediction turns it on.
            EXPECT_EQ(EntryAt(file, 13), (test::Entry{compressing ? 317u : 339u, 3, 1, 1}));
        }
    }
}

TEST(TiffWriteLayout, PredictorOnlyWhereEightBitSamplesAreCompressed) {
    struct Case {
        TPixelFormat format;
        std::uint32_t predictor;  // with prediction on, compressing
    };
    for (const Case& c : {Case{pf1bit, 1}, Case{pf4bit, 1}, Case{pf8bit, 2}, Case{pf16bit, 2},
                          Case{pf24bit, 2}, Case{pf32bit, 2}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // In the RGB formats a row takes 111 bytes and a strip holds 295 rows, so the 300 rows
        // need two strips and differencing is also tried across a strip boundary.
        const TBitmap bitmap = test::PatternBitmap(37, 300, c.format);
        ScratchDir dir;
        // The argument how picks the save: 0 uncompressed, 1 LZW, 2 smoothed LZW with range 1. A
        // new image is used each time so that changes made by one save cannot reach the next, and
        // the bytes are read before the shared path is written again.
        auto save = [&](bool prediction, int how) {
            TTiffImage image;
            image.Assign(bitmap);
            image.SetPrediction(prediction);
            const std::string path = dir.File("out.tif");
            if (how == 2) image.SaveToTifFileSLZW(path, 1);
            else image.SaveToTifFile(path, how == 1);
            return test::ReadFileBytes(path);
        };
        const FileBytes predicted = save(true, 1);
        EXPECT_EQ(EntryAt(predicted, 13), (test::Entry{317, 3, 1, c.predictor}));
        if (c.predictor == 1) {
            // Asking for prediction must have no effect at all on samples narrower than 8 bits:
            // the whole file is compared, not just the tag.
            EXPECT_EQ(predicted, save(false, 1));
        } else {
            EXPECT_NE(predicted, save(false, 1));
        }
        // Uncompressed and smoothed files do not change.
        EXPECT_EQ(save(true, 0), save(false, 0));
        EXPECT_EQ(save(true, 2), save(false, 2));
    }
}

// One strip's samples as the file holds them, decoded by the codec's own LZW decoder.
FileBytes DecodedOnlyStrip(const FileBytes& file, std::size_t decodedSize) {
    const test::Entry offsets = EntryAt(file, 7), counts = EntryAt(file, 11);
    // With one strip the two entries hold the offset and the length themselves; with more they
    // would point to arrays and the decoding below would start at the wrong place.
    EXPECT_EQ(offsets.count, 1u);
    // The decoder is told decodedSize as its limit; the 16 extra bytes are slack behind it.
    // Cutting to the returned length makes a short decode differ in size from the expected bytes.
    FileBytes decoded(decodedSize + 16);
    TLZW lzw;
    const std::size_t n = lzw.DecodeLZW(file.data() + offsets.value, counts.value, decoded.data(), decodedSize);
    decoded.resize(n);
    return decoded;
}

TEST(TiffWriteLayout, DifferencedRowsHoldEachSampleLessItsLeftNeighbour) {
    // Grey: one byte a pixel, modulo 256.
    TBitmap grey;
    grey.SetPixelFormat(pf8bit);
    TColorTable greys;
    // Entry j is grey j, so the stored index of a pixel equals its grey value and the expected
    // bytes can be worked out from the values directly.
    for (int j = 0; j < 256; ++j) greys.push_back(RGB(std::uint8_t(j), std::uint8_t(j), std::uint8_t(j)));
    grey.SetPalette(greys);
    grey.SetSize(4, 2);
    // Row 0 gives 10, 10, 10 and 25 - 30 = -5, stored as 251. Row 1 starts afresh, so its first
    // byte is 0 and not 0 - 25; then come 255, 1 - 255 = -254, stored as 2, and 0 - 1, stored as
    // 255.
    const std::uint8_t values[2][4] = {{10, 20, 30, 25}, {0, 255, 1, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) grey.SetPixel(x, y, RGB(values[y][x], values[y][x], values[y][x]));
    // RGB: three bytes a pixel, each sample less the same sample to its left.
    TBitmap rgb;
    rgb.SetPixelFormat(pf24bit);
    rgb.SetSize(3, 1);
    rgb.SetPixel(0, 0, RGB(1, 2, 3));
    // Less the first pixel this gives 0 - 1 = 255, 5 - 2 = 3 and 250 - 3 = 247. The third pixel
    // repeats the second and so becomes three zeros.
    rgb.SetPixel(1, 0, RGB(0, 5, 250));
    rgb.SetPixel(2, 0, RGB(0, 5, 250));

    struct Case {
        // A reference, so the bitmap must outlive the case; both are locals declared before the
        // loop.
        const TBitmap& bitmap;
        FileBytes expected;
    };
    for (const Case& c : {Case{grey, {10, 10, 10, 251, 0, 255, 2, 255}},
                          Case{rgb, {1, 2, 3, 255, 3, 247, 0, 0, 0}}}) {
        TTiffImage image;
        image.Assign(c.bitmap);
        image.SetPrediction(true);
        ScratchDir dir;
        image.SaveToTifFile(dir.File("out.tif"), true);
        EXPECT_EQ(DecodedOnlyStrip(test::ReadFileBytes(dir.File("out.tif")), c.expected.size()), c.expected);
    }
}

TEST(TiffWriteLayout, StraightPixelsGoOutAsRgbWithUnassociatedAlpha) {
    const test::AlphaPicture picture = test::PatternAlphaPicture(3, 2);
    TTiffImage image;
    image.Assign(picture.bitmap);
    image.SetStraightPixels(picture.straight);
    ScratchDir dir;
    image.SaveToTifFile(dir.File("none.tif"), false);
    const FileBytes file = test::ReadFileBytes(dir.File("none.tif"));

    // Fifteen entries in tag order, ExtraSamples between PlanarConfiguration and
    // SampleFormat; the strip after the next-directory offset at 190.
    ASSERT_EQ(file.size(), 194u + 24);
    EXPECT_EQ(Get16(file, 8), 15u);
    EXPECT_EQ(EntryAt(file, 3), (test::Entry{258, 3, 1, 8}));
    EXPECT_EQ(EntryAt(file, 5), (test::Entry{262, 3, 1, 2}));
    EXPECT_EQ(EntryAt(file, 7), (test::Entry{273, 4, 1, 194}));
    EXPECT_EQ(EntryAt(file, 9), (test::Entry{277, 3, 1, 4}));
    EXPECT_EQ(EntryAt(file, 11), (test::Entry{279, 4, 1, 24}));
    EXPECT_EQ(EntryAt(file, 12), (test::Entry{284, 3, 1, 1}));
    // ExtraSamples 2 means unassociated alpha: the colours are not multiplied by it.
    EXPECT_EQ(EntryAt(file, 13), (test::Entry{338, 3, 1, 2}));
    EXPECT_EQ(EntryAt(file, 14), (test::Entry{339, 3, 1, 1}));
    EXPECT_EQ(Get32(file, 190), 0u);
    // The samples must be those of the straight picture, unchanged, and not the colours of the
    // bitmap that was assigned with it.
    EXPECT_TRUE(std::equal(picture.straight->Pixels.begin(), picture.straight->Pixels.end(), file.begin() + 194));

    // Compressed with differencing: Predictor 2 before ExtraSamples; with two strips, the
    // strip arrays at 194.
    const test::AlphaPicture large = test::PatternAlphaPicture(131, 90);  // 62 rows a strip
    image.Assign(large.bitmap);
    image.SetStraightPixels(large.straight);
    image.SetPrediction(true);
    image.SaveToTifFile(dir.File("lzw.tif"), true);
    const FileBytes lzw = test::ReadFileBytes(dir.File("lzw.tif"));
    EXPECT_EQ(Get16(lzw, 8), 15u);
    EXPECT_EQ(EntryAt(lzw, 7), (test::Entry{273, 4, 2, 194}));
    EXPECT_EQ(EntryAt(lzw, 10), (test::Entry{278, 3, 1, 62}));
    // The two offsets fill 194 to 201, so the counts start at 202 and the first strip at 210.
    EXPECT_EQ(EntryAt(lzw, 11), (test::Entry{279, 4, 2, 202}));
    // Compressed files have Predictor but no SampleFormat, so the count is 15 here as well and
    // ExtraSamples becomes the last entry.
    EXPECT_EQ(EntryAt(lzw, 13), (test::Entry{317, 3, 1, 2}));
    EXPECT_EQ(EntryAt(lzw, 14), (test::Entry{338, 3, 1, 2}));
    EXPECT_EQ(Get32(lzw, 194), 210u);
    const std::uint32_t second = Get32(lzw, 198);
    // Where the second strip starts depends on how well the first compresses, so what can be
    // checked is that it is even and that its count, at 202 + 4 = 206, leads to the end of the
    // file.
    EXPECT_EQ(second % 2, 0u);
    EXPECT_EQ(lzw.size(), std::size_t(second) + Get32(lzw, 206));
}

TEST(TiffWriteLayout, WriteCreateFillsTheDirectoryFields) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf1bit);
    bitmap.SetSize(8, 40000);
    const TIFD ifd = TIFD::WriteCreate(bitmap, true);
    EXPECT_EQ(ifd.TagCount, 14);
    EXPECT_EQ(ifd.PTags.size(), 14u);
    EXPECT_EQ(ifd.Width, 8u);
    EXPECT_EQ(ifd.Lenght, 40000u);
    EXPECT_EQ(ifd.BitsPerSample, 1);
    EXPECT_EQ(ifd.BitsPerPixel, 1u);
    EXPECT_EQ(ifd.Compression, 5);
    // The field steers the writer's palette; the file says WhiteIsZero.
    EXPECT_EQ(ifd.PhotometricInterpretation, 1);
    // PTags holds what goes into the file, so entry 5 differs from the field of the same meaning.
    // Code that wants the stored value must not read it from the field.
    EXPECT_EQ(ifd.PTags[5].DataOrPointer, 0u);
    EXPECT_EQ(ifd.StripeCount, 2u);
    // With two strips these two fields are the positions of the arrays, 182 and 182 + 2 * 4 = 190,
    // not of strip data.
    EXPECT_EQ(ifd.StripOffSet, 182u);
    EXPECT_EQ(ifd.StripeByteCounts, 190u);
    EXPECT_EQ(ifd.RowsPerStrip, 32768u);
    EXPECT_EQ(ifd.SamplesPerPixel, 1);
    EXPECT_EQ(ifd.FillOrder, 1);
    EXPECT_EQ(ifd.Orientation, 1);
    EXPECT_EQ(ifd.PlanarConfiguration, 1);
    EXPECT_FALSE(ifd.Prediction);
    EXPECT_FALSE(ifd.PaletteCreated());
    // Although compression is asked for, the plan is laid out with uncompressed sizes: data from
    // 182 + 16 = 198, then 198 + 32768 = 32966. The real places are known only once the strips
    // have been compressed.
    EXPECT_EQ(ifd.OffSets, (std::vector<std::uint32_t>{198, 32966}));
    EXPECT_EQ(ifd.ByteCounts, (std::vector<std::uint32_t>{32768, 7232}));
}

TEST(TiffWriteLayout, WidthsBeyondAShortTakeALong) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf1bit);
    // 70000 is over 65535, the most a SHORT can hold, so the width becomes a LONG (type 4). The
    // height of 1 stays a SHORT (type 3), so the type is chosen for each entry by its value.
    bitmap.SetSize(70000, 1);
    const TIFD ifd = TIFD::WriteCreate(bitmap, false);
    EXPECT_EQ(ifd.PTags[1].DataType, 4);
    EXPECT_EQ(ifd.PTags[1].DataOrPointer, 70000u);
    EXPECT_EQ(ifd.PTags[2].DataType, 3);
}

TEST(TiffWriteLayout, FourBitRowsArePackedWithoutPadding) {
    // 33 pixels: 17 bytes a row, the 33rd pixel in the high half of the last byte.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf4bit);
    TColorTable greys;
    // The greys are multiples of 16, from 0 to 240, and the checks at the end expect the same
    // palette after the save. Each pixel therefore keeps its index, and the packed bytes can be
    // read as indexes.
    for (int j = 0; j < 16; ++j) greys.push_back(RGB(std::uint8_t(16 * j), std::uint8_t(16 * j), std::uint8_t(16 * j)));
    bitmap.SetPalette(greys);
    bitmap.SetSize(33, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 33; ++x) {
            // The shift of 5 makes row 1 start with indexes 5 and 6, so its first byte, 0x56,
            // cannot be confused with the 0x01 that opens row 0.
            const std::uint8_t grey = std::uint8_t(16 * ((x + 5 * y) % 16));
            bitmap.SetPixel(x, y, RGB(grey, grey, grey));
        }
    TTiffImage saved;
    const FileBytes file = SaveFile(bitmap, false, &saved);
    ASSERT_EQ(file.size(), 182u + 34);
    // The left pixel goes in the high half: indexes 0 and 1 give 0x01.
    EXPECT_EQ(file[182], 0x01);
    EXPECT_EQ(file[182 + 16], 0x00);  // pixel 32 of row 0 is grey 0, low half unused
    EXPECT_EQ(file[182 + 17], 0x56);  // row 1 starts right after
    EXPECT_EQ(file[182 + 33], 0x50);  // pixel 32 of row 1: (32 + 5) mod 16 = 5
    for (int j = 0; j < 16; ++j) {
        const auto v = std::uint8_t(16 * j);
        EXPECT_EQ(saved.Palette().at(std::size_t(j)), RGB(v, v, v));
    }
}

TEST(TiffWriteLayout, BilevelStoresWhiteAsZeroAndBlackAsOne) {
    // A palette of black first: the writer's palette turns it round, the picture stays.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf1bit);
    bitmap.SetPalette({clBlack, clWhite});
    bitmap.SetSize(10, 2);
    for (int x = 0; x < 10; ++x) {
        // Black falls on x = 0, 3, 6 and 9, which gives the bits 10010010 01 and then six unused
        // ones.
        bitmap.SetPixel(x, 0, x % 3 == 0 ? clBlack : clWhite);
        bitmap.SetPixel(x, 1, clBlack);
    }
    TTiffImage saved;
    const FileBytes file = SaveFile(bitmap, false, &saved);
    EXPECT_EQ(EntryAt(file, 5).value, 0u);  // WhiteIsZero
    // Ten pixels take 2 bytes a row, with no padding to a wider boundary.
    ASSERT_EQ(file.size(), 182u + 4);
    EXPECT_EQ(file[182], 0b10010010);
    EXPECT_EQ(file[183], 0b01000000);  // bits beyond the tenth pixel are 0
    EXPECT_EQ(file[184], 0xFF);
    EXPECT_EQ(file[185], 0xC0);
    // The image comes out of the save with white at index 0. Its indexes are turned as well, so
    // the colours read through Pixel below stay the same.
    EXPECT_EQ(saved.Palette(), (TColorTable{clWhite, clBlack}));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(saved.Pixel(x, 0), bitmap.Pixel(x, 0));
}

TEST(TiffWriteLayout, ColourPaletteBitmapIsSavedAsGreyAndBecomesGrey) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    // All four entries are used, and two of them, red and blue, end up as the same grey, so the
    // save loses the difference between them.
    bitmap.SetPalette({RGB(255, 0, 0), RGB(0, 0, 255), RGB(200, 200, 200), RGB(10, 20, 30)});
    bitmap.SetSize(4, 1);
    bitmap.SetPixel(0, 0, RGB(255, 0, 0));
    bitmap.SetPixel(1, 0, RGB(0, 0, 255));
    bitmap.SetPixel(2, 0, RGB(200, 200, 200));
    bitmap.SetPixel(3, 0, RGB(10, 20, 30));
    TTiffImage image;
    image.Assign(bitmap);
    ScratchDir dir;
    image.SaveToTifFile(dir.File("grey.tif"), false);
    const FileBytes file = test::ReadFileBytes(dir.File("grey.tif"));
    // The nearest grey (g, g, g) by squared distance: red 85, blue 85, the others their mean.
    const std::vector<std::uint8_t> greys = {85, 85, 200, 20};
    ASSERT_EQ(file.size(), 182u + 4);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(file[182 + std::size_t(x)], greys[std::size_t(x)]) << x;
        const std::uint8_t g = greys[std::size_t(x)];
        EXPECT_EQ(image.Pixel(x, 0), RGB(g, g, g)) << x;  // the bitmap itself shows grey now
    }
    EXPECT_EQ(image.PixelFormat(), pf8bit);
    // The palette of four colours has been replaced by a full grey ramp, including entries that no
    // pixel uses, such as 77.
    ASSERT_EQ(image.Palette().size(), 256u);
    EXPECT_EQ(image.Palette()[77], RGB(77, 77, 77));
}

TEST(TiffWriteLayout, CompressedStripsStartEvenAndTheArraysHoldTheirPlaces) {
    // A row takes 900 bytes, so 36 rows fit in 32768; 150 rows make four full strips and one of 6
    // rows.
    const TBitmap bitmap = test::PatternBitmap(300, 150, pf24bit);  // 36 rows a strip, 5 strips
    const FileBytes file = SaveFile(bitmap, true);
    const std::uint32_t n = EntryAt(file, 7).count;
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(EntryAt(file, 7).value, 182u);
    EXPECT_EQ(EntryAt(file, 11), (test::Entry{279, 4, n, 182 + 4 * n}));
    // The first strip follows both arrays of 4 * n bytes: 182 + 40 = 222 for five strips. After
    // that the loop works out each start from the real end of the strip before.
    std::uint32_t expectedOffset = 182 + 8 * n;
    bool someOdd = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t offset = Get32(file, 182 + 4 * i);
        const std::uint32_t count = Get32(file, 182 + 4 * n + 4 * i);
        EXPECT_EQ(offset, expectedOffset) << i;
        EXPECT_EQ(offset % 2, 0u) << i;
        // Noise: LZW makes the strips larger than their 32400 bytes.
        EXPECT_GT(count, 0u) << i;
        // Each code stream opens with Clear (256 in 9 bits: 0x80 then a high bit 0).
        EXPECT_EQ(file.at(offset), 0x80) << i;
        const std::uint32_t end = offset + count;
        // The last strip does not count, since no strip follows it. Without an odd end further up,
        // the skipped byte would go untested, so the test demands one at the end.
        someOdd = someOdd || (end % 2 == 1 && i + 1 < n);
        if (i + 1 < n && end % 2 == 1) {
            EXPECT_EQ(file.at(end), 0) << "skipped byte " << i;
        }
        // An odd end is moved up by one: a strip ending at 1001 is followed by one at 1002, and
        // one ending at 1000 by one at 1000.
        expectedOffset = end + end % 2;
        if (i + 1 == n) {
            // No byte is skipped after the last strip, even when it ends at an odd place.
            EXPECT_EQ(file.size(), end);
        }
    }
    EXPECT_TRUE(someOdd) << "the pattern should give at least one odd strip end";
}

TEST(TiffWriteLayout, OneCompressedStripRewritesItsByteCountEntry) {
    const TBitmap bitmap = test::PatternBitmap(20, 10, pf24bit);
    const FileBytes file = SaveFile(bitmap, true);
    const test::Entry counts = EntryAt(file, 11);
    EXPECT_EQ(counts.count, 1u);
    EXPECT_EQ(EntryAt(file, 7).value, 182u);
    EXPECT_EQ(file.size(), 182u + counts.value);
    // 600 is the uncompressed size, 20 * 10 * 3. There is no array to update with one strip, so
    // the count inside the directory entry itself must be replaced after compressing.
    EXPECT_NE(counts.value, 600u);
}

TEST(TiffWriteLayout, StreamSaveWritesPadBytesWhereTheFileSkips) {
    const TBitmap bitmap = test::PatternBitmap(300, 150, pf24bit);
    const FileBytes file = SaveFile(bitmap, true);

    TTiffImage image;
    image.Assign(bitmap);
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    image.SaveTiffToStream(&buffer, true);
    const QByteArray& data = buffer.data();
    const FileBytes stream(data.begin(), data.end());

    const std::uint32_t n = EntryAt(file, 7).count;
    std::vector<std::size_t> pads;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The file's own arrays tell where the odd ends are. The stream must have the same offsets
        // and counts, because the loop below compares those bytes too.
        const std::size_t end = Get32(file, 182 + 4 * i) + std::size_t(Get32(file, 182 + 4 * n + 4 * i));
        if (end % 2 == 1) pads.push_back(end);
    }
    ASSERT_FALSE(pads.empty());
    // The stream also gets a pad byte after an odd last strip, where the file just ends, so it may
    // be one byte longer.
    const bool lastOdd = pads.back() == file.size();
    ASSERT_EQ(stream.size(), file.size() + (lastOdd ? 1 : 0));
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const bool pad = std::find(pads.begin(), pads.end(), i) != pads.end();
        if (pad) {
            // The file has 0 in these places and the stream 0x49; apart from the pad bytes the two
            // must be equal.
            EXPECT_EQ(stream[i], 0x49) << "pad at " << i;
        } else {
            // The index stays inside file: the one position the stream can have beyond it is a pad
            // and is handled above.
            EXPECT_EQ(stream[i], file[i]) << "byte " << i;
        }
    }
}

TEST(TiffWriteLayout, StreamSaveStartsAtPositionZero) {
    TTiffImage image;
    image.Assign(test::PatternBitmap(5, 5, pf24bit));
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // Leaves the position at 18, so a save that began at the current position would put its header
    // behind this text.
    buffer.write("some earlier bytes");
    image.SaveTiffToStream(&buffer, false);
    EXPECT_EQ(buffer.data().left(4), QByteArray("II*\0", 4));
    // 5 * 5 * 3 = 75 bytes of pixels. The save is longer than the earlier text and covers all of
    // it.
    EXPECT_EQ(buffer.data().size(), 182 + 75);
}

}  // namespace
}  // namespace pictavo
