/*
 * Tests the writers of .ico and .cur files, both byte by byte and through Qt's image reader. A
 * typical test builds a TIcon from a painted bitmap, saves it into its scratch folder, then
 * compares the returned byte count, the raw file and the picture Qt decodes. The lower-level calls
 * are driven too: WriteIconFile with DIB blocks, and MakeIconEntry followed by WriteIconEntries or
 * WriteCursorEntries. The later tests make the save fail and check the result code together with
 * what is left on disk.
 */
#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"
#include "icons/icon_results.h"
#include "tests/icons/double_mask.h"
#include "tests/support/bitmaps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

using test::kBlue;
using test::kGreen;
using test::kRed;

using test::Le16;
using test::Le32;

using test::DoubleMask;

// A failed read is recorded with EXPECT, so the test goes on with a null image. The conversion
// gives all formats one pixel layout, 0xAARRGGBB without premultiplied alpha, so callers can
// compare with constants such as 0xFF0000FF for opaque blue.
QImage ReadWithQt(const fs::path& path) {
    QImageReader reader(QString::fromStdString(path.string()), "ico");
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// GoogleTest builds a new fixture object for each test, so each one gets its own ScratchDir and
// never sees files of an earlier test through it.
class IconFileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // The iteration order is unspecified, so comparing the result with a fixed list works only
    // while at most one name is expected, as in the tests below. Leftover temporary files would be
    // listed too.
    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    test::ScratchDir scratch_;
    // Members are initialised in the order of their declaration, so scratch_ has to stay above
    // dir_, which reads its path.
    const fs::path dir_ = scratch_.Path();
};

// A file is 22 bytes of file header and directory entry, 40 of bitmap header, the palette, the
// colour rows and the mask rows, each row padded to 4 bytes. Side 48 with 16 colours: 22 + 40 + 64
// + 24 * 48 + 8 * 48 = 1662, where the 6 mask bytes of a row grow to 8.
TEST_F(IconFileTest, FileSizesForEverySideAndFormat) {
    struct Row {
        int side;
        // Expected file sizes for 16 colours, 256 colours and 24 bits, in this order.
        std::int32_t f1, f2, f3;
    };
    const Row rows[] = {
        {16, 318, 1406, 894},       {24, 510, 1758, 1886},      {32, 766, 2238, 3262},
        {48, 1662, 3774, 7358},     {64, 2686, 5694, 12862},    {128, 10366, 19518, 51262},
        {256, 41086, 74814, 204862},
    };
    for (const Row& r : rows) {
        const TIcon icon = BitmapToIcon(test::FilledBitmap(r.side, r.side, kBlue));
        const std::pair<std::uint8_t, std::int32_t> formats[] = {
            {cf16Colors, r.f1}, {cf256Colors, r.f2}, {cf24Bit, r.f3}};
        for (auto [format, size] : formats) {
            SCOPED_TRACE(testing::Message() << "side " << r.side << " format " << int(format));
            // One name serves all combinations, so each save after the first replaces a file,
            // sometimes a longer one: for side 16, 894 bytes follow 1406.
            const std::string path = PathOf("s.ico");
            EXPECT_EQ(SaveIconToFile(path, icon, format), size);
            EXPECT_EQ(fs::file_size(path), std::uintmax_t(size));
            const QImage image = ReadWithQt(path);
            EXPECT_EQ(image.size(), QSize(r.side, r.side));
            // DIB rows run from the bottom up, so this corner is the last pixel of the first
            // stored row.
            EXPECT_EQ(image.pixel(r.side - 1, r.side - 1), 0xFF0000FFu);
        }
    }
}

TEST_F(IconFileTest, SixteenColourIconLayout) {
    const std::string path = PathOf("a.ico");
    ASSERT_EQ(SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(32, 32, kRed)), cf16Colors), 766);
    const auto b = test::ReadFileBytes(path);
    ASSERT_EQ(b.size(), 766u);
    // Reserved 0, type 1 and one image, then the directory entry: sides 32 and 32, 16 colours,
    // reserved 0, planes 0, 4 bits, data size 0x2E8 = 744 = 766 - 22, and data offset 0x16 = 22.
    // Planes is 0 here although the bitmap header holds 1.
    const std::vector<std::uint8_t> start{0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x10, 0x00, 0x00,
                                          0x00, 0x04, 0x00, 0xE8, 0x02, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 22), start);
    // The bitmap header starts at 22, so a field's position in the file is its offset in the
    // header plus 22: biSizeImage, at 20 in the header, is found at 42.
    EXPECT_EQ(Le32(b, 22), 40u);
    EXPECT_EQ(Le32(b, 26), 32u);   // biWidth
    EXPECT_EQ(Le32(b, 30), 64u);   // biHeight: colour and mask rows
    EXPECT_EQ(Le16(b, 34), 1);     // planes
    EXPECT_EQ(Le16(b, 36), 4);     // bits
    EXPECT_EQ(Le32(b, 42), 512u);  // biSizeImage: colour rows only
    EXPECT_EQ(Le32(b, 54), 16u);   // biClrUsed
    EXPECT_EQ(Le32(b, 58), 16u);
    // Black is entry 0 of the table, stored blue, green, red, 0.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 62, b.begin() + 66), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Colour rows at 126, mask rows (all clear) at 638.
    for (std::size_t i = 638; i < 766; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST_F(IconFileTest, BigSideIsStoredAsZeroAndPaletteFollowsHeader) {
    const std::string path = PathOf("big.ico");
    ASSERT_EQ(SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(256, 256, kRed)), cf256Colors), 74814);
    const auto b = test::ReadFileBytes(path);
    // A directory byte cannot hold 256, so both sides are stored as 0.
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(b[8], 0);   // colour count of 256 colours
    EXPECT_EQ(Le16(b, 12), 8);
    EXPECT_EQ(Le32(b, 30), 512u);
    const TColorTable& p = IconPalette256();
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(b[62 + 4 * i], GetBValue(p[i]));
        EXPECT_EQ(b[62 + 4 * i + 1], GetGValue(p[i]));
        EXPECT_EQ(b[62 + 4 * i + 2], GetRValue(p[i]));
        EXPECT_EQ(b[62 + 4 * i + 3], 0);
    }
    // 1086 = 22 + 40 + 256 * 4. The value is an index into IconPalette256, so reordering that
    // table would change it.
    EXPECT_EQ(b[1086], 249);  // first colour pixel: pure red
}

TEST_F(IconFileTest, TrueColourEntryAndLargerThan256) {
    const std::string path = PathOf("t.ico");
    ASSERT_EQ(SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(32, 32, kRed)), cf24Bit), 3262);
    auto b = test::ReadFileBytes(path);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(Le16(b, 12), 24);
    // 40 for the header, 96 * 32 for the colour rows and 4 * 32 for the mask rows.
    EXPECT_EQ(Le32(b, 14), 3240u);
    EXPECT_EQ(Le32(b, 54), 0u);
    EXPECT_EQ(b[62], 0x00);  // first pixel right after the header: blue, green, red
    EXPECT_EQ(b[64], 0xFF);

    // Its own size beyond 256: the entry holds the low bytes, the header the real size.
    const std::string wide = PathOf("wide.ico");
    const std::int32_t n = SaveIconToFile(wide, BitmapToIcon(test::FilledBitmap(300, 20, kGreen)), cf24Bit);
    // 300 pixels take 900 bytes, already a multiple of 4. The 300 bits of a mask row need 38
    // bytes, padded to 40.
    EXPECT_EQ(n, 22 + 40 + 900 * 20 + 40 * 20);
    b = test::ReadFileBytes(wide);
    ASSERT_EQ(b.size(), std::size_t(n));
    // The directory shows 44 here, so a reader has to take the width from the bitmap header.
    EXPECT_EQ(b[6], 300 % 256);
    EXPECT_EQ(b[7], 20);
    EXPECT_EQ(Le32(b, 26), 300u);
    EXPECT_EQ(Le32(b, 30), 40u);
}

TEST_F(IconFileTest, MonochromeAndThirtyTwoBitFormats) {
    TBitmap b = test::FilledBitmap(32, 32, clWhite);
    // The black diagonal makes neighbours differ: (5, 5) must come back black and (5, 6) white.
    for (int i = 0; i < 32; ++i) b.SetPixel(i, i, clBlack);
    const TIcon icon = BitmapToIcon(b);

    const std::string mono = PathOf("mono.ico");
    // The header block is 40 bytes plus two palette entries of 4. A row of 32 one-bit pixels fills
    // 4 bytes, so colour and mask take 128 bytes each.
    ASSERT_EQ(SaveIconToFile(mono, icon, cfMonochrome), 22 + 48 + 128 + 128);
    auto bytes = test::ReadFileBytes(mono);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(Le16(bytes, 12), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 62, bytes.begin() + 70),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
    const QImage image = ReadWithQt(mono);
    EXPECT_EQ(image.pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(image.pixel(5, 6), 0xFFFFFFFFu);

    const std::string deep = PathOf("deep.ico");
    // There is no palette, and the mask rows are stored even though each pixel has 4 bytes.
    ASSERT_EQ(SaveIconToFile(deep, icon, cf32Bit), 22 + 40 + 4096 + 128);
    bytes = test::ReadFileBytes(deep);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(Le16(bytes, 12), 32);
    EXPECT_EQ(Le32(bytes, 14), 40u + 4096 + 128);
}

// Transparent pixels: mask bit set and colour black, in every format; Qt's reader sees
// them transparent and the rest with its colour.
TEST_F(IconFileTest, TransparentPixelsAreMaskedAndBlack) {
    // With tmAuto the bottom-left pixel (0, 11) gives the transparent colour, so the white bottom
    // row and (7, 3) become transparent. The blue pixel at (19, 0) marks one corner, which would
    // reveal mirrored rows or columns.
    TBitmap b = test::FilledBitmap(20, 12, kRed);
    for (int x = 0; x < 20; ++x) b.SetPixel(x, 11, clWhite);  // bottom row, incl. bottom-left
    b.SetPixel(7, 3, clWhite);
    b.SetPixel(19, 0, kBlue);
    b.SetTransparent(true);
    b.SetTransparentMode(tmAuto);
    const TIcon icon = BitmapToIcon(b);
    for (std::uint8_t format : {cf16Colors, cf256Colors, cf24Bit}) {
        SCOPED_TRACE(int(format));
        const std::string path = PathOf("m.ico");
        ASSERT_GT(SaveIconToFile(path, icon, format), 0);
        const auto bytes = test::ReadFileBytes(path);
        const int bits = format == cf16Colors ? 4 : format == cf256Colors ? 8 : 24;
        // The palette counts as part of the header block: 40 + 16 * 4 = 104 and 40 + 256 * 4 =
        // 1064.
        const std::size_t headerSize = format == cf16Colors ? 104 : format == cf256Colors ? 1064 : 40;
        // With 20 pixels a colour row takes 12, 20 or 60 bytes for 4, 8 or 24 bits, and a mask row
        // takes 4, padding included.
        const std::size_t colorStride = DibStride(20, bits), maskStride = DibStride(20, 1);
        const std::size_t colorAt = 22 + headerSize, maskAt = colorAt + colorStride * 12;
        // File row 0 is the bottom row: all transparent; row 8 is picture row 3.
        for (int x = 0; x < 20; ++x) {
            EXPECT_TRUE(bytes[maskAt + x / 8] & (0x80 >> (x % 8))) << x;
            // With 4 bits the division rounds down to the byte that two pixels share: x = 5 gives
            // byte 2, where odd pixels use the low half and even ones the high half.
            const std::size_t px = colorAt + std::size_t(x) * bits / 8;
            if (bits == 24) {
                EXPECT_EQ(bytes[px] | bytes[px + 1] | bytes[px + 2], 0) << x;
            } else if (bits == 8) {
                EXPECT_EQ(bytes[px], 0) << x;
            } else {
                EXPECT_EQ((x % 2 ? bytes[px] & 0x0F : bytes[px] >> 4), 0) << x;
            }
        }
        // The leftmost pixel is the highest bit, so 0x80 >> 7 is x = 7. Its red neighbour at x = 6
        // must stay clear, which rules out a mask shifted by one.
        EXPECT_TRUE(bytes[maskAt + 8 * maskStride + 0] & (0x80 >> 7));
        EXPECT_FALSE(bytes[maskAt + 8 * maskStride + 0] & (0x80 >> 6));

        // Qt's reader ignores the mask of 24-bit icons; there it sees the black colour.
        const QRgb transparentSeen = format == cf24Bit ? 0xFF000000u : 0u;
        const QImage image = ReadWithQt(path);
        ASSERT_EQ(image.size(), QSize(20, 12));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool transparent = y == 11 || (x == 7 && y == 3);
                const QRgb expected = transparent ? transparentSeen : (x == 19 && y == 0) ? 0xFF0000FFu : 0xFFFF0000u;
                EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(IconFileTest, BlackAndWhiteIconIsWrittenAsColourIcon) {
    // With no colour bitmap, the mask holds two halves stacked on each other and is twice as high
    // as the picture. The save has to make a 32 x 32 colour image of them.
    TIcon icon;
    icon.Mask = DoubleMask();
    ASSERT_TRUE(icon.Monochrome());
    const std::string path = PathOf("bw.ico");
    ASSERT_EQ(SaveIconToFile(path, icon, cf16Colors), 766);
    EXPECT_EQ(icon.Mask.Height(), 64);  // the caller's icon is unchanged
    const QImage image = ReadWithQt(path);
    ASSERT_EQ(image.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The transparent columns are tested first because the diagonal crosses them: (3, 3)
            // expects 0, while (12, 12) expects white.
            const QRgb expected = x < 8 ? 0u : x == y ? 0xFFFFFFFFu : 0xFF000000u;
            EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(IconFileTest, ReplacesExistingFileCompletely) {
    const std::string path = PathOf("r.ico");
    // The unnamed stream is closed at the end of this statement, so the long content is on disk
    // before the save. Any part of it that survived would make the file longer than 894 bytes.
    std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(16, 16, kRed)), cf24Bit), 894);
    EXPECT_EQ(fs::file_size(path), 894u);
    // The 0640 mode of the old file has to carry over to the new content, not be replaced by the
    // default mode of a newly created file.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"r.ico"});  // no temporary left
}

TEST_F(IconFileTest, SymbolicLinkKeepsPointingAtReplacedFile) {
    // The save has to follow the link. Replacing the link itself would turn link.ico into a
    // regular file and leave real.ico with its three old bytes.
    const std::string real = PathOf("real.ico"), link = PathOf("link.ico");
    std::ofstream(real) << "old";
    fs::create_symlink(real, link);
    ASSERT_EQ(SaveIconToFile(link, BitmapToIcon(test::FilledBitmap(16, 16, kRed)), cf24Bit), 894);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(real), 894u);
}

TEST_F(IconFileTest, FailuresBeforeWritingLeaveDiskAlone) {
    const TIcon icon = BitmapToIcon(test::FilledBitmap(16, 16, kRed));
    EXPECT_EQ(SaveIconToFile("a.i", icon, cf24Bit), icoNameTooShort);
    EXPECT_EQ(SaveIconToFile("äöü", icon, cf24Bit), icoNameTooShort);  // characters, not bytes
    EXPECT_EQ(SaveIconToFile(PathOf("empty.ico"), TIcon(), cf24Bit), icoNoBitmaps);

    // A 16 x 16 colour bitmap with an 8 x 8 mask is refused with the same code as an empty icon.
    TIcon mismatched = icon;
    mismatched.Mask = test::FilledBitmap(8, 8, clBlack);
    EXPECT_EQ(SaveIconToFile(PathOf("mm.ico"), mismatched, cf24Bit), icoNoBitmaps);

    // Without a colour bitmap the mask is taken as two stacked halves, and a single row cannot be
    // halved.
    TIcon flat;
    flat.Mask = test::FilledBitmap(16, 1, clBlack);
    EXPECT_EQ(SaveIconToFile(PathOf("flat.ico"), flat, cf24Bit), icoNoColorBitmap);
    EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(IconFileTest, MissingBlocksGiveMissingData) {
    std::vector<std::uint8_t> header, bits, mask(64, 0);
    // ExtractDIB fills both blocks and returns the header size. The colour block has 16 rows of 48
    // bytes, 768 in all, and a 16 x 16 mask needs 4 * 16 = 64.
    ASSERT_EQ(ExtractDIB(test::FilledBitmap(16, 16, kRed), header, bits, cf24Bit), 40u);
    const std::string path = PathOf("x.ico");
    EXPECT_EQ(WriteIconFile(path, {}, bits, mask, 40, 64), icoMissingData);
    EXPECT_EQ(WriteIconFile(path, header, {}, mask, 40, 64), icoMissingData);
    EXPECT_EQ(WriteIconFile(path, header, bits, {}, 40, 64), icoMissingData);
    // Blocks shorter than the header says.
    EXPECT_EQ(WriteIconFile(path, header, std::span(bits).first(10), mask, 40, 64), icoMissingData);
    // Asks for 65 mask bytes from a block of 64.
    EXPECT_EQ(WriteIconFile(path, header, bits, mask, 40, 65), icoMissingData);
    EXPECT_TRUE(FilesInDir().empty());
    EXPECT_EQ(WriteIconFile(path, header, bits, mask, 40, 64), 22 + 40 + 768 + 64);
    // The caller's own header is changed: 16 becomes 32, for colour and mask rows together. The
    // value also shows that the refused calls above left it alone, since one more doubling would
    // give 64.
    EXPECT_EQ(LoadBitmapInfoHeader(header.data()).biHeight, 32);  // doubled in place
}

// WriteIconFile stores as many header, colour and mask bytes as headerSize, the header and
// maskSize say, also from blocks that hold more.
TEST_F(IconFileTest, LongerBlocksAreCutToTheirSizes) {
    std::vector<std::uint8_t> header, bits;
    ASSERT_EQ(ExtractDIB(test::FilledBitmap(16, 16, kRed), header, bits, cf24Bit), 40u);
    const std::vector<std::uint8_t> mask(64, 0x0F);
    std::vector<std::uint8_t> exactHeader = header;  // each write doubles its height in place
    ASSERT_EQ(WriteIconFile(PathOf("exact.ico"), exactHeader, bits, mask, 40, 64), 22 + 40 + 768 + 64);

    // Copied from header, not from exactHeader, whose height is already doubled. A second doubling
    // would make the two files differ.
    std::vector<std::uint8_t> longHeader = header, longBits = bits, longMask = mask;
    longHeader.resize(header.size() + 10, 0xEE);
    // If a block's own length decided how much is written, these filler bytes would end up in the
    // file.
    longBits.resize(bits.size() + 9, 0xEE);
    longMask.resize(mask.size() + 6, 0xEE);
    ASSERT_EQ(WriteIconFile(PathOf("long.ico"), longHeader, longBits, longMask, 40, 64), 22 + 40 + 768 + 64);
    EXPECT_EQ(test::ReadFileBytes(PathOf("long.ico")), test::ReadFileBytes(PathOf("exact.ico")));
}

// Several BMP entries in one file: each directory entry and each entry's data are those of
// its own one-image file, at the offset the entries before it give.
TEST_F(IconFileTest, EachOfSeveralEntriesIsAsInItsOneImageFile) {
    struct Case {
        int width, height;
        std::uint8_t format;
    };
    // Mixed sizes and formats give entries of different lengths, so an offset computed from the
    // wrong entry shows. A width of 300 also does not fit its directory byte.
    const Case cases[] = {
        {16, 16, cf16Colors}, {20, 12, cf256Colors}, {32, 32, cfMonochrome}, {300, 3, cf24Bit}, {24, 24, cf32Bit},
    };
    std::vector<TIconEntry> entries;
    std::vector<test::FileBytes> oneImageFiles;
    for (const Case& c : cases) {
        // In column 0 the product is 0 and x is even, so the bottom-left pixel is white in all
        // cases.
        TBitmap b = test::PaintedBitmap(c.width, c.height,
                                        [](int x, int y) { return (x * y) % 5 ? kRed : x % 2 ? kBlue : clWhite; });
        b.SetTransparent(true);
        const TIcon icon = BitmapToIcon(b);
        const std::string one = PathOf("one.ico");
        ASSERT_GT(SaveIconToFile(one, icon, c.format), 0);
        oneImageFiles.push_back(test::ReadFileBytes(one));
        // emplace_back returns a reference to the new element, so the entry is filled in place. A
        // result of 0 means success.
        ASSERT_EQ(MakeIconEntry(icon, c.format, entries.emplace_back()), 0);
    }

    const std::string path = PathOf("many.ico");
    const std::int32_t written = WriteIconEntries(path, entries);
    const auto b = test::ReadFileBytes(path);
    ASSERT_EQ(b.size(), std::size_t(written));
    EXPECT_EQ(Le16(b, 0), 0);
    EXPECT_EQ(Le16(b, 2), 1);
    EXPECT_EQ(Le16(b, 4), std::size(cases));
    // The data starts after the whole directory, at 6 + 16 * 5 = 86. The first one-image file has
    // 318 bytes, so its 296 data bytes put the second entry at 382.
    std::size_t offset = 6 + 16 * std::size(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const test::FileBytes& one = oneImageFiles[i];
        const std::size_t at = 6 + 16 * i;
        // Sides, colour count, reserved byte, planes, bit count and size.
        EXPECT_TRUE(std::equal(one.begin() + 6, one.begin() + 18, b.begin() + std::ptrdiff_t(at)));
        // The offset is left out of the comparison above because in a one-image file it is 22,
        // whatever the picture.
        EXPECT_EQ(Le32(b, at + 12), offset);
        // Keeps the comparison below from reading past the end of b if the file is too short.
        ASSERT_LE(offset + one.size() - 22, b.size());
        EXPECT_TRUE(std::equal(one.begin() + 22, one.end(), b.begin() + std::ptrdiff_t(offset)));
        offset += one.size() - 22;
    }
    // The entries fill the file to its end, with no gap between them and nothing after the last.
    EXPECT_EQ(offset, b.size());
}

// A cursor is the icon file of the same entries with type 2 and each entry's hot spot in
// place of its planes and bit count; Qt reads it as a cursor.
TEST_F(IconFileTest, CursorHoldsTypeTwoAndEachEntrysHotSpot) {
    // The three entries differ in kind: 24-bit colour, a palette, and straight RGBA stored as PNG.
    std::vector<TIconEntry> entries(3);
    ASSERT_EQ(MakeIconEntry(BitmapToIcon(test::FilledBitmap(16, 16, kRed)), cf24Bit, entries[0]), 0);
    ASSERT_EQ(MakeIconEntry(BitmapToIcon(test::FilledBitmap(32, 32, kGreen)), cf256Colors, entries[1]), 0);
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(256, 256), true, entries[2]), 0);
    // X and Y differ in each hot spot, so swapped fields would be noticed. 255 and 200 also need
    // all 8 bits of their low byte.
    const THotSpot hotSpots[] = {{3, 15}, {31, 0}, {255, 200}};
    const std::string icon = PathOf("same.ico"), cursor = PathOf("arrow.cur");
    ASSERT_GT(WriteIconEntries(icon, entries), 0);
    ASSERT_EQ(WriteCursorEntries(cursor, entries, hotSpots), std::int32_t(fs::file_size(icon)));
    const test::FileBytes i = test::ReadFileBytes(icon), c = test::ReadFileBytes(cursor);
    ASSERT_EQ(c.size(), i.size());
    EXPECT_EQ(Le16(c, 2), 2);
    for (std::size_t e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        const std::size_t at = 6 + 16 * e;
        EXPECT_EQ(Le16(c, at + 4), hotSpots[e].X);
        EXPECT_EQ(Le16(c, at + 6), hotSpots[e].Y);
        // The 4 bytes before the hot spot (sides, colour count, reserved) and the 8 after it (size
        // and offset) are those of the icon file.
        EXPECT_TRUE(std::equal(c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + 4), i.begin() + std::ptrdiff_t(at)));
        EXPECT_TRUE(std::equal(c.begin() + std::ptrdiff_t(at + 8), c.begin() + std::ptrdiff_t(at + 16), i.begin() + std::ptrdiff_t(at + 8)));
    }
    EXPECT_TRUE(std::equal(c.begin() + 6 + 16 * 3, c.end(), i.begin() + 6 + 16 * 3));

    QImageReader reader(QString::fromStdString(cursor), "cur");
    const QImage first = reader.read();
    ASSERT_FALSE(first.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(first.size(), QSize(16, 16));
    EXPECT_EQ(first.pixel(4, 4), qRgb(255, 0, 0));
    EXPECT_EQ(reader.imageCount(), 3);

    // Two hot spots for three entries are refused before a file is created.
    EXPECT_EQ(WriteCursorEntries(PathOf("short.cur"), entries, std::span(hotSpots, 2)), icoMissingData);
    EXPECT_FALSE(fs::exists(PathOf("short.cur")));
}

TEST_F(IconFileTest, UncreatableFileGivesCreateFailed) {
    const TIcon icon = BitmapToIcon(test::FilledBitmap(16, 16, kRed));
    EXPECT_EQ(SaveIconToFile(PathOf("no/such/folder/x.ico"), icon, cf24Bit), icoCreateFailed);
    // A folder that already has the target's name must be neither replaced nor removed.
    fs::create_directory(dir_ / "folder.ico");
    EXPECT_EQ(SaveIconToFile(PathOf("folder.ico"), icon, cf24Bit), icoCreateFailed);
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.ico"));
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"folder.ico"});
}

TEST_F(IconFileTest, ReadOnlyFolderGivesCreateFailedAndKeepsOldFile) {
    const std::string path = PathOf("old.ico");
    std::ofstream(path) << "old contents";
    // No new file can be created in the folder now, although old.ico itself keeps its mode. A save
    // that fell back to overwriting it in place would lose the old contents.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    // Root can create files here regardless, and then the failure expected below would not happen.
    if (FILE* probe = std::fopen(PathOf("probe").c_str(), "w")) {
        std::fclose(probe);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_EQ(SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(16, 16, kRed)), cf24Bit), icoCreateFailed);
    EXPECT_EQ(fs::file_size(path), 12u);
}

TEST_F(IconFileTest, WriteProtectedFileIsKept) {
    const std::string path = PathOf("locked.ico");
    std::ofstream(path) << "locked";
    ::chmod(path.c_str(), 0444);
    if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file permissions";
    // The folder is still writable, so moving a new file over the old one would be possible. The
    // save has to respect the mode of the file itself.
    EXPECT_EQ(SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(16, 16, kRed)), cf24Bit), icoCreateFailed);
    EXPECT_EQ(fs::file_size(path), 6u);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"locked.ico"});
}

TEST_F(IconFileTest, WriteToFullDeviceFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The device can be opened, but each write to it fails with ENOSPC. It has to be written
    // directly, since putting a new file in its place would destroy the device node.
    EXPECT_EQ(SaveIconToFile("/dev/full", BitmapToIcon(test::FilledBitmap(16, 16, kRed)), cf24Bit), icoWriteFailed);
    // errno still has to hold the cause of the failed write when the save returns, after any
    // clean-up.
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

using test::FileSizeLimit;

TEST_F(IconFileTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    const std::string path = PathOf("keep.ico");
    std::ofstream(path) << "the old icon";
    std::int32_t result;
    {
        // The icon needs 3262 bytes, so the write breaks off partway. The inner block ends the
        // limit before the checks run, as they may write output of their own.
        FileSizeLimit limit(500);
        result = SaveIconToFile(path, BitmapToIcon(test::FilledBitmap(32, 32, kRed)), cf24Bit);
    }
    EXPECT_EQ(result, icoWriteFailed);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"keep.ico"});
    const auto bytes = test::ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the old icon");

    // The same failure without an old file leaves nothing.
    const std::string fresh = PathOf("fresh.ico");
    {
        FileSizeLimit limit(500);
        result = SaveIconToFile(fresh, BitmapToIcon(test::FilledBitmap(32, 32, kRed)), cf24Bit);
    }
    EXPECT_EQ(result, icoWriteFailed);
    EXPECT_FALSE(fs::exists(fresh));
    // Just keep.ico from the first half is left.
    EXPECT_EQ(FilesInDir().size(), 1u);
}

}  // namespace
}  // namespace pictavo
