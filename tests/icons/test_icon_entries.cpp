// Icon files of several entries: BMP entries equal to the one-image writer's, 32-bit
// entries of straight RGBA (BMP or PNG), read back by Qt's ICO reader.

#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"
#include "icons/icon_results.h"
#include "tests/support/bitmaps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <fstream>


namespace pictavo {
namespace {

namespace fs = std::filesystem;

using test::kBlue;
using test::kRed;

using test::Le16;
using test::Le32;

using test::StraightPicture;

// Every image of an icon file as Qt reads it. Its ICO reader premultiplies, so pixels are
// compared premultiplied; the exact bytes are checked apart from it.
std::vector<QImage> ReadAllWithQt(const std::string& path) {
    // The format is named outright, so Qt's ICO reader is used whatever the file name or content
    // suggests.
    QImageReader reader(QString::fromStdString(path), "ico");
    std::vector<QImage> images;
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        // Failures are recorded but do not stop the loop, so the result has one element per image
        // and callers can match it by index.
        EXPECT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return images;
}

// read: premultiplied, or straight for an exact comparison.
void ExpectSamePixels(const QImage& read, const TRgbaImage& image) {
    // ASSERT leaves just this helper, not the calling test. Unequal sizes have to end it here,
    // because the loops index both pictures by the size of image.
    ASSERT_EQ(read.width(), image.Width);
    ASSERT_EQ(read.height(), image.Height);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            // Pixels holds rows from the top down without padding, four bytes per pixel in the
            // order red, green, blue, alpha.
            const std::uint8_t* p = image.Pixels.data() + 4 * (std::size_t(y) * image.Width + x);
            const QRgb expected = read.format() == QImage::Format_ARGB32_Premultiplied
                                      ? qPremultiply(qRgba(p[0], p[1], p[2], p[3]))
                                      : qRgba(p[0], p[1], p[2], p[3]);
            // Both formats used here keep one 32-bit QRgb per pixel, so a scan line can be read as
            // an array of them.
            ASSERT_EQ(reinterpret_cast<const QRgb*>(read.constScanLine(y))[x], expected) << x << "," << y;
        }
}

class IconEntriesTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    test::ScratchDir scratch_;
    // Needs scratch_ to be initialised first, so the order of these two members matters.
    const fs::path dir_ = scratch_.Path();
};

// One BMP entry through the many-entry writer gives exactly the one-image file.
TEST_F(IconEntriesTest, OneBmpEntryEqualsTheOneImageFile) {
    TBitmap b = test::PaintedBitmap(20, 12, [](int x, int y) { return (x + y) % 3 ? kRed : kBlue; });
    // The bottom-left pixel makes white the transparent colour, and (5, 5) adds a masked pixel
    // inside the picture, so the mask rows compared below are not all clear.
    b.SetPixel(0, 11, clWhite);
    b.SetPixel(5, 5, clWhite);
    b.SetTransparent(true);
    const TIcon icon = BitmapToIcon(b);
    for (std::uint8_t format : {cfMonochrome, cf16Colors, cf256Colors, cf24Bit, cf32Bit}) {
        SCOPED_TRACE(int(format));
        const std::string one = PathOf("one.ico"), many = PathOf("many.ico");
        ASSERT_GT(SaveIconToFile(one, icon, format), 0);
        TIconEntry entry;
        ASSERT_EQ(MakeIconEntry(icon, format, entry), 0);
        EXPECT_EQ(WriteIconEntries(many, std::span<const TIconEntry>(&entry, 1)),
                  std::int32_t(fs::file_size(one)));
        EXPECT_EQ(test::ReadFileBytes(many), test::ReadFileBytes(one));
    }
    // The width of 7 is a marker: a refused icon must leave the caller's entry as it was.
    TIconEntry untouched;
    untouched.Width = 7;
    EXPECT_EQ(MakeIconEntry(TIcon{}, cf24Bit, untouched), icoNoBitmaps);
    EXPECT_EQ(untouched.Width, 7);
}

// The 32-bit BMP entry: header, straight colour rows, a mask bit exactly where alpha is 0;
// the directory says 32 bits and 1 plane. Qt reads every pixel and alpha back.
TEST_F(IconEntriesTest, StraightBmpEntryLayoutAndReadBack) {
    // The odd width tests the padding: 21 mask bits need 3 bytes and are padded to 4, while a
    // colour row of 21 * 4 = 84 bytes needs none.
    const TRgbaImage image = StraightPicture(21, 9);
    TIconEntry entry;
    ASSERT_EQ(MakeStraightIconEntry(image, false, entry), 0);
    const std::string path = PathOf("straight.ico");
    const std::uint32_t colorBytes = 21 * 4 * 9, maskBytes = 4 * 9;
    // 22 + 40 + 756 + 36 = 854 bytes in all.
    ASSERT_EQ(WriteIconEntries(path, std::span<const TIconEntry>(&entry, 1)), std::int32_t(22 + 40 + colorBytes + maskBytes));

    const auto b = test::ReadFileBytes(path);
    EXPECT_EQ(Le16(b, 4), 1);
    EXPECT_EQ(b[6], 21);
    EXPECT_EQ(b[7], 9);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(Le16(b, 10), 1);   // planes
    EXPECT_EQ(Le16(b, 12), 32);  // bit count
    EXPECT_EQ(Le32(b, 14), 40 + colorBytes + maskBytes);
    // With a single entry the data follows the directory directly, at 6 + 16.
    EXPECT_EQ(Le32(b, 18), 22u);
    const TBitmapInfoHeader header = LoadBitmapInfoHeader(b.data() + 22);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 21);
    // Twice the picture's 9 rows, as the height covers colour and mask rows.
    EXPECT_EQ(header.biHeight, 18);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biClrUsed, 0u);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 21; ++x) {
            const std::uint8_t* p = image.Pixels.data() + 4 * (std::size_t(y) * 21 + x);
            // Rows are stored from the bottom up, so picture row 0 is file row 8.
            const std::size_t row = std::size_t(8 - y);
            // Stored as blue, green, red, alpha, hence the swapped indexes below. The colours must
            // be the straight ones, not multiplied by alpha.
            const std::uint8_t* stored = b.data() + 62 + row * 84 + 4 * std::size_t(x);
            EXPECT_EQ(stored[0], p[2]);
            EXPECT_EQ(stored[1], p[1]);
            EXPECT_EQ(stored[2], p[0]);
            EXPECT_EQ(stored[3], p[3]);
            // The mask starts at 62 + 756 = 818. For x = 20 the bit is 0x08 of the third byte in
            // the row.
            const bool maskBit = b[62 + colorBytes + row * 4 + std::size_t(x / 8)] & (0x80 >> (x % 8));
            // A nearly transparent pixel, with alpha 1 for example, keeps its mask bit clear.
            EXPECT_EQ(maskBit, p[3] == 0) << x << "," << y;
        }

    const auto read = ReadAllWithQt(path);
    ASSERT_EQ(read.size(), 1u);
    ExpectSamePixels(read[0], image);
}

// PNG entries are PNG files of the exact pixels; the directory holds 0 for 256.
TEST_F(IconEntriesTest, PngEntriesAndSeveralSidesInOneFile) {
    const std::vector<int> sides = {16, 48, 256};
    std::vector<TIconEntry> entries(sides.size());
    std::vector<TRgbaImage> images;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        images.push_back(StraightPicture(sides[i], sides[i]));
        // The second argument selects PNG, so 16 and 48 become BMP entries and 256 a PNG entry in
        // the same file.
        ASSERT_EQ(MakeStraightIconEntry(images.back(), sides[i] == 256, entries[i]), 0);
    }
    ASSERT_GT(entries[2].Data.size(), 8u);
    // The 8-byte PNG signature comes first, with no bitmap header before it.
    EXPECT_EQ(std::vector<std::uint8_t>(entries[2].Data.begin(), entries[2].Data.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // The PNG holds the exact straight pixels.
    const QImage png = QImage::fromData(entries[2].Data.data(), int(entries[2].Data.size()), "png");
    // ARGB32 is not premultiplied, so the helper compares the exact values here. Colours under a
    // low alpha would be rounded in a premultiplied comparison.
    ExpectSamePixels(png.convertToFormat(QImage::Format_ARGB32), images[2]);

    const std::string path = PathOf("three.ico");
    const std::int32_t written = WriteIconEntries(path, entries);
    ASSERT_GT(written, 0);
    const auto b = test::ReadFileBytes(path);
    ASSERT_EQ(b.size(), std::size_t(written));
    EXPECT_EQ(Le16(b, 4), 3);
    // The first data starts at 54. The side 16 entry takes 40 + 1024 + 64 = 1128 bytes, so the
    // second starts at 1182, and the third at 1182 + 9640 = 10822.
    std::uint32_t offset = 6 + 3 * 16;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        SCOPED_TRACE(sides[i]);
        const std::size_t at = 6 + 16 * i;
        // 256 % 256 gives the 0 that stands for 256 in the directory.
        EXPECT_EQ(b[at], sides[i] % 256);
        EXPECT_EQ(b[at + 1], sides[i] % 256);
        EXPECT_EQ(Le16(b, at + 4), 1);
        EXPECT_EQ(Le16(b, at + 6), 32);
        EXPECT_EQ(Le32(b, at + 8), entries[i].Data.size());
        EXPECT_EQ(Le32(b, at + 12), offset);
        // Entry data goes into the file unchanged, whether BMP or PNG.
        EXPECT_TRUE(std::equal(entries[i].Data.begin(), entries[i].Data.end(), b.begin() + offset));
        offset += std::uint32_t(entries[i].Data.size());
    }
    EXPECT_EQ(offset, b.size());

    const auto read = ReadAllWithQt(path);
    ASSERT_EQ(read.size(), sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) ExpectSamePixels(read[i], images[i]);
}

using test::FileSizeLimit;

TEST_F(IconEntriesTest, FailuresWriteNothingAndKeepTheOldFile) {
    std::vector<TIconEntry> entries(2);
    ASSERT_EQ(MakeStraightIconEntry(StraightPicture(32, 32), false, entries[0]), 0);
    ASSERT_EQ(MakeStraightIconEntry(StraightPicture(64, 64), false, entries[1]), 0);

    const std::string path = PathOf("keep.ico");
    std::ofstream(path) << "the old icon";
    std::int32_t result;
    {
        // The directory of 38 bytes and the first entry of 4264 stay below the limit, and the
        // second entry of 16936 bytes crosses it. The failure therefore comes when part of the
        // file is already written.
        FileSizeLimit limit(8000);  // the first entry fits, the second does not
        result = WriteIconEntries(path, entries);
    }
    EXPECT_EQ(result, icoWriteFailed);
    const auto kept = test::ReadFileBytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old icon");
    // One name in the folder means that keep.ico is there and no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    EXPECT_EQ(WriteIconEntries(PathOf("x.ico"), {}), icoMissingData);
    // One entry without data is enough to refuse the whole list, even though the first entry is
    // complete.
    std::vector<TIconEntry> withEmpty = entries;
    withEmpty[1].Data.clear();
    EXPECT_EQ(WriteIconEntries(PathOf("x.ico"), withEmpty), icoMissingData);
    EXPECT_EQ(WriteIconEntries("a.i", entries), icoNameTooShort);
    EXPECT_EQ(WriteIconEntries(PathOf("no/folder/x.ico"), entries), icoCreateFailed);
    EXPECT_FALSE(fs::exists(PathOf("x.ico")));

    TIconEntry untouched;
    TRgbaImage broken = StraightPicture(4, 4);
    // A 4 x 4 picture needs 64 bytes and now has 63, so the pixel block no longer matches the
    // size.
    broken.Pixels.pop_back();
    EXPECT_EQ(MakeStraightIconEntry(broken, false, untouched), icoExtractFailed);
    // A picture without any pixels is refused for PNG too.
    EXPECT_EQ(MakeStraightIconEntry(TRgbaImage{}, true, untouched), icoExtractFailed);
    EXPECT_TRUE(untouched.Data.empty());
}

}  // namespace
}  // namespace pictavo
