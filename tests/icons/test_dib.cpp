/*
 * Pins the byte layout of the DIBs behind icon images, from header arithmetic up to whole pixel
 * blocks. Bitmaps or index lists go in; a header vector, with any colour table behind it, and a
 * separate vector of pixel rows come out, so the cases index straight into those bytes. The
 * returned header size doubles as the sign of success, 0 meaning refusal. The last tests cut a
 * double-height monochrome mask into its two halves.
 */
#include "icons/dib.h"
#include "tests/icons/double_mask.h"
#include "tests/support/bitmaps.h"

#include <gtest/gtest.h>

#include <set>

namespace pictavo {
namespace {

using test::kBlue;
using test::kRed;

using test::DoubleMask;

// Header sizes and row strides for every format code.
TEST(FillBitmapInfoHeader, StrideImageSizeAndHeaderSizeByFormat) {
    // Rows are padded to 4 bytes, and the header size counts the colour table at 4 bytes an entry.
    // For 3 x 2 at 4 bits, 12 bits need 2 bytes, padded to 4, so two rows take 8; the header is 40
    // + 16 * 4 = 104.
    struct Case {
        std::int32_t width, height;
        std::uint8_t format;
        std::uint16_t bits;
        std::uint32_t clrUsed, sizeImage, headerSize;
    };
    // Codes 5 and 255 come out like code 3, as 24 bits. A height of -32 is kept in the header,
    // while the image size uses its magnitude: 96 * 32 = 3072.
    const Case cases[] = {
        {32, 32, 0, 1, 2, 128, 48},      {32, 32, 1, 4, 16, 512, 104},
        {32, 32, 2, 8, 256, 1024, 1064}, {32, 32, 3, 24, 0, 3072, 40},
        {32, 32, 4, 32, 0, 4096, 40},    {1, 1, 0, 1, 2, 4, 48},
        {24, 1, 3, 24, 0, 72, 40},       {16, 1, 3, 24, 0, 48, 40},
        {32, 32, 5, 24, 0, 3072, 40},    {32, 32, 255, 24, 0, 3072, 40},
        {32, -32, 3, 24, 0, 3072, 40},   {3, 2, 1, 4, 16, 8, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << int(c.format));
        TBitmapInfoHeader h;
        h.biXPelsPerMeter = 77;  // must be cleared
        EXPECT_EQ(FillBitmapInfoHeader(h, c.width, c.height, c.format), c.headerSize);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.width);
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bits);
        EXPECT_EQ(h.biCompression, 0u);
        EXPECT_EQ(h.biSizeImage, c.sizeImage);
        EXPECT_EQ(h.biXPelsPerMeter, 0);
        EXPECT_EQ(h.biClrUsed, c.clrUsed);
        EXPECT_EQ(h.biClrImportant, c.clrUsed);
    }
}

TEST(IconPalette, HasTheFixedLayoutAndDistinctColours) {
    const TColorTable& p = IconPalette256();
    ASSERT_EQ(p.size(), 256u);
    EXPECT_EQ(std::set<TColor>(p.begin(), p.end()).size(), 256u);
    EXPECT_EQ(p[0], clBlack);
    EXPECT_EQ(p[1], RGB(0x80, 0, 0));
    EXPECT_EQ(p[9], RGB(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(p[10], RGB(0xD4, 0xF0, 0xFF));
    EXPECT_EQ(p[111], RGB(0xEF, 0, 0));
    EXPECT_EQ(p[225], RGB(0x00, 0x4A, 0x4A));
    // Entries 226 to 245 are a grey ramp in steps of 12, from 0xF2 (242) down to 242 - 228 = 14.
    for (int i = 0; i < 20; ++i) {
        const std::uint8_t grey = std::uint8_t(0xF2 - 0x0C * i);
        EXPECT_EQ(p[226 + i], RGB(grey, grey, grey)) << "index " << 226 + i;
    }
    EXPECT_EQ(p[246], RGB(0xFF, 0xFB, 0xF0));
    EXPECT_EQ(p[249], kRed);
    EXPECT_EQ(p[252], kBlue);
    EXPECT_EQ(p[255], clWhite);
    EXPECT_EQ(MonoPalette(), (TColorTable{clBlack, clWhite}));
}

TEST(ExtractDIB, EightBitsMapsToNearestPaletteEntry) {
    struct Case {
        TColor color;
        std::uint8_t index;
    };
    // The last two colours are one step off in each channel: FE 01 01 lands on pure red at 249, F1
    // F1 F3 on the grey F2 F2 F2 at 226.
    for (const Case& c : {Case{kRed, 249}, Case{clWhite, 255}, Case{clBlack, 0},
                          Case{RGB(0xFE, 1, 1), 249}, Case{RGB(0xF1, 0xF1, 0xF3), 226}}) {
        std::vector<std::uint8_t> header, bits;
        ASSERT_EQ(ExtractDIB(test::FilledBitmap(5, 3, c.color), header, bits, cf256Colors), 1064u);
        ASSERT_EQ(bits.size(), 8u * 3);  // 5 bytes padded to 8
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(bits[8 * y + x], c.index);
        EXPECT_EQ(header.size(), 1064u);
        // Entry 249 of the table behind the header: blue, green, red, 0.
        EXPECT_EQ(header[40 + 4 * 249 + 2], 0xFF);
        EXPECT_EQ(header[40 + 4 * 249 + 0], 0x00);
    }
}

TEST(ExtractDIB, RowsAreBottomUpAt24Bits) {
    TBitmap b = test::FilledBitmap(2, 2, clWhite);
    b.SetPixel(0, 1, kRed);  // bottom-left
    std::vector<std::uint8_t> header, bits;
    ASSERT_EQ(ExtractDIB(b, header, bits, cf24Bit), 40u);
    // Two pixels take 6 bytes, padded to 8, so the top row starts at byte 8.
    ASSERT_EQ(bits.size(), 16u);
    EXPECT_EQ(bits[0], 0x00);  // blue of the bottom-left pixel comes first
    EXPECT_EQ(bits[2], 0xFF);
    EXPECT_EQ(bits[8], 0xFF);  // top row, white
}

TEST(ExtractDIB, EmptyBitmapFailsAndLeavesOutputs) {
    // Prefilled vectors show that a refusal neither clears nor resizes the caller's outputs.
    std::vector<std::uint8_t> header{1, 2}, bits{3};
    EXPECT_EQ(ExtractDIB(TBitmap(), header, bits, cf24Bit), 0u);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{3}));
}

TEST(ExtractIndexedDIB, PacksIndicesBottomUpBehindTheTable) {
    // 3 x 2 at 4 bits: rows of 2 bytes padded to 4, the leftmost pixel in the high nibble.
    const TColorTable table = {kRed, kBlue, clWhite};
    std::vector<std::uint8_t> header, bits;
    // The indices come top row first, so the second row 2, 1, 0 is stored first as 21 00, and the
    // row 0, 1, 2 follows as 01 20.
    ASSERT_EQ(ExtractIndexedDIB({0, 1, 2, 2, 1, 0}, 3, table, cf16Colors, header, bits), 104u);
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0}));
    const TBitmapInfoHeader info = LoadBitmapInfoHeader(header.data());
    EXPECT_EQ(info.biBitCount, 4);
    EXPECT_EQ(info.biHeight, 2);
    // The three colours are padded to the 16 entries that 4 bits can address; the fourth entry
    // below is already zeros.
    EXPECT_EQ(info.biClrUsed, 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 40, header.begin() + 56),
              (std::vector<std::uint8_t>{0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));

    ASSERT_EQ(ExtractIndexedDIB({2, 0, 1}, 3, table, cf256Colors, header, bits), 1064u);
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{2, 0, 1, 0}));

    // Refused, the outputs untouched.
    const std::vector<std::uint8_t> before = bits;
    EXPECT_EQ(ExtractIndexedDIB({0, 3}, 2, table, cf256Colors, header, bits), 0u);  // beyond the table
    // 17 colours are one more than a 4-bit index can reach, so the table is refused although both
    // indices are valid.
    EXPECT_EQ(ExtractIndexedDIB({0, 1}, 2, TColorTable(17, kRed), cf16Colors, header, bits), 0u);
    EXPECT_EQ(ExtractIndexedDIB({0, 1, 2}, 2, table, cf256Colors, header, bits), 0u);  // no whole rows
    EXPECT_EQ(ExtractIndexedDIB({}, 2, table, cf256Colors, header, bits), 0u);
    EXPECT_EQ(ExtractIndexedDIB({0, 1}, 2, table, cf24Bit, header, bits), 0u);
    EXPECT_EQ(bits, before);
}

TEST(SplitMonochromeIcon, TopHalfBecomesMaskBottomHalfImage) {
    // The mask goes in by reference and is replaced by its own upper half, which is why its height
    // is 32 afterwards.
    TBitmap mask = DoubleMask();
    const TBitmap color = SplitMonochromeIcon(mask);
    ASSERT_EQ(color.Width(), 32);
    ASSERT_EQ(color.Height(), 32);
    ASSERT_EQ(mask.Width(), 32);
    ASSERT_EQ(mask.Height(), 32);
    EXPECT_EQ(color.PixelFormat(), pf1bit);
    EXPECT_EQ(mask.PixelFormat(), pf1bit);
    EXPECT_EQ(color.Palette(), MonoPalette());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(mask.Pixel(x, y), x < 8 ? clWhite : clBlack);
            EXPECT_EQ(color.Pixel(x, y), x == y ? clWhite : clBlack);
        }
}

TEST(SplitMonochromeIcon, FailureLeavesMaskAlone) {
    TBitmap empty;
    EXPECT_TRUE(SplitMonochromeIcon(empty).Empty());
    // A single row cannot be halved, so it is refused and keeps its size.
    TBitmap oneRow = test::FilledBitmap(4, 1, clWhite);
    EXPECT_TRUE(SplitMonochromeIcon(oneRow).Empty());
    EXPECT_EQ(oneRow.Width(), 4);
    EXPECT_EQ(oneRow.Height(), 1);
}

}  // namespace
}  // namespace pictavo
