/*
 * Tests how TBitmap reads and writes BMP files. Most tests describe a file in a BmpSpec, let
 * MakeBmp turn it into bytes and pass these to Load, which throws on bad input; LoadError turns
 * that exception into its message. Results are checked against pixels and stored bytes worked out
 * by hand, and against Qt as a second reader and writer. PixelsSetByRle walks an RLE stream apart
 * from the loader, so that the comparison with Qt can leave out pixels the stream does not set.
 * The BmpFile tests go through named files, including a save that fails half-way.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include <sys/resource.h>

#include "platform/exception.h"
#include "raster/bitmap.h"
#include "tests/support/bmp_files.h"

using namespace pictavo;

namespace {

using Bytes = std::vector<std::uint8_t>;

using test::BmpSpec;
using test::MakeBmp;

// Lets the Exception of a bad file through, so callers can expect it, catch it or let it fail the
// test.
TBitmap Load(const Bytes& b) {
    TBitmap bmp;
    bmp.LoadFromMemory(b.data(), b.size());
    return bmp;
}

std::string LoadError(const Bytes& b) {
    try {
        Load(b);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// The channels of kC1 and kC2 all differ, so a wrong byte order shows with them, while pure green
// would look the same with red and blue swapped.
const TColor kRed = RGB(0xFF, 0, 0), kGreen = RGB(0, 0xFF, 0), kBlue = RGB(0, 0, 0xFF);
const TColor kC1 = RGB(0x12, 0x34, 0x56), kC2 = RGB(0xAB, 0xCD, 0xEF);
const TColorTable kTable4{kRed, kGreen, kBlue, kC1, kC2};

}  // namespace

// Every depth and uncompressed encoding, with every header kind that can describe it. The
// 3 x 2 picture is: top row red, green, blue; bottom row C1, C2, red (or the nearest the
// depth can hold).
TEST(BmpLoad, EveryDepthAndHeader) {
    struct Case {
        const char* name;
        int bpp;
        std::uint32_t compression;
        // Red, green, blue and alpha, in that order; left at zero where the depth alone fixes the
        // layout.
        std::uint32_t masks[4];
        TColorTable table;
        // Top row first and without padding, whichever way round the file stores its rows.
        std::vector<Bytes> rows;
        TPixelFormat format;
        std::vector<TColor> expect;  // top row first
    };
    // In 5-6-5, 0x0020 is green 1 of 63 and widens to 4, and 0x0800 is red 1 of 31 and widens to
    // 8. The sixth green bit does not fit pf16bit, so such a file becomes pf24bit, while 5-5-5
    // stays at 16 bits. Red-first 32-bit pixels are reordered to the bitmap's own byte order.
    const std::vector<Case> cases = {
        {"1 bit", 1, 0, {}, {kC1, kC2}, {{0x40}, {0xA0}}, pf1bit, {kC1, kC2, kC1, kC2, kC1, kC2}},
        {"4 bits", 4, 0, {}, kTable4, {{0x01, 0x20}, {0x34, 0x00}}, pf4bit, {kRed, kGreen, kBlue, kC1, kC2, kRed}},
        {"8 bits", 8, 0, {}, kTable4, {{0, 1, 2}, {3, 4, 0}}, pf8bit, {kRed, kGreen, kBlue, kC1, kC2, kRed}},
        {"16 bits 5-5-5", 16, 0, {}, {}, {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7C}},
         pf16bit, {kRed, kGreen, kBlue, clWhite, clBlack, kRed}},
        {"16 bits 5-5-5 fields", 16, 3, {0x7C00, 0x03E0, 0x001F, 0}, {},
         {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7C}},
         pf16bit, {kRed, kGreen, kBlue, clWhite, clBlack, kRed}},
        {"16 bits 5-6-5", 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {},
         {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0x20, 0x00, 0xFF, 0xFF, 0x00, 0x08}},
         pf24bit, {kRed, kGreen, kBlue, RGB(0, 4, 0), clWhite, RGB(0x08, 0, 0)}},
        {"24 bits", 24, 0, {}, {}, {{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0, 0, 0xFF}},
         pf24bit, {kRed, kGreen, kBlue, kC1, kC2, kRed}},
        {"32 bits", 32, 0, {}, {}, {{0, 0, 0xFF, 1, 0, 0xFF, 0, 2, 0xFF, 0, 0, 3}, {0x56, 0x34, 0x12, 4, 0xEF, 0xCD, 0xAB, 5, 0, 0, 0xFF, 6}},
         pf32bit, {kRed, kGreen, kBlue, kC1, kC2, kRed}},
        {"32 bits standard fields", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {},
         {{0, 0, 0xFF, 1, 0, 0xFF, 0, 2, 0xFF, 0, 0, 3}, {0x56, 0x34, 0x12, 4, 0xEF, 0xCD, 0xAB, 5, 0, 0, 0xFF, 6}},
         pf32bit, {kRed, kGreen, kBlue, kC1, kC2, kRed}},
        {"32 bits red-first fields", 32, 3, {0xFF, 0xFF00, 0xFF0000, 0}, {},
         {{0xFF, 0, 0, 1, 0, 0xFF, 0, 2, 0, 0, 0xFF, 3}, {0x12, 0x34, 0x56, 4, 0xAB, 0xCD, 0xEF, 5, 0xFF, 0, 0, 6}},
         pf32bit, {kRed, kGreen, kBlue, kC1, kC2, kRed}},
    };
    for (const Case& c : cases) {
        for (int header : {12, 40, 52, 56, 108, 124}) {
            // The 12-byte header has no compression field and does not describe 16 or 32 bits, so
            // those combinations are left out.
            if (header == 12 && c.compression != 0) continue;
            if (header == 12 && (c.bpp == 16 || c.bpp == 32)) continue;
            for (bool topDown : {false, true}) {
                // A top-down file is marked by a negative height, which the 12-byte header cannot
                // hold.
                if (header == 12 && topDown) continue;
                BmpSpec s;
                s.headerSize = header;
                s.bpp = c.bpp;
                s.compression = c.compression;
                std::copy(std::begin(c.masks), std::end(c.masks), s.masks);
                s.table = c.table;
                s.rows = c.rows;
                s.topDown = topDown;
                SCOPED_TRACE(std::string(c.name) + ", header " + std::to_string(header) + (topDown ? ", top-down" : ""));
                TBitmap bmp;
                ASSERT_NO_THROW(bmp = Load(MakeBmp(s)));
                ASSERT_EQ(bmp.Width(), 3);
                ASSERT_EQ(bmp.Height(), 2);
                EXPECT_EQ(bmp.PixelFormat(), c.format);
                if (c.bpp <= 8) {
                    // The palette has the length of the file's table, not the full 16 or 256
                    // entries.
                    EXPECT_EQ(bmp.Palette(), c.table);
                }
                for (int i = 0; i < 6; ++i) EXPECT_EQ(bmp.Pixel(i % 3, i / 3), c.expect[std::size_t(i)]) << i;
                if (c.bpp == 32 && c.compression == 0) {
                    // Byte 7 is the fourth byte of pixel 1, 4 * 1 + 3, in the bottom row.
                    EXPECT_EQ(bmp.ScanLine(1)[7], 5);  // the fourth byte as stored
                }
            }
        }
    }
}

TEST(BmpLoad, AlphaBitFieldsAndShortColourTables) {
    BmpSpec s;
    s.bpp = 32;
    s.compression = 6;  // BI_ALPHABITFIELDS
    // Read low byte first, the pixel is 0x33221180: red in bits 8 to 15 is 0x11, green 0x22, blue
    // 0x33, and alpha in the lowest byte 0x80.
    s.masks[0] = 0x0000FF00; s.masks[1] = 0x00FF0000; s.masks[2] = 0xFF000000u; s.masks[3] = 0x000000FF;
    s.width = 1;
    s.height = 1;
    s.rows = {{0x80, 0x11, 0x22, 0x33}};
    TBitmap bmp = Load(MakeBmp(s));
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.Pixel(0, 0), RGB(0x11, 0x22, 0x33));
    // Alpha moves from the first byte in the file to the fourth in the bitmap. Loading it does not
    // set the alpha mark.
    EXPECT_EQ(bmp.ScanLine(0)[3], 0x80);
    EXPECT_FALSE(bmp.HasAlpha());

    // An 8-bit file whose table has two entries; an index beyond it reads as black.
    BmpSpec p;
    p.bpp = 8;
    p.table = {kC1, kC2};
    p.rows = {{0, 1, 200}, {1, 0, 1}};
    TBitmap q = Load(MakeBmp(p));
    EXPECT_EQ(q.Palette().size(), 2u);
    EXPECT_EQ(q.Pixel(1, 0), kC2);
    EXPECT_EQ(q.Pixel(2, 0), clBlack);

    // colorsUsed 0 means the whole table, cut where the pixels begin.
    p.colorsUsed = 0;
    EXPECT_EQ(Load(MakeBmp(p)).Palette().size(), 2u);
    // A huge colorsUsed is capped by the depth.
    p.colorsUsed = 0xFFFFFF00u;
    // The depth would allow 256 entries; the start of the pixels cuts that down to the two in the
    // file.
    EXPECT_EQ(Load(MakeBmp(p)).Palette().size(), 2u);
}

// RLE8: encoded run, absolute run with padding, delta, end of line, end of bitmap.
TEST(BmpLoad, Rle8Escapes) {
    BmpSpec s;
    s.width = 6;
    s.height = 3;
    s.bpp = 8;
    s.compression = 1;
    s.table = {clBlack, kRed, kGreen, kBlue, kC1};
    s.rle = {
        3, 1,           // bottom row: 1 1 1
        0, 3, 2, 3, 4, 0,  // absolute 2 3 4, padded
        0, 0,           // end of line
        0, 2, 2, 1,     // delta: x + 2, y + 1 -> top row, x 2
        2, 4,           // 4 4 at x 2, 3
        0, 1,           // end of bitmap (row 1 stays 0)
    };
    // The end of line goes to x 0 in row 1, and the delta from there to x 2 in row 2. Nothing is
    // written in the middle row, which must therefore be 0 throughout.
    TBitmap bmp = Load(MakeBmp(s));
    ASSERT_EQ(bmp.PixelFormat(), pf8bit);
    const std::uint8_t expectBottom[6] = {1, 1, 1, 2, 3, 4};
    const std::uint8_t expectMiddle[6] = {0, 0, 0, 0, 0, 0};
    const std::uint8_t expectTop[6] = {0, 0, 4, 4, 0, 0};
    // The stream counts rows from the bottom and ScanLine from the top, so the stream's first row
    // is ScanLine(2).
    EXPECT_EQ(0, std::memcmp(bmp.ScanLine(2), expectBottom, 6));
    EXPECT_EQ(0, std::memcmp(bmp.ScanLine(1), expectMiddle, 6));
    EXPECT_EQ(0, std::memcmp(bmp.ScanLine(0), expectTop, 6));
}

TEST(BmpLoad, Rle4Escapes) {
    BmpSpec s;
    s.width = 7;
    s.height = 2;
    s.bpp = 4;
    s.compression = 2;
    s.table = StandardColorTable16();
    s.rle = {
        5, 0x12,              // 1 2 1 2 1
        0, 3, 0x34, 0x50,     // absolute 3 4 5 (2 bytes, already even)
        0, 0,                 // end of line (7 pixels would overflow: 5 + 3 -> clipped)
        0, 2, 1, 0,           // delta x + 1
        3, 0xF0,              // F 0 F at x 1..3
        0, 0, 0, 1,
    };
    TBitmap bmp = Load(MakeBmp(s));
    ASSERT_EQ(bmp.PixelFormat(), pf4bit);
    // The run leaves 1 2 1 2 1, and the absolute 3 4 5 starts at x 5. With a width of 7 the 5 is
    // dropped, and the last nibble is padding.
    const std::uint8_t bottom[4] = {0x12, 0x12, 0x13, 0x40};
    // The delta leaves x 0 unset, so the nibbles are 0 F 0 F and then zeros.
    const std::uint8_t top[4] = {0x0F, 0x0F, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(bmp.ScanLine(1), bottom, 4));
    EXPECT_EQ(0, std::memcmp(bmp.ScanLine(0), top, 4));
}

TEST(BmpLoad, DamagedAndUnsupportedFilesGiveClearErrors) {
    BmpSpec good;
    good.bpp = 8;
    good.table = kTable4;
    good.rows = {{0, 1, 2}, {3, 4, 0}};
    // message is a part of the expected text, not the whole of it.
    struct Case { const char* name; Bytes file; const char* message; };
    std::vector<Case> cases;
    // Each change is made on a fresh copy of the valid file, so no case affects the next.
    auto with = [&](auto change) { BmpSpec s = good; change(s); return MakeBmp(s); };
    cases.push_back({"empty", {}, "not a Windows bitmap"});
    cases.push_back({"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "not a Windows bitmap"});
    Bytes cut = MakeBmp(good);
    // Leaves the 14 bytes of the file header and 6 of the header after it.
    cut.resize(20);
    cases.push_back({"cut header", cut, "truncated"});
    cases.push_back({"header size 20", with([](BmpSpec& s) { s.headerSize = 20; }), "header"});
    cases.push_back({"2 bits", with([](BmpSpec& s) { s.bpp = 2; }), "bits per pixel"});
    cases.push_back({"JPEG inside", with([](BmpSpec& s) { s.compression = 4; }), "JPEG"});
    cases.push_back({"compression 9", with([](BmpSpec& s) { s.compression = 9; }), "compression"});
    // Compression and depth must fit together: 1 belongs to 8 bits, and 3 in the next case to 16
    // or 32 bits.
    cases.push_back({"RLE8 at 4 bits", with([](BmpSpec& s) { s.bpp = 4; s.compression = 1; }), "damaged"});
    cases.push_back({"bit fields at 8 bits", with([](BmpSpec& s) { s.compression = 3; }), "damaged"});
    cases.push_back({"top-down RLE", with([](BmpSpec& s) { s.compression = 1; s.topDown = true; s.rle = {0, 1}; }), "damaged"});
    cases.push_back({"negative width", with([](BmpSpec& s) { s.width = -3; }), "dimensions"});
    // 2^15 x 2^14 is 2^29 pixels, refused by size before the missing pixel data matters.
    cases.push_back({"too large", with([](BmpSpec& s) { s.width = 1 << 15; s.height = 1 << 14; }), "too large"});
    cases.push_back({"pixels missing", with([](BmpSpec& s) { s.rows.pop_back(); }), "truncated"});
    cases.push_back({"pixel offset past the end", with([](BmpSpec& s) { s.offBits = 100000; }), "truncated"});
    // The stream stops after an end of line, with no end of bitmap, which counts as cut off.
    cases.push_back({"RLE without end", with([](BmpSpec& s) { s.compression = 1; s.rle = {3, 1, 0, 0}; }), "truncated"});
    cases.push_back({"RLE absolute run past the end", with([](BmpSpec& s) { s.compression = 1; s.rle = {0, 200, 1, 2}; }), "truncated"});
    // Pixels that start right behind the two headers, 14 + 40 bytes, leave no room for a table.
    cases.push_back({"no colour table", with([](BmpSpec& s) { s.offBits = 14 + 40; }), "colour table"});
    for (const Case& c : cases) {
        std::string msg = LoadError(c.file);
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.name << ": \"" << msg << "\"";
    }
}

TEST(BmpLoad, FailedLoadKeepsTheBitmap) {
    TBitmap bmp;
    bmp.SetSize(2, 2);
    // The signature is right, so loading gets past that check and fails later. The old picture may
    // be replaced only once the new one is complete.
    const Bytes junk{'B', 'M', 1, 2};
    EXPECT_THROW(bmp.LoadFromMemory(junk.data(), junk.size()), Exception);
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.Pixel(1, 1), clWhite);
}

TEST(BmpLoad, ZeroSizedFileGivesEmptyBitmap) {
    BmpSpec s;
    s.height = 0;
    TBitmap bmp = Load(MakeBmp(s));
    // A height of 0 is not an error: it loads as a bitmap without pixels.
    EXPECT_TRUE(bmp.Empty());
}

// Every prefix and many random corruptions of valid files: an error or a bitmap, never a
// read outside the bytes (run under the sanitizers in the asan preset).
TEST(BmpLoad, TruncatedAndCorruptedFilesNeverCrash) {
    std::vector<Bytes> files;
    BmpSpec p;
    p.bpp = 8;
    p.table = kTable4;
    p.rows = {{0, 1, 2}, {3, 4, 0}};
    files.push_back(MakeBmp(p));
    BmpSpec r = p;
    r.compression = 1;
    // Holds an encoded run, an absolute run, a delta and both end codes, so the cuts below fall
    // inside each kind.
    r.rle = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 2, 4, 0, 1};
    files.push_back(MakeBmp(r));
    // The same stream read at 4 bits: the absolute run of 3 now takes two bytes instead of four,
    // so the 4, 0 after it becomes a run of four pixels.
    BmpSpec r4 = r;
    r4.bpp = 4;
    r4.compression = 2;
    files.push_back(MakeBmp(r4));
    BmpSpec f;
    f.bpp = 16;
    f.compression = 3;
    f.headerSize = 124;
    f.masks[0] = 0xF800; f.masks[1] = 0x7E0; f.masks[2] = 0x1F;
    f.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    files.push_back(MakeBmp(f));

    std::mt19937 rng(11);
    for (const Bytes& file : files) {
        for (std::size_t n = 0; n < file.size(); ++n) {
            // A copy of exactly this length, so that a sanitizer notices a read even one byte past
            // the end.
            Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
            try { Load(prefix); } catch (const Exception&) {}
        }
        for (int k = 0; k < 400; ++k) {
            Bytes m = file;
            // The bound is drawn anew on each turn, and the first turn always runs, so between one
            // and four bytes are overwritten.
            for (int j = 0; j < 1 + int(rng() % 4); ++j) m[rng() % m.size()] = std::uint8_t(rng());
            try {
                TBitmap b = Load(m);
                // Reading the last pixel would reveal a bitmap whose storage does not match its
                // size.
                if (!b.Empty()) b.Pixel(b.Width() - 1, b.Height() - 1);
            } catch (const Exception&) {
            }
        }
    }
    // The uncompressed file cut inside its pixels is an error, not a partial picture.
    Bytes cut = files[0];
    // More than one padded row of four bytes, so the cut cannot fall in padding alone.
    cut.resize(cut.size() - 5);
    EXPECT_THROW(Load(cut), Exception);
}

// Our files, read back by us and by Qt: the same format, palette and pixels.
TEST(BmpSave, RoundTripAtEveryFormat) {
    TBitmap src;
    src.SetSize(13, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) src.SetPixel(x, y, RGB(std::uint8_t(x * 19), std::uint8_t(y * 50), std::uint8_t(x * y * 3)));
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        TBitmap bmp = src;
        bmp.SetPixelFormat(f);
        // Gives the fourth byte a known value, which the row comparison below then covers.
        if (f == pf32bit)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 13; ++x) bmp.ScanLine(y)[4 * x + 3] = 0xFF;
        Bytes file = bmp.SaveToMemory();
        TBitmap back = Load(file);
        EXPECT_EQ(back.PixelFormat(), f);
        // The palette is compared too, because equal indices with another palette would be other
        // colours.
        EXPECT_EQ(back.Palette(), bmp.Palette());
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(0, std::memcmp(back.ScanLine(y), bmp.ScanLine(y), bmp.RowBytes())) << f << " row " << y;

        QImage q;
        ASSERT_TRUE(q.loadFromData(reinterpret_cast<const uchar*>(file.data()), int(file.size()), "BMP")) << f;
        ASSERT_EQ(q.width(), 13);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) {
                QRgb c = q.pixel(x, y);
                TColor ours = bmp.Pixel(x, y), theirs = RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
                if (f == pf16bit) {  // readers widen 5 bits to 8 differently; the 5 bits must agree
                    // Keeps the top five bits of each channel. A value of 16 may be widened to 132
                    // or to 131, and both give 16 again.
                    ours = (ours >> 3) & 0x1F1F1F;
                    theirs = (theirs >> 3) & 0x1F1F1F;
                }
                EXPECT_EQ(theirs, ours) << f << " at " << x << "," << y;
            }
    }
    // A bitmap without pixels is refused, not written as an empty file.
    EXPECT_THROW(TBitmap().SaveToMemory(), Exception);
}

// Files written by Qt load with their pixels.
TEST(BmpLoad, FilesWrittenByQt) {
    QImage rgb(17, 9, QImage::Format_RGB32);
    // The factors keep each channel below 256: 16 * 15 = 240, 8 * 28 = 224 and (16 ^ 8) * 9 = 216.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) rgb.setPixel(x, y, qRgb(x * 15, y * 28, (x ^ y) * 9));
    QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    QImage mono = rgb.convertToFormat(QImage::Format_Mono);
    for (const QImage& img : {rgb, indexed, mono}) {
        QByteArray data;
        QBuffer buf(&data);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buf, "BMP"));
        TBitmap bmp = Load(Bytes(data.begin(), data.end()));
        ASSERT_EQ(bmp.Width(), 17);
        ASSERT_EQ(bmp.Height(), 9);
        if (img.format() == QImage::Format_Indexed8) {
            EXPECT_EQ(bmp.PixelFormat(), pf8bit);
        }
        if (img.format() == QImage::Format_Mono) {
            EXPECT_EQ(bmp.PixelFormat(), pf1bit);
        }
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 17; ++x) {
                // Taken from img and not from rgb, since going to fewer colours may have changed
                // the pixels.
                QRgb c = img.pixel(x, y);
                ASSERT_EQ(bmp.Pixel(x, y), RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))))
                    << img.format() << " at " << x << "," << y;
            }
    }
}

TEST(BmpFile, SaveAndLoadByName) {
    std::string name = testing::TempDir() + "pictavo_bmp_file_test.bmp";
    TBitmap bmp;
    bmp.SetSize(3, 3);
    bmp.SetPixel(1, 1, kC1);
    bmp.SaveToFile(name);
    TBitmap back;
    back.LoadFromFile(name);
    EXPECT_EQ(back.Pixel(1, 1), kC1);
    // Removed so that the next load must fail; its message has to name the file.
    std::remove(name.c_str());
    try {
        back.LoadFromFile(name);
        // Reached only if nothing was thrown, since the exception leaves the block before it.
        FAIL() << "loading a missing file succeeded";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
    }
    EXPECT_THROW(bmp.SaveToFile("/nonexistent-folder/x.bmp"), Exception);
}

// The file is written from the rows in place, many rows to a write: what lands on disk is
// SaveToMemory's image, also past a thousand rows and with padded rows.
TEST(BmpFile, SavedFileHoldsTheMemoryImage) {
    const std::string name = testing::TempDir() + "pictavo_bmp_tall.bmp";
    // Five pixels need padding at both depths: 5 bytes become 8, and 15 become 16.
    for (TPixelFormat f : {pf8bit, pf24bit}) {
        TBitmap bmp;
        bmp.SetPixelFormat(f);
        bmp.SetSize(5, 2500);
        // Red repeats after 256 rows, so blue takes the high part of y and keeps distant rows
        // apart at 24 bits.
        for (int y = 0; y < bmp.Height(); y += 7) bmp.SetPixel(y % 5, y, RGB(std::uint8_t(y), 40, std::uint8_t(y >> 8)));
        bmp.SaveToFile(name);
        std::FILE* file = std::fopen(name.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        Bytes onDisk;
        // c is an int so that EOF stays different from the byte 0xFF.
        for (int c; (c = std::fgetc(file)) != EOF;) onDisk.push_back(std::uint8_t(c));
        std::fclose(file);
        // Compared as one bool, so a mismatch does not print tens of thousands of bytes.
        EXPECT_TRUE(onDisk == bmp.SaveToMemory()) << f;
    }
    std::remove(name.c_str());
}

// A save that fails half-way (here: a file size limit) keeps the file that was there.
TEST(BmpFile, FailedSaveKeepsTheOldFile) {
    const std::string name = testing::TempDir() + "pictavo_bmp_failed_save.bmp";
    TBitmap small;
    small.SetSize(2, 2);
    small.SaveToFile(name);
    TBitmap large;
    large.SetSize(200, 200);  // 120 KB of pixels, past the limit below
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that SaveToFile can turn into an exception.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered, so it can be raised again without special rights.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // EXPECT and not ASSERT, so the limit and the signal handler are put back even if this fails.
    EXPECT_THROW(large.SaveToFile(name), Exception);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    TBitmap back;
    back.LoadFromFile(name);
    // The size tells the two pictures apart: 2 x 2 is the one saved first.
    EXPECT_EQ(back.Width(), 2);
    EXPECT_EQ(back.Height(), 2);
    std::remove(name.c_str());
}

// The pixels an RLE stream sets, top row first. Pixels it skips (deltas, early ends of
// line or of the bitmap) have no defined colour: Qt leaves them uninitialised.
std::vector<std::vector<bool>> PixelsSetByRle(const BmpSpec& s) {
    std::vector<std::vector<bool>> set(std::size_t(s.height), std::vector<bool>(std::size_t(s.width)));
    int x = 0, y = 0;  // y counted from the bottom row, as the stream counts
    // x moves on past the right edge without marking anything, since clipped pixels still count in
    // the stream.
    auto mark = [&](int n) {
        for (int i = 0; i < n; ++i, ++x)
            if (x < s.width && y < s.height) set[std::size_t(s.height - 1 - y)][std::size_t(x)] = true;
    };
    // Every code takes two bytes, so a single byte left at the end is not read.
    for (std::size_t i = 0; i + 1 < s.rle.size();) {
        const int count = s.rle[i], code = s.rle[i + 1];
        i += 2;
        if (count > 0) {
            mark(count);
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            // A delta needs two more bytes, x first and then y.
            if (i + 1 >= s.rle.size()) break;
            x += s.rle[i];
            y += s.rle[i + 1];
            i += 2;
        } else {
            mark(code);
            // At 4 bits two pixels share a byte, and the run is padded to an even length: 5 pixels
            // take 3 bytes, and 4 are skipped.
            const std::size_t bytes = s.bpp == 4 ? std::size_t(code + 1) / 2 : std::size_t(code);
            i += (bytes + 1) / 2 * 2;
        }
    }
    return set;
}

// Hand-made RLE and bit-field files read by Qt as well: the same colours everywhere the
// file defines a colour.
TEST(BmpLoad, AgreesWithQtOnCompressedAndBitFieldFiles) {
    std::vector<Bytes> files;
    // Matched to files by index, so the RLE files have to be added before the others.
    std::vector<std::vector<std::vector<bool>>> defined;  // per RLE file
    BmpSpec r8;
    r8.width = 6;
    r8.height = 3;
    r8.bpp = 8;
    r8.compression = 1;
    r8.table = {clBlack, kRed, kGreen, kBlue, kC1};
    // Sets the whole bottom row, nothing in the middle one and just x 2 and 3 in the top one.
    r8.rle = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 1, 2, 4, 0, 1};
    files.push_back(MakeBmp(r8));
    defined.push_back(PixelsSetByRle(r8));
    BmpSpec r4 = r8;
    r4.bpp = 4;
    r4.compression = 2;
    // Rows of 5, 4 and 6 pixels at a width of 6, so the first two end early and leave pixels
    // unset.
    r4.rle = {5, 0x12, 0, 0, 0, 4, 0x34, 0x21, 0, 0, 6, 0x44, 0, 1};
    files.push_back(MakeBmp(r4));
    defined.push_back(PixelsSetByRle(r4));
    for (int header : {40, 108, 124}) {
        BmpSpec f;
        f.headerSize = header;
        f.bpp = 16;
        f.compression = 3;
        f.masks[0] = 0xF800; f.masks[1] = 0x07E0; f.masks[2] = 0x001F;
        f.rows = {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0x20, 0x00, 0xFF, 0xFF, 0x00, 0x08}};
        files.push_back(MakeBmp(f));
    }
    int compared = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bytes& file = files[i];
        QImage q;
        // A file this Qt does not read is skipped; the count at the end keeps the test from
        // passing with too few compared.
        if (!q.loadFromData(reinterpret_cast<const uchar*>(file.data()), int(file.size()), "BMP")) continue;
        TBitmap bmp = Load(file);
        ASSERT_EQ(bmp.Width(), q.width());
        ASSERT_EQ(bmp.Height(), q.height());
        for (int y = 0; y < q.height(); ++y)
            for (int x = 0; x < q.width(); ++x) {
                // Files past the end of defined are bit-field files, in which every pixel has a
                // colour.
                if (i < defined.size() && !defined[i][std::size_t(y)][std::size_t(x)]) continue;
                QRgb c = q.pixel(x, y);
                TColor theirs = RGB(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)));
                TColor ours = bmp.Pixel(x, y);
                // Two readers that keep the same top bits can differ only in the bits below: up to
                // 7 for the three missing from red and blue, up to 3 for the two missing from
                // green.
                if (bmp.PixelFormat() == pf24bit) {  // widened 5- and 6-bit channels may round differently
                    EXPECT_LE(std::abs(int(GetRValue(ours)) - qRed(c)), 7) << i << " at " << x << "," << y;
                    EXPECT_LE(std::abs(int(GetGValue(ours)) - qGreen(c)), 3) << i << " at " << x << "," << y;
                    EXPECT_LE(std::abs(int(GetBValue(ours)) - qBlue(c)), 7) << i << " at " << x << "," << y;
                } else {
                    EXPECT_EQ(ours, theirs) << "file " << i << " at " << x << "," << y;
                }
            }
        ++compared;
    }
    EXPECT_GE(compared, 2);  // Qt reads at least the two RLE files
}
