/*
 * Pins down how TBitmap and TNearestColor behave: sizes and formats, pixels shared between copies,
 * palettes and remapping, transparency and masks, rows in and out, and stretched drawing. Tests
 * build small bitmaps with MakeBitmap or Gradient, change them and check the result by colour, or
 * by raw scan-line bytes where packing and padding matter. BruteNearest is the slow reference for
 * palette remapping and for the nearest-colour search. RowIndex and SetRowIndex reach palette
 * indices directly, without going through colours. Random data comes from generators with fixed
 * seeds, so a failure repeats.
 */
#include "platform/exception.h"
#include "raster/bitmap.h"
#include "tests/support/bitmaps.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

using namespace pictavo;

namespace {

// The format is set while the bitmap is still empty, so its white pixels are made in that format
// at once and no conversion takes part.
TBitmap MakeBitmap(int w, int h, TPixelFormat format = pf24bit) {
    TBitmap bmp;
    bmp.SetPixelFormat(format);
    bmp.SetSize(w, h);
    return bmp;
}

// Fills a 24-bit bitmap with distinct colours, so every pixel can be told apart.
TBitmap Gradient(int w, int h) {
    // Both factors are odd, so the products stay distinct modulo 256 and up to 256 columns and
    // rows can be told apart. Pixel (1, 1) is RGB(7, 11, 0x40).
    return test::PaintedBitmap(w, h, [](int x, int y) { return RGB(std::uint8_t(x * 7), std::uint8_t(y * 11), 0x40); });
}

// Scans the whole table by squared distance over the three channels. The strict comparison keeps
// the first of equally near entries, so ties go to the lowest index; an empty table gives -1.
int BruteNearest(const TColorTable& table, TColor c) {
    int best = -1;
    // Above any real distance, which is at most 3 * 255 * 255 = 195075, so the first entry is
    // always taken.
    long bestD = 1L << 40;
    for (std::size_t i = 0; i < table.size(); ++i) {
        long dr = long(GetRValue(table[i])) - GetRValue(c), dg = long(GetGValue(table[i])) - GetGValue(c),
             db = long(GetBValue(table[i])) - GetBValue(c);
        long d = dr * dr + dg * dg + db * db;
        if (d < bestD) { bestD = d; best = int(i); }
    }
    return best;
}

// Index x of a packed row of bpp (1, 4 or 8) bits per pixel, most significant bits first.
unsigned RowIndex(const std::uint8_t* row, int bpp, std::size_t x) {
    const std::size_t bit = x * std::size_t(bpp);
    // With bpp 4 and x 3, bit is 12: byte 1, shift 8 - 4 - 4 = 0, the low nibble. No index
    // straddles two bytes, because bpp divides 8.
    return (row[bit / 8] >> (8 - bpp - int(bit % 8))) & ((1u << bpp) - 1);
}
// The inverse of RowIndex: it clears the pixel's bits and then puts index in, so the other pixels
// in the byte stay. index must fit in bpp bits, or it would spill into the pixel on its left.
void SetRowIndex(std::uint8_t* row, int bpp, std::size_t x, unsigned index) {
    const std::size_t bit = x * std::size_t(bpp);
    const int shift = 8 - bpp - int(bit % 8);
    row[bit / 8] = std::uint8_t((row[bit / 8] & ~(((1u << bpp) - 1) << shift)) | (index << shift));
}

}  // namespace

TEST(BitmapBasics, NewBitmapIsEmpty24BitWithAutoTransparency) {
    TBitmap bmp;
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 0);
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_FALSE(bmp.Transparent());
    EXPECT_EQ(bmp.TransparentMode(), tmAuto);
    EXPECT_FALSE(bmp.HasAlpha());
    EXPECT_TRUE(bmp.Palette().empty());
    // Reading a pixel or a row that does not exist is defined: clNone and a null pointer, not an
    // exception.
    EXPECT_EQ(bmp.Pixel(0, 0), clNone);
    EXPECT_EQ(bmp.ScanLine(0), nullptr);
}

TEST(BitmapBasics, WidthThenHeightGivesWhiteSquareAt24Bits) {
    TBitmap bmp;
    // The width has to be remembered while there are no pixels yet; the height then completes the
    // size.
    bmp.SetWidth(5);
    EXPECT_TRUE(bmp.Empty());
    bmp.SetHeight(5);
    ASSERT_EQ(bmp.Width(), 5);
    ASSERT_EQ(bmp.Height(), 5);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    // 5 pixels take 15 bytes, padded to the next multiple of four.
    EXPECT_EQ(bmp.RowBytes(), 16u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(bmp.Pixel(x, y), clWhite);
}

TEST(BitmapBasics, AbsurdSizeIsRefused) {
    TBitmap bmp;
    // 65536 x 8192 is 2^29 pixels, 1.5 GB at 24 bits. The refusal must come before anything is
    // changed, since the bitmap has to be empty afterwards.
    EXPECT_THROW(bmp.SetSize(1 << 16, 1 << 13), Exception);
    EXPECT_TRUE(bmp.Empty());
}

TEST(BitmapBasics, FormatsThatAreNotStoredMapToStoredOnes) {
    // set is the format asked for, stored the one the bitmap reports afterwards, and bits the
    // depth expected for both.
    struct Case { TPixelFormat set, stored; int bits; };
    const Case cases[] = {
        {pfDevice, pf24bit, 24}, {pf1bit, pf1bit, 1}, {pf4bit, pf4bit, 4}, {pf8bit, pf8bit, 8},
        {pf15bit, pf16bit, 16}, {pf16bit, pf16bit, 16}, {pf24bit, pf24bit, 24}, {pf32bit, pf32bit, 32},
        {pfCustom, pf24bit, 24},
    };
    for (const Case& c : cases) {
        // Starts at pf32bit, so a SetPixelFormat that did nothing would show in every case but
        // that one.
        TBitmap bmp = MakeBitmap(3, 2, pf32bit);
        bmp.SetPixelFormat(c.set);
        EXPECT_EQ(bmp.PixelFormat(), c.stored) << c.set;
        EXPECT_EQ(BitsPerPixelOf(c.set), c.bits) << c.set;
        EXPECT_EQ(bmp.RowBytes(), DibRowBytes(3, c.bits));
    }
}

// Rows are rounded up to whole 32-bit words: 33 pixels at 1 bit need two words, 8 bytes, and 9
// pixels at 4 bits are 36 bits, also two words.
TEST(BitmapBasics, DibRowBytesPadsToFourBytes) {
    EXPECT_EQ(DibRowBytes(1, 1), 4u);
    EXPECT_EQ(DibRowBytes(32, 1), 4u);
    EXPECT_EQ(DibRowBytes(33, 1), 8u);
    EXPECT_EQ(DibRowBytes(9, 4), 8u);
    EXPECT_EQ(DibRowBytes(16, 24), 48u);
    EXPECT_EQ(DibRowBytes(24, 24), 72u);
    EXPECT_EQ(DibRowBytes(3, 16), 8u);
    EXPECT_EQ(DibRowBytes(0, 24), 0u);
}

// Resizing keeps the top-left pixels and makes new pixels white, in every format.
TEST(BitmapBasics, ResizeKeepsTopLeftAndFillsWhite) {
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        TBitmap bmp = MakeBitmap(3, 2, f);
        bmp.SetPixel(2, 1, clBlack);
        bmp.SetPixel(0, 0, clBlack);
        // Growing from 3 to 9 pixels enters a second byte at 1 bit and lengthens the row from 4 to
        // 8 bytes at 4 bits, so the old rows cannot simply stay where they were.
        bmp.SetSize(9, 5);
        ASSERT_EQ(bmp.Width(), 9);
        EXPECT_EQ(bmp.Pixel(2, 1), clBlack) << f;
        EXPECT_EQ(bmp.Pixel(0, 0), clBlack) << f;
        EXPECT_EQ(bmp.Pixel(1, 0), clWhite) << f;
        EXPECT_EQ(bmp.Pixel(8, 4), clWhite) << f;
        bmp.SetSize(1, 1);
        EXPECT_EQ(bmp.Pixel(0, 0), clBlack) << f;
    }
    // The bits after the last pixel of a row stay 0.
    TBitmap mono = MakeBitmap(3, 1, pf1bit);
    // Three white pixels are index 1 in the top three bits: 1110 0000.
    EXPECT_EQ(mono.ScanLine(0)[0], 0xE0);
}

TEST(BitmapAssign, SharesUntilOneSideChanges) {
    TBitmap a = Gradient(4, 3);
    a.SetTransparent(true);
    a.SetTransparentColor(RGB(1, 2, 3));
    TBitmap b;
    b.Assign(a);
    // Both rows are read through const references, because the writable ScanLine separates shared
    // pixels and would make the pointers differ.
    EXPECT_EQ(static_cast<const TBitmap&>(a).ScanLine(0), static_cast<const TBitmap&>(b).ScanLine(0));
    EXPECT_TRUE(b.Transparent());
    // SetTransparentColor has already switched the mode of a from tmAuto to tmFixed, and Assign
    // carries the mode over with the colour.
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_EQ(b.TransparentColor(), RGB(1, 2, 3));

    // Whichever side is changed gets pixels of its own: first b through SetPixel, then a through
    // SetSize, and the other side must not notice.
    b.SetPixel(0, 0, RGB(9, 9, 9));
    EXPECT_EQ(b.Pixel(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(a.Pixel(0, 0), RGB(0, 0, 0x40));
    a.SetSize(1, 1);
    EXPECT_EQ(b.Width(), 4);
}

TEST(BitmapAssign, WritableScanLineDetaches) {
    TBitmap a = Gradient(2, 2);
    TBitmap b(a);
    // The writable ScanLine has to separate b from a before it hands out the pointer. Byte 0 is
    // the blue of pixel (0, 1), so 0x40 becomes 0x55 in b alone.
    b.ScanLine(1)[0] = 0x55;
    EXPECT_NE(a.Pixel(0, 1), b.Pixel(0, 1));
    TBitmap c = a;
    // FreeImage separates c although no pixel changes: the row pointers differ while the colours
    // stay equal.
    c.FreeImage();
    EXPECT_NE(static_cast<const TBitmap&>(a).ScanLine(0), static_cast<const TBitmap&>(c).ScanLine(0));
    EXPECT_EQ(a.Pixel(1, 1), c.Pixel(1, 1));
}

TEST(BitmapAssign, CarriesFormatPaletteAndAlphaMark) {
    TBitmap a = MakeBitmap(2, 2, pf32bit);
    a.SetHasAlpha(true);
    TBitmap b;
    b.Assign(a);
    EXPECT_TRUE(b.HasAlpha());
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    TBitmap p = MakeBitmap(2, 2, pf4bit);
    // A palette shorter than the 16 entries the depth allows keeps its length, and travels with
    // the assignment and then with the move.
    p.SetPalette({RGB(10, 0, 0), RGB(0, 10, 0)});
    b = p;
    EXPECT_EQ(b.Palette(), p.Palette());
    TBitmap moved(std::move(b));
    EXPECT_EQ(moved.Palette().size(), 2u);
    EXPECT_TRUE(b.Empty());  // NOLINT: a moved-from bitmap is a valid empty one
}

TEST(BitmapFormat, PaletteTo24BitKeepsEveryColour) {
    TBitmap bmp = MakeBitmap(16, 1, pf4bit);
    TColorTable pal;
    // The sixteen colours are all different, so each SetPixel below finds its exact entry and
    // pixel x gets index x.
    for (int i = 0; i < 16; ++i) pal.push_back(RGB(std::uint8_t(i * 13), std::uint8_t(255 - i), std::uint8_t(i * 3)));
    bmp.SetPalette(pal);
    for (int x = 0; x < 16; ++x) bmp.SetPixel(x, 0, pal[std::size_t(x)]);
    // At 8 bits the sixteen entries still fit and the palette can stay; at 24 and 32 bits each
    // index has to be replaced by its colour.
    for (TPixelFormat f : {pf8bit, pf24bit, pf32bit}) {
        TBitmap c = bmp;
        c.SetPixelFormat(f);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(c.Pixel(x, 0), pal[std::size_t(x)]) << f;
    }
}

TEST(BitmapFormat, IntoPaletteFormatsUsesStandardTablesAndNearestEntry) {
    TBitmap bmp = MakeBitmap(4, 1);
    bmp.SetPixel(0, 0, RGB(0xFF, 0, 0));
    bmp.SetPixel(1, 0, RGB(0x30, 0x30, 0x30));
    bmp.SetPixel(2, 0, RGB(0xC0, 0xC0, 0xC0));
    bmp.SetPixel(3, 0, RGB(0x90, 0x10, 0x00));

    TBitmap b1 = bmp;
    b1.SetPixelFormat(pf1bit);
    EXPECT_EQ(b1.Palette(), MonoColorTable());
    EXPECT_TRUE(b1.Monochrome());
    // 0x30 is 48 from black and 207 from white in each channel; 0xC0 in the next pixel is 192 from
    // black and 63 from white.
    EXPECT_EQ(b1.Pixel(1, 0), clBlack);
    EXPECT_EQ(b1.Pixel(2, 0), clWhite);

    TBitmap b4 = bmp;
    b4.SetPixelFormat(pf4bit);
    EXPECT_EQ(b4.Palette(), StandardColorTable16());
    EXPECT_EQ(b4.Pixel(0, 0), RGB(0xFF, 0, 0));
    EXPECT_EQ(b4.Pixel(2, 0), RGB(0xC0, 0xC0, 0xC0));
    // RGB(0x80, 0, 0) is 16 away in red and in green, a squared distance of 512; the bright red
    // entry is 111 away in red alone.
    EXPECT_EQ(b4.Pixel(3, 0), RGB(0x80, 0, 0));

    TBitmap b8 = bmp;
    b8.SetPixelFormat(pf8bit);
    EXPECT_EQ(b8.Palette().size(), 256u);
    EXPECT_EQ(b8.Pixel(0, 0), RGB(0xFF, 0, 0));
    // The larger table has a closer red: 0x99 is 9 from 0x90, which with the 16 in green makes 81
    // + 256 = 337, below the 512 reached at 4 bits.
    EXPECT_EQ(b8.Pixel(3, 0), RGB(0x99, 0, 0));
}

// Palette to palette maps each old entry once: a palette that fits the new depth stays with
// its indices, and indices beyond it (which read as black) go to black's entry; one that
// does not fit gives the standard table and each pixel its nearest entry there.
TEST(BitmapFormat, PaletteToPaletteKeepsOrMapsIndices) {
    struct Case {
        TPixelFormat from, to;
        TColorTable palette;
        std::vector<std::uint8_t> indices;   // one per pixel
        std::vector<std::uint8_t> expected;  // in the new palette
    };
    // Dark to bright reds with one yellow at index 5. Twenty entries fit neither 4 bits nor 1 bit,
    // so both cases that use this table end with a standard one.
    TColorTable twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(RGB(std::uint8_t(i * 12), 0, 0));
    twenty[5] = RGB(0xFF, 0xFF, 0);
    // In the first case indices 3 and 15 lie beyond the three entries and read as black, so they
    // become 1, black's entry. In the third, yellow becomes 11 of the standard table, index 19
    // (red 228) becomes 9, and 25 and 255 read as black, entry 0. In the last, yellow is nearer
    // white than black and index 10 (red 120) is nearer black.
    const Case cases[] = {
        {pf4bit, pf8bit, {RGB(0xFF, 0, 0), clBlack, clWhite}, {0, 1, 2, 3, 15}, {0, 1, 2, 1, 1}},
        {pf1bit, pf4bit, {clWhite, clBlack}, {0, 1, 1, 0, 1}, {0, 1, 1, 0, 1}},
        {pf8bit, pf4bit, twenty, {5, 0, 19, 25, 255}, {11, 0, 9, 0, 0}},
        {pf8bit, pf1bit, twenty, {5, 0, 19, 10, 200}, {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TBitmap bmp = MakeBitmap(int(c.indices.size()), 1, c.from);
        bmp.SetPalette(c.palette);
        // The indices are written straight into the row, since SetPixel takes a colour and cannot
        // be asked for an index beyond the palette.
        for (std::size_t x = 0; x < c.indices.size(); ++x)
            SetRowIndex(bmp.ScanLine(0), BitsPerPixelOf(c.from), x, c.indices[x]);
        bmp.SetPixelFormat(c.to);
        const int toBpp = BitsPerPixelOf(c.to);
        // A palette stays when the new depth has an index for each entry: 3 entries fit in 256,
        // while 20 exceed both 16 and 2.
        const TColorTable& expectedPalette =
            c.palette.size() <= (std::size_t(1) << toBpp) ? c.palette : (toBpp == 1 ? MonoColorTable() : StandardColorTable16());
        ASSERT_EQ(bmp.Palette(), expectedPalette) << c.from << " " << c.to;
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(RowIndex(std::as_const(bmp).ScanLine(0), toBpp, x), c.expected[x])
                << c.from << " " << c.to << " pixel " << x;
    }
}

TEST(BitmapFormat, SixteenBitIsFiveFiveFive) {
    TBitmap bmp = MakeBitmap(2, 1, pf16bit);
    bmp.SetPixel(0, 0, RGB(0xFF, 0x08, 0x00));
    const std::uint8_t* row = bmp.ScanLine(0);
    unsigned v = row[0] | (row[1] << 8);
    // Red 0xFF >> 3 is 31 at bit 10 and green 0x08 >> 3 is 1 at bit 5. The low byte comes first in
    // the row, so v is 0x7C20.
    EXPECT_EQ(v, (31u << 10) | (1u << 5));
    EXPECT_EQ(bmp.Pixel(1, 0), clWhite);
    // Reading widens the five bits again: 31 becomes 0xFF and 1 becomes 0x08, so this colour
    // survives exactly.
    EXPECT_EQ(bmp.Pixel(0, 0), RGB(0xFF, 0x08, 0x00));
}

TEST(BitmapFormat, MonochromeSwitch) {
    TBitmap bmp = Gradient(3, 3);
    bmp.SetMonochrome(true);
    EXPECT_EQ(bmp.PixelFormat(), pf1bit);
    EXPECT_TRUE(bmp.Monochrome());
    // Black and white count as monochrome in either order, but a palette with red in it does not:
    // the depth alone is not enough.
    bmp.SetPalette({clWhite, clBlack});
    EXPECT_TRUE(bmp.Monochrome());
    bmp.SetPalette({RGB(255, 0, 0), clBlack});
    EXPECT_FALSE(bmp.Monochrome());
    bmp.SetMonochrome(false);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
}

TEST(BitmapPalette, NewPaletteRemapsEveryPixelToNearestEntry) {
    TBitmap bmp = MakeBitmap(3, 1, pf8bit);
    bmp.SetPixel(0, 0, RGB(0, 0, 0));
    bmp.SetPixel(1, 0, RGB(102, 102, 102));
    bmp.SetPixel(2, 0, RGB(255, 255, 255));
    TColorTable greys;
    // Entry j is grey 16 * j. The pixel of 102 is 6 away from 96 and 10 away from 112, so it must
    // get index 6.
    for (int j = 0; j < 16; ++j) greys.push_back(RGB(std::uint8_t(16 * j), std::uint8_t(16 * j), std::uint8_t(16 * j)));
    bmp.SetPalette(greys);
    EXPECT_EQ(bmp.Palette(), greys);
    EXPECT_EQ(bmp.ScanLine(0)[0], 0);
    EXPECT_EQ(bmp.ScanLine(0)[1], 6);   // 102 is nearest 96
    EXPECT_EQ(bmp.ScanLine(0)[2], 15);  // 255 is nearest 240
}

// Few pixels are remapped one by one, more through one map of all indices, in place; both
// at every palette depth must leave each pixel at the new entry nearest its old colour, and
// reading the rows out through another table must give that table's nearest entries.
TEST(BitmapPalette, RemapGivesEachPixelItsNearestEntry) {
    const TColorTable next{RGB(250, 10, 10), RGB(10, 10, 10), RGB(128, 128, 128), RGB(240, 240, 240),
                           RGB(0, 200, 40),  RGB(20, 40, 220), RGB(200, 180, 0),  RGB(90, 30, 120)};
    const TColorTable probe{clWhite, RGB(0x80, 0x80, 0x80), clBlack, RGB(0xFF, 0, 0)};
    std::mt19937 rng(11);
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit}) {
        for (int side : {5, 20}) {  // 25 and 400 pixels
            TBitmap bmp = MakeBitmap(side, side, f);
            // Whole rows are filled, padding included, so the bits after the last pixel are not
            // zero when the remapping runs.
            for (int y = 0; y < side; ++y)
                for (std::size_t i = 0; i < bmp.RowBytes(); ++i) bmp.ScanLine(y)[i] = std::uint8_t(rng());
            // This copy shares the pixels until SetPalette changes bmp, and then still holds the
            // old indices and palette, from which the old colours are read below.
            const TBitmap before = bmp;
            bmp.SetPalette(next);
            // next has eight entries, so it is cut at one bit only, to min(8, 1 << 1) = 2; the
            // other two depths take all of it.
            const TColorTable used(next.begin(), next.begin() + std::min<std::ptrdiff_t>(8, 1 << BitsPerPixelOf(f)));
            ASSERT_EQ(bmp.Palette(), used) << f;
            const std::vector<std::uint8_t> out = bmp.GetDIBits(8, false, &probe);
            ASSERT_EQ(out.size(), DibRowBytes(side, 8) * std::size_t(side));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Two searches in turn: the old colour finds its entry in the new palette, and
                    // that entry's colour finds its own in probe. Searching probe with the old
                    // colour could give another index.
                    const TColor now = used[std::size_t(BruteNearest(used, before.Pixel(x, y)))];
                    ASSERT_EQ(bmp.Pixel(x, y), now) << f << " " << side << " " << x << "," << y;
                    // The rows of out are padded, 8 bytes for 5 pixels, so the row stride is
                    // DibRowBytes and not side.
                    ASSERT_EQ(out[std::size_t(y) * DibRowBytes(side, 8) + std::size_t(x)], BruteNearest(probe, now));
                }
        }
    }
}

TEST(BitmapPalette, LongTablesAreCutAndNonPaletteBitmapsIgnoreTables) {
    TBitmap bmp = MakeBitmap(2, 1, pf1bit);
    // One bit can name two entries, so the third is dropped.
    bmp.SetPalette({RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)});
    EXPECT_EQ(bmp.Palette().size(), 2u);
    TBitmap rgb = Gradient(2, 2);
    // A 24-bit bitmap has no indices: an empty and a filled table must both leave its palette
    // empty and its colours as they were.
    rgb.SetPalette({});
    rgb.SetPalette({clBlack});
    EXPECT_TRUE(rgb.Palette().empty());
    EXPECT_EQ(rgb.Pixel(1, 1), RGB(7, 11, 0x40));
}

TEST(NearestColor, ExactMatchAndTiesTakeLowestIndex) {
    TNearestColor n({RGB(10, 10, 10), RGB(0, 0, 0), RGB(10, 10, 10), RGB(20, 20, 20)});
    EXPECT_EQ(n.IndexOf(RGB(10, 10, 10)), 0);
    EXPECT_EQ(n.IndexOf(RGB(20, 20, 20)), 3);
    EXPECT_EQ(n.IndexOf(RGB(5, 5, 5)), 0);  // tied between 0 and 1
    // 5 away in each channel from entries 0, 2 and 3 alike, a squared distance of 75, so the
    // lowest index wins.
    EXPECT_EQ(n.IndexOf(RGB(15, 15, 15)), 0);
    // The search looks at the low 24 bits alone, so clNone is treated as the colour those bits
    // hold.
    EXPECT_EQ(n.IndexOf(clNone), n.IndexOf(clNone & 0xFFFFFF));
    TNearestColor empty({});
    EXPECT_EQ(empty.IndexOf(clWhite), -1);
}

// The pruned search must give exactly what a full scan gives, on spread-out and on
// clustered tables (where candidate lists are longest and ties are common).
TEST(NearestColor, AgreesWithFullScan) {
    std::mt19937 rng(7);
    auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<TColorTable> tables = {MonoColorTable(), StandardColorTable16()};
    TColorTable spread, cluster, coarse;
    for (int i = 0; i < 256; ++i) spread.push_back(TColor(rng() & 0xFFFFFF));
    // 200 colours within eight levels per channel lie so close together that many distances are
    // equal.
    for (int i = 0; i < 200; ++i)
        cluster.push_back(RGB(std::uint8_t(100 + rnd(8)), std::uint8_t(100 + rnd(8)), std::uint8_t(100 + rnd(8))));
    // Four levels per channel allow just 64 colours, so 64 random draws will nearly always repeat
    // some, and a repeated entry must be answered with its first index.
    for (int i = 0; i < 64; ++i) coarse.push_back(RGB(std::uint8_t(rnd(4) * 85), std::uint8_t(rnd(4) * 85), std::uint8_t(rnd(4) * 85)));
    tables.push_back(spread);
    TColorTable many;
    // More entries than an 8-bit index can name, so the search has to work with wider indices.
    for (int i = 0; i < 1000; ++i) many.push_back(TColor(rng() & 0xFFFFFF));
    tables.push_back(many);
    tables.push_back(cluster);
    tables.push_back(coarse);
    for (const TColorTable& t : tables) {
        TNearestColor n(t);
        for (int k = 0; k < 20000; ++k) {
            TColor c = TColor(rng() & 0xFFFFFF);
            ASSERT_EQ(n.IndexOf(c), BruteNearest(t, c)) << std::hex << c;
            ASSERT_EQ(n.IndexOf(c), BruteNearest(t, c));  // cached answer
        }
        // A repeated colour is found at its first index, which may be below i, so the colours are
        // compared and not the indices.
        for (std::size_t i = 0; i < t.size(); ++i) ASSERT_EQ(t[std::size_t(n.IndexOf(t[i]))], t[i]);
    }
}

TEST(BitmapTransparency, EffectiveColour) {
    TBitmap bmp = Gradient(3, 4);
    // The bottom row is y = 3, whose green is 3 * 11 = 33.
    EXPECT_EQ(bmp.EffectiveTransparentColor(), RGB(0, 33, 0x40));  // bottom-left
    bmp.SetTransparentColor(RGB(1, 2, 3));
    EXPECT_EQ(bmp.TransparentMode(), tmFixed);
    EXPECT_EQ(bmp.EffectiveTransparentColor(), RGB(1, 2, 3));
    bmp.SetTransparentMode(tmAuto);
    EXPECT_EQ(bmp.EffectiveTransparentColor(), RGB(0, 33, 0x40));
    TBitmap mono = MakeBitmap(2, 2, pf1bit);
    mono.SetPixel(0, 1, clBlack);
    // The bottom-left pixel was just made black, yet the automatic colour at one bit is white:
    // this format does not follow the corner pixel.
    EXPECT_EQ(mono.EffectiveTransparentColor(), clWhite);
    EXPECT_EQ(TBitmap().EffectiveTransparentColor(), clNone);
}

TEST(BitmapMask, BitsWhereColourMatches) {
    TBitmap bmp = MakeBitmap(10, 2, pf8bit);
    bmp.SetPixel(3, 0, clBlack);
    bmp.SetPixel(9, 1, clBlack);
    bmp.SetTransparentColor(clWhite);
    TBitmap mask = bmp.MaskHandle();
    ASSERT_EQ(mask.PixelFormat(), pf1bit);
    ASSERT_EQ(mask.Palette(), MonoColorTable());
    EXPECT_EQ(mask.Width(), 10);
    // A set bit marks a transparent pixel. Row 0 is white but for x = 3, which gives 1110 1111;
    // pixels 8 and 9 give 1100 0000, and in row 1, where x = 9 is black, 1000 0000.
    EXPECT_EQ(mask.ScanLine(0)[0], 0xEF);
    EXPECT_EQ(mask.ScanLine(0)[1], 0xC0);
    EXPECT_EQ(mask.ScanLine(1)[1], 0x80);
    EXPECT_EQ(bmp.Pixel(3, 0), clBlack);  // unchanged

    // No pixel has the colour clNone, so nothing matches and the mask stays black throughout.
    bmp.SetTransparentColor(clNone);
    TBitmap none = bmp.MaskHandle();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(none.Pixel(x, y), clBlack);

    TBitmap rgb = Gradient(3, 3);  // automatic: bottom-left colour, once
    TBitmap m = rgb.MaskHandle();
    EXPECT_EQ(m.Pixel(0, 2), clWhite);
    EXPECT_EQ(m.Pixel(1, 2), clBlack);
}

TEST(BitmapRows, GetDIBitsLayoutAndOrder) {
    TBitmap bmp = MakeBitmap(3, 2);
    bmp.SetPixel(0, 0, RGB(0xFF, 0, 0));
    bmp.SetPixel(2, 1, RGB(0, 0, 0xFF));
    bmp.SetPixel(1, 1, RGB(0x10, 0x10, 0x10));
    std::vector<std::uint8_t> top = bmp.GetDIBits(24, false);
    // Three pixels take 9 bytes, padded to 12, for two rows.
    ASSERT_EQ(top.size(), 24u);
    EXPECT_EQ(top[0], 0x00); EXPECT_EQ(top[2], 0xFF);  // blue, green, red
    EXPECT_EQ(top[9], 0);                               // padding
    std::vector<std::uint8_t> bottom = bmp.GetDIBits(24, true);
    // Pixel 2 starts at byte 2 * 3, and blue is the first of its bytes.
    EXPECT_EQ(bottom[6], 0xFF);  // bottom row first: pixel (2,1) blue
    EXPECT_EQ(std::vector<std::uint8_t>(bottom.begin() + 12, bottom.end()),
              std::vector<std::uint8_t>(top.begin(), top.begin() + 12));

    // Without a table, 4 bits falls back to the standard 16 colours, and 1 bit further down to
    // black and white.
    std::vector<std::uint8_t> four = bmp.GetDIBits(4, false);
    ASSERT_EQ(four.size(), 8u);
    EXPECT_EQ(four[0], 0x9F);  // red (9), white (15)
    EXPECT_EQ(four[4], 0xF0);  // white, black (0x10 nearest black)
    EXPECT_EQ(four[5], 0xC0);  // blue (12)

    std::vector<std::uint8_t> mono = bmp.GetDIBits(1, true);
    ASSERT_EQ(mono.size(), 8u);
    EXPECT_EQ(mono[0], 0x80);  // bottom row: white, black, black
    // Red is 255 from black in one channel and 255 from white in two, so the top row reads 0 1 1.
    EXPECT_EQ(mono[4], 0x60);  // top row: red is nearer black, then white, white

    std::vector<std::uint8_t> b32 = bmp.GetDIBits(32, false);
    ASSERT_EQ(b32.size(), 24u);
    EXPECT_EQ(b32[2], 0xFF);
    EXPECT_EQ(b32[3], 0);  // fourth byte 0 for a 24-bit bitmap

    TColorTable t{clBlack, RGB(0xFF, 0, 0), clWhite};
    std::vector<std::uint8_t> eight = bmp.GetDIBits(8, false, &t);
    ASSERT_EQ(eight.size(), 8u);
    // The top row is red, white, white, so entries 1, 2, 2. The second row starts at byte 4, which
    // makes byte 5 its dark grey pixel, nearest to black.
    EXPECT_EQ(eight[0], 1); EXPECT_EQ(eight[1], 2); EXPECT_EQ(eight[5], 0);
    EXPECT_TRUE(bmp.GetDIBits(8, false).empty());  // no table for a 24-bit bitmap
    EXPECT_TRUE(bmp.GetDIBits(2, false).empty());
}

TEST(BitmapRows, MaskReadsOutUnchangedAtOneBit) {
    TBitmap bmp = MakeBitmap(8, 1, pf1bit);
    bmp.ScanLine(0)[0] = 0xA5;
    std::vector<std::uint8_t> bits = bmp.GetDIBits(1, true);
    EXPECT_EQ(bits[0], 0xA5);
    // A bilevel bitmap with white first reads out by colour, so the bits invert.
    bmp.SetPalette({clWhite, clBlack});
    // SetPalette keeps the colours, so the stored bits turn from 0xA5 into 0x5A; read out with
    // black as 0 and white as 1 they are 0xA5 again.
    EXPECT_EQ(bmp.GetDIBits(1, true)[0], 0xA5);
    EXPECT_EQ(bmp.Pixel(0, 0), clWhite);
}

TEST(BitmapRows, OwnIndicesAndFourthByte) {
    TBitmap p = MakeBitmap(3, 1, pf8bit);
    p.ScanLine(0)[1] = 77;
    std::uint8_t row[4] = {9, 9, 9, 9};
    // A null table asks for the bitmap's own indices instead of a colour match. The buffer is four
    // bytes because the row is padded.
    ASSERT_TRUE(p.GetRow(0, 8, row, nullptr));
    EXPECT_EQ(row[1], 77);
    EXPECT_FALSE(p.GetRow(0, 4, row, nullptr));  // own indices only at the own depth
    EXPECT_FALSE(p.GetRow(1, 8, row, nullptr));
    EXPECT_EQ(p.GetDIBits(8, false)[1], 77);

    TBitmap q = MakeBitmap(1, 1, pf32bit);
    // A 32-bit bitmap passes its fourth byte on even though it has no alpha mark.
    q.ScanLine(0)[3] = 0x80;
    EXPECT_EQ(q.GetDIBits(32, false)[3], 0x80);
}

// SetRow reads every device-independent depth with its table and stores at the bitmap's
// own format.
TEST(BitmapRows, SetRowAllDepths) {
    const TColorTable table{RGB(0x11, 0x22, 0x33), RGB(0xFF, 0, 0), clWhite};
    struct Case { int bits; std::vector<std::uint8_t> row; };
    // Every row holds: table[1] (red), table[2] (white), table[0] where indices apply.
    const Case cases[] = {
        {1, {0x40}},  // 0 1 0 -> with a two-entry view
        {4, {0x12, 0x00}},
        {8, {1, 2, 0}},
        {16, {0x00, 0x7C, 0xFF, 0x7F, 0x00, 0x00}},
        {24, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0x22, 0x11}},
        {32, {0, 0, 0xFF, 9, 0xFF, 0xFF, 0xFF, 9, 0x33, 0x22, 0x11, 9}},
    };
    for (TPixelFormat f : {pf24bit, pf32bit, pf8bit}) {
        for (const Case& c : cases) {
            TBitmap bmp = MakeBitmap(3, 2, f);
            // The target holds 0x112233 at index 3, while the table has it at 0, so indices copied
            // straight through would give the wrong colour.
            if (f == pf8bit) bmp.SetPalette({clBlack, RGB(0xFF, 0, 0), clWhite, RGB(0x11, 0x22, 0x33)});
            // The rows are passed without padding: 9 bytes are enough for three 24-bit pixels.
            ASSERT_TRUE(bmp.SetRow(1, c.bits, c.row.data(), c.row.size(), table)) << c.bits;
            EXPECT_EQ(bmp.Pixel(0, 0), clWhite);
            // One bit can name just entries 0 and 1, so this row starts with table[0] and is
            // checked on its own.
            if (c.bits == 1) {
                EXPECT_EQ(bmp.Pixel(0, 1), RGB(0x11, 0x22, 0x33));
                EXPECT_EQ(bmp.Pixel(1, 1), RGB(0xFF, 0, 0));
                continue;
            }
            EXPECT_EQ(bmp.Pixel(0, 1), RGB(0xFF, 0, 0)) << c.bits << " " << f;
            EXPECT_EQ(bmp.Pixel(1, 1), clWhite) << c.bits << " " << f;
            // The 16-bit row ends in black, since 0x112233 cannot be held exactly in five bits per
            // channel.
            if (c.bits != 16) {
                EXPECT_EQ(bmp.Pixel(2, 1), RGB(0x11, 0x22, 0x33)) << c.bits << " " << f;
            }
        }
    }
}

TEST(BitmapRows, SetRowRefusesWhatItCannotSet) {
    TBitmap bmp = MakeBitmap(4, 2);
    const std::uint8_t row[16] = {};
    EXPECT_FALSE(bmp.SetRow(0, 2, row, sizeof row, {}));
    EXPECT_FALSE(bmp.SetRow(0, 48, row, sizeof row, {}));
    EXPECT_FALSE(bmp.SetRow(2, 24, row, sizeof row, {}));
    EXPECT_FALSE(bmp.SetRow(-1, 24, row, sizeof row, {}));
    // Four 24-bit pixels need 12 bytes, so 11 must be refused rather than read past.
    EXPECT_FALSE(bmp.SetRow(0, 24, row, 11, {}));  // shorter than 4 pixels
    // Still white after five refusals: a refused call writes nothing.
    EXPECT_EQ(bmp.Pixel(0, 0), clWhite);
    // Indices beyond the table read as black.
    ASSERT_TRUE(bmp.SetRow(0, 8, row + 0, 4, {}));
    EXPECT_EQ(bmp.Pixel(0, 0), clBlack);
}

TEST(BitmapStretch, NearestNeighbourUpAndDown) {
    TBitmap src = Gradient(2, 2);
    TBitmap dst = MakeBitmap(4, 4);
    // Right and bottom lie just outside the rectangle, so this covers the whole target and each
    // source pixel becomes a 2 x 2 block.
    dst.StretchDraw({0, 0, 4, 4}, src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x / 2, y / 2));

    TBitmap big = MakeBitmap(100, 60);
    // Each colour holds its own position, red for x and green for y, so a drawn pixel tells which
    // source pixel it came from.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) big.SetPixel(x, y, RGB(std::uint8_t(x), std::uint8_t(y), 0));
    TBitmap sq;
    sq.SetWidth(16);
    sq.SetHeight(16);
    sq.StretchDraw({0, 0, 16, 16}, big);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            TColor c = sq.Pixel(x, y);
            int sx = GetRValue(c), sy = GetGValue(c);
            EXPECT_EQ(c, big.Pixel(sx, sy));
            // The source column under the centre of target pixel x: (x + 0.5) * 100 / 16, kept in
            // integers. x = 0 gives 3 and x = 15 gives 3100 / 32 = 96.
            EXPECT_EQ(sx, (2 * x + 1) * 100 / 32);
            EXPECT_EQ(sy, (2 * y + 1) * 60 / 32);
        }
}

TEST(BitmapStretch, ClipsToTargetAndDrawsOntoItself) {
    TBitmap src = Gradient(4, 4);
    TBitmap dst = MakeBitmap(3, 3);
    dst.StretchDraw({-2, -2, 2, 2}, src);  // only the lower-right quarter lands
    EXPECT_EQ(dst.Pixel(0, 0), src.Pixel(2, 2));
    EXPECT_EQ(dst.Pixel(1, 1), src.Pixel(3, 3));
    EXPECT_EQ(dst.Pixel(2, 2), clWhite);
    // A rectangle wholly outside the target and one of zero width draw nothing.
    dst.StretchDraw({5, 5, 9, 9}, src);
    dst.StretchDraw({0, 0, 0, 3}, src);
    EXPECT_EQ(dst.Pixel(2, 2), clWhite);

    TBitmap self = Gradient(4, 4);
    TBitmap before = self;
    // Halving 4 to 2 takes source pixel (2 * 1 + 1) * 4 / 4 = 3 for target pixel 1, as if source
    // and target were separate bitmaps.
    self.StretchDraw({0, 0, 2, 2}, self);
    EXPECT_EQ(self.Pixel(1, 1), before.Pixel(3, 3));
    // before shared its pixels with self, so self had to separate before it was drawn on.
    EXPECT_EQ(before.Pixel(1, 1), RGB(7, 11, 0x40));
}

TEST(BitmapStretch, TransparentPixelsAreNotDrawn) {
    TBitmap src = MakeBitmap(2, 1);
    src.SetPixel(0, 0, RGB(0, 0xFF, 0));
    src.SetPixel(1, 0, RGB(0xFF, 0, 0));
    src.SetTransparent(true);
    src.SetTransparentColor(RGB(0, 0xFF, 0));
    for (TPixelFormat f : {pf24bit, pf4bit}) {
        TBitmap dst = MakeBitmap(4, 2, f);
        // Something other than white under the transparent half, to show that the target keeps
        // what it had and is not cleared.
        dst.SetPixel(0, 0, clBlack);
        dst.StretchDraw({0, 0, 4, 2}, src);
        EXPECT_EQ(dst.Pixel(0, 0), clBlack) << f;
        EXPECT_EQ(dst.Pixel(1, 1), clWhite) << f;
        EXPECT_EQ(dst.Pixel(2, 0), RGB(0xFF, 0, 0)) << f;
    }
    // With the flag off everything is drawn.
    src.SetTransparent(false);
    TBitmap dst = MakeBitmap(2, 1);
    dst.StretchDraw({0, 0, 2, 1}, src);
    EXPECT_EQ(dst.Pixel(0, 0), RGB(0, 0xFF, 0));
}

TEST(BitmapStretch, PremultipliedAlphaBlend) {
    TBitmap src = MakeBitmap(3, 1, pf32bit);
    std::uint8_t* p = src.ScanLine(0);
    // Bytes run blue, green, red, alpha. The colours are already multiplied by alpha, so no
    // channel exceeds the alpha of its pixel.
    const std::uint8_t px[12] = {0, 0, 0x80, 0x80,   // half-covered red
                                 0, 0, 0, 0,         // fully transparent
                                 0x10, 0x20, 0x30, 0xFF};
    std::copy(px, px + 12, p);
    src.SetHasAlpha(true);
    TBitmap dst = MakeBitmap(3, 1);
    dst.StretchDraw({0, 0, 3, 1}, src);
    // target = source + target * (255 - alpha) / 255
    EXPECT_EQ(dst.Pixel(0, 0), RGB(0x80 + 127, 127, 127));
    // Alpha 0 leaves the target as it is and alpha 255 in the next pixel replaces it, while pixel
    // 0 gets 255 * (255 - 128) / 255 = 127 of the white behind it.
    EXPECT_EQ(dst.Pixel(1, 0), clWhite);
    EXPECT_EQ(dst.Pixel(2, 0), RGB(0x30, 0x20, 0x10));

    // Transparent on: alpha is not used, colours are copied.
    src.SetTransparent(true);
    // No source pixel has this colour, so none is skipped, and the pixel with alpha 0 must come
    // out black.
    src.SetTransparentColor(RGB(1, 1, 1));
    TBitmap dst2 = MakeBitmap(3, 1);
    dst2.StretchDraw({0, 0, 3, 1}, src);
    EXPECT_EQ(dst2.Pixel(1, 0), clBlack);
    EXPECT_EQ(dst2.Pixel(0, 0), RGB(0x80, 0, 0));

    // No mark, no flag: a plain copy, onto a 32-bit target with the fourth byte.
    src.SetTransparent(false);
    src.SetHasAlpha(false);
    TBitmap dst3 = MakeBitmap(6, 1, pf32bit);
    dst3.StretchDraw({0, 0, 6, 1}, src);
    EXPECT_EQ(dst3.Pixel(1, 0), RGB(0x80, 0, 0));
    // Each source pixel covers two target pixels, so target pixel 1 has the fourth byte of source
    // pixel 0, and pixel 5 that of source pixel 2.
    EXPECT_EQ(dst3.ScanLine(0)[4 * 1 + 3], 0x80);
    EXPECT_EQ(dst3.Pixel(2, 0), clBlack);
    EXPECT_EQ(dst3.ScanLine(0)[4 * 5 + 3], 0xFF);
}
