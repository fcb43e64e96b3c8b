// Reading an icon entry back to straight RGBA: every kind the entry makers write, and data
// that is cut short, inconsistent or not an entry at all.

#include "icons/dib.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"
#include "icons/icon_entry_reader.h"
#include "platform/byte_order.h"
#include "tests/support/bitmaps.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace pictavo {
namespace {

using test::kBlue;
using test::kGreen;
using test::kRed;

constexpr TColor kOffPalette = RGB(200, 100, 50);

// 5 x 3, an odd width so that the rows are padded: green is the transparent colour.
TBitmap KeyedPicture() {
    TBitmap bitmap = test::PaintedBitmap(5, 3, [](int x, int y) {
        if ((x == 0 && y == 0) || (x == 4 && y == 2)) return kGreen;
        if (x == 2 && y == 1) return kOffPalette;
        return (x + y) % 2 ? kRed : kBlue;
    });
    bitmap.SetTransparentMode(tmFixed);
    bitmap.SetTransparentColor(kGreen);
    bitmap.SetTransparent(true);
    return bitmap;
}

const std::uint8_t* PixelAt(const TRgbaImage& image, int x, int y) {
    return image.Pixels.data() + 4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x));
}

struct KeyedCase {
    std::uint8_t format;
    int bits;
};

class EntryReaderKeyed : public ::testing::TestWithParam<KeyedCase> {};

// The colours are the format's (the palette's nearest entry), the masked pixels transparent.
TEST_P(EntryReaderKeyed, GivesThePaletteColoursAndTheMask) {
    const KeyedCase& c = GetParam();
    const TBitmap picture = KeyedPicture();
    TIconEntry entry;
    ASSERT_EQ(MakeIconEntry(BitmapToIcon(picture), c.format, entry), 0);
    const TDecodedEntry decoded = DecodeIconEntry(entry.Data);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error;
    EXPECT_FALSE(decoded.Png);
    EXPECT_EQ(decoded.BitCount, c.bits);
    ASSERT_EQ(decoded.Image.Width, 5);
    ASSERT_EQ(decoded.Image.Height, 3);
    const TColorTable* table = ColorTableOfFormat(c.format);
    std::optional<TNearestColor> nearest;
    if (table) nearest.emplace(*table);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* p = PixelAt(decoded.Image, x, y);
            const TColor color = picture.Pixel(x, y);
            if (color == kGreen) {
                EXPECT_EQ(p[3], 0) << x << "," << y;
                continue;
            }
            const TColor expected = nearest ? (*table)[std::size_t(nearest->IndexOf(color))] : color;
            EXPECT_EQ(RGB(p[0], p[1], p[2]), expected) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    // The off-palette colour is changed by the palettes and kept by 24 bits.
    const std::uint8_t* off = PixelAt(decoded.Image, 2, 1);
    EXPECT_EQ(RGB(off[0], off[1], off[2]) == kOffPalette, c.bits == 24);
}

INSTANTIATE_TEST_SUITE_P(Formats, EntryReaderKeyed,
                         ::testing::Values(KeyedCase{cf16Colors, 4}, KeyedCase{cf256Colors, 8},
                                           KeyedCase{cf24Bit, 24}));

class EntryReaderStraight : public ::testing::TestWithParam<bool> {};

// 32-bit entries, BMP and PNG, give back exactly the straight pixels, colours under alpha 0 too.
TEST_P(EntryReaderStraight, GivesThePixelsBack) {
    const bool png = GetParam();
    const TRgbaImage picture = test::StraightPicture(7, 4);
    TIconEntry entry;
    ASSERT_EQ(MakeStraightIconEntry(picture, png, entry), 0);
    const TDecodedEntry decoded = DecodeIconEntry(entry.Data);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error;
    EXPECT_EQ(decoded.Png, png);
    EXPECT_EQ(decoded.BitCount, 32);
    EXPECT_EQ(decoded.Image.Width, 7);
    EXPECT_EQ(decoded.Image.Height, 4);
    EXPECT_EQ(decoded.Image.Pixels, picture.Pixels);
}

INSTANTIATE_TEST_SUITE_P(BmpAndPng, EntryReaderStraight, ::testing::Bool());

// A 32-bit entry whose fourth bytes are all 0 is one of the older kind: its mask decides.
TEST(EntryReader, ThirtyTwoBitsWithoutAlphaTakeTheMask) {
    TRgbaImage opaque = test::StraightPicture(3, 2);
    for (std::size_t i = 3; i < opaque.Pixels.size(); i += 4) opaque.Pixels[i] = 255;
    TIconEntry entry;
    ASSERT_EQ(MakeStraightIconEntry(opaque, false, entry), 0);
    const std::size_t colorRows = 4 * 3 * 2;
    for (std::size_t i = BitmapInfoHeaderBytes + 3; i < BitmapInfoHeaderBytes + colorRows; i += 4) entry.Data[i] = 0;
    // The mask's bottom-up first row is the picture's last: mark its pixel (1, 1).
    entry.Data[BitmapInfoHeaderBytes + colorRows] = 0x40;
    const TDecodedEntry decoded = DecodeIconEntry(entry.Data);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(decoded.Image, x, y)[3], x == 1 && y == 1 ? 0 : 255);
}

std::vector<std::uint8_t> EightBitEntry() {
    TIconEntry entry;
    EXPECT_EQ(MakeIconEntry(BitmapToIcon(KeyedPicture()), cf256Colors, entry), 0);
    return entry.Data;
}

// Every cut of a valid entry is refused before its end is read; a PNG entry may lose its
// closing IEND chunk (12 bytes), after which every pixel is there.
TEST(EntryReader, EveryShorterEntryIsRefused) {
    TIconEntry png;
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(5, 3), true, png), 0);
    const struct {
        std::vector<std::uint8_t> data;
        std::size_t optionalTail;
    } cases[] = {{EightBitEntry(), 0}, {png.Data, 12}};
    for (const auto& c : cases)
        for (std::size_t length = 0; length < c.data.size() - c.optionalTail; ++length) {
            const std::vector<std::uint8_t> cut(c.data.begin(), c.data.begin() + std::ptrdiff_t(length));
            EXPECT_FALSE(DecodeIconEntry(cut).Ok()) << length << " of " << c.data.size();
        }
}

struct BadHeaderCase {
    const char* name;
    std::size_t offset;  // of a little-endian field in the BMP entry
    int bytes;           // 2 or 4
    std::uint32_t value;
    const char* error;
};

class EntryReaderBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(EntryReaderBadHeader, IsRefusedWithItsReason) {
    const BadHeaderCase& c = GetParam();
    std::vector<std::uint8_t> data = EightBitEntry();
    if (c.bytes == 2) PutLE16(data.data() + c.offset, std::uint16_t(c.value));
    else PutLE32(data.data() + c.offset, c.value);
    const TDecodedEntry decoded = DecodeIconEntry(data);
    EXPECT_EQ(decoded.Error, c.error);
    EXPECT_TRUE(decoded.Image.Pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EntryReaderBadHeader,
    ::testing::Values(
        BadHeaderCase{"HeaderTooSmall", 0, 4, 12, "the entry's header size is wrong"},
        BadHeaderCase{"HeaderBeyondData", 0, 4, 0x7FFFFFFF, "the entry's header size is wrong"},
        BadHeaderCase{"ZeroWidth", 4, 4, 0, "the entry's width or height is wrong"},
        BadHeaderCase{"NegativeHeight", 8, 4, 0xFFFFFFFA, "the entry's width or height is wrong"},
        BadHeaderCase{"OddHeight", 8, 4, 5, "the entry's width or height is wrong"},
        BadHeaderCase{"HugeSides", 4, 4, 0x7FFFFFFF, "the entry is larger than an icon entry can be"},
        BadHeaderCase{"WideBeyondData", 4, 4, 4000, "the entry's data ends before its pixels and mask"},
        BadHeaderCase{"SixteenBits", 14, 2, 16, "the entry has an unknown number of bits per pixel"},
        BadHeaderCase{"Compressed", 16, 4, 1, "the entry's pixels are compressed"},
        BadHeaderCase{"TableTooLong", 32, 4, 257, "the entry's colour table is too long"},
        // Two colours of 256 leave the other indexes without a colour; the rows then lie
        // earlier, and the blue and red pixels' indexes go beyond the table.
        BadHeaderCase{"IndexBeyondTable", 32, 4, 2, "a pixel of the entry is beyond its colour table"}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& info) { return std::string(info.param.name); });

// A PNG entry whose header announces more pixels than an entry may have is refused before
// its pixels are made.
TEST(EntryReader, PngOfTooManyPixelsIsRefused) {
    TIconEntry entry;
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(2, 2), true, entry), 0);
    // IHDR: signature (8), length (4), type (4), width and height, CRC after 13 data bytes.
    std::uint8_t* ihdr = entry.Data.data() + 12;
    const std::uint8_t sides[] = {0, 0, 0x40, 0, 0, 0, 0x40, 0};  // 16384 x 16384
    std::copy(std::begin(sides), std::end(sides), ihdr + 4);
    const uLong crc = crc32(0, ihdr, 17);
    const std::uint8_t crcBytes[] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                     std::uint8_t(crc)};
    std::copy(std::begin(crcBytes), std::end(crcBytes), ihdr + 17);
    EXPECT_EQ(DecodeIconEntry(entry.Data).Error, "the entry is larger than an icon entry can be");

    std::vector<std::uint8_t> junk(entry.Data.begin(), entry.Data.begin() + 8);
    junk.resize(64, 0xAB);
    EXPECT_EQ(DecodeIconEntry(junk).Error, "the PNG entry cannot be read");
}

// A 32-bit entry some writers store without its mask: its alpha alone, opaque when that is
// all 0; any shorter data is still refused.
TEST(IconEntryReader, ThirtyTwoBitEntryWithoutMask) {
    TIconEntry entry;
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(9, 5), false, entry), 0);
    std::vector<std::uint8_t> data = entry.Data;
    data.resize(40 + 4 * 9 * 5);
    TDecodedEntry decoded = DecodeIconEntry(data);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error;
    EXPECT_TRUE(decoded.NoMask);
    EXPECT_EQ(decoded.Image.Pixels, test::StraightPicture(9, 5).Pixels);
    for (std::size_t i = 40 + 3; i < data.size(); i += 4) data[i] = 0;
    decoded = DecodeIconEntry(data);
    ASSERT_TRUE(decoded.Ok());
    for (std::size_t i = 3; i < decoded.Image.Pixels.size(); i += 4) EXPECT_EQ(decoded.Image.Pixels[i], 255);
    data.pop_back();
    EXPECT_FALSE(DecodeIconEntry(data).Ok());
    EXPECT_FALSE(DecodeIconEntry(entry.Data).NoMask);
}

}  // namespace
}  // namespace pictavo
