// Loading a picture file into the working bitmap: the choice of decoder by extension,
// the two messages, and what happens to the working bitmap on each path. Files whose
// bytes the extension does not name: test_image_loading_content.cpp.

#include "core/image_loading.h"

#include <png.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/exception.h"
#include "tests/support/bitmaps.h"

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks which decoder a file name selects, then loads small files through LoadImageInto and
// compares the status, the message and the working bitmap. Each load starts from the bitmap
// Previous() builds, so ExpectPrevious() can tell whether a load left it alone. The pictures are
// written into a temporary folder by libpng, by the bitmap class or byte by byte, so the expected
// sizes and pixels are known in advance. Missing names, missing files and bitmaps without pixels
// come back as a status, while a damaged bitmap comes back as an exception.
TEST(DecoderSelector, ExtensionLookup) {
    struct Case { const char* fileName; char selector; };  // 0: none
    const Case cases[] = {
        {"/pics/a.jpg", '0'},   {"/pics/a.jpeg", '0'}, {"/pics/a.gif", '1'},
        {"/pics/a.png", '2'},   {"/pics/a.bmp", '3'},  {"/pics/a.tif", '4'},
        {"/pics/a.tiff", '4'},  {"/pics/a.TIF", '4'},  {"/pics/a.Tiff", '4'},
        {"/pics/a.JPG", '0'},   {"/pics/a.jfif", 0},   {"/pics/a.ico", 0},
        {"/pics/a", 0},         {"", 0},
        // Substring quirks: a shortened extension finds the entry it starts.
        {"/pics/a.jp", '0'},    {"/pics/a.", '0'},     {"/pics/a.g", '1'},
        {"/pics/a.tif;4", '4'},
        // Only the file name's own dot counts.
        {"/pics.png/a", 0},     {"/pics/.png", '2'},   {"/pics/a.b.gif", '1'},
    };
    for (const Case& c : cases) {
        // The number 0 in the table becomes a null QChar, which is not the character '0' that
        // stands for JPEG. Comparing the raw values would blur "no decoder" with the first
        // decoder.
        EXPECT_EQ(DecoderSelector(QString::fromUtf8(c.fileName)), c.selector ? QChar(c.selector) : QChar())
            << c.fileName;
    }
}

class ImageLoading : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes into a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString Path(const QString& name) const { return folder_.filePath(name); }

    // A 3 x 2 RGB picture whose colours start at first; with a transparent colour when
    // keyed.
    QString WritePng(const QString& name, std::uint8_t first, bool keyed = false) const {
        const QString path = Path(name);
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper must
        // return a QString.
        EXPECT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 3, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (keyed) {
            // The key equals the picture's first pixel: with first = 0x20 it is 0x20, 0x21, 0x22.
            // It has to be set before png_write_info, which writes the chunks that precede the
            // pixels.
            png_color_16 colour{0, first, std::uint8_t(first + 1), std::uint8_t(first + 2), 0};
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
        png_write_info(png, info);
        for (int y = 0; y < 2; ++y) {
            Bytes row;
            // Samples count up through both rows, nine to a row, and wrap above 255. Pixel (2, 1)
            // therefore starts at first + 9 + 6 = first + 15, the value the PNG test expects.
            for (int i = 0; i < 9; ++i) row.push_back(std::uint8_t(first + y * 9 + i));
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Closing flushes what stdio still buffers; a load before this could see a cut file.
        std::fclose(file);
        return path;
    }

    QString WriteBytes(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile closes when it goes out of scope, so the bytes are on disk by the time the
        // caller loads the path.
        return file.fileName();
    }

    // The working bitmap before each load: 5 x 4, one colour, fixed transparent colour.
    static TBitmap Previous() {
        // No picture written by these tests is 5 x 4, so the size alone shows whether a load
        // replaced the bitmap.
        TBitmap image = test::FilledBitmap(5, 4, RGB(9, 8, 7));
        image.SetTransparentColor(RGB(1, 2, 3));
        image.SetTransparent(true);
        return image;
    }

    static void ExpectPrevious(const TBitmap& image) {
        EXPECT_EQ(image.Width(), 5);
        EXPECT_EQ(image.Height(), 4);
        EXPECT_EQ(image.Pixel(4, 3), RGB(9, 8, 7));
        EXPECT_TRUE(image.Transparent());
        EXPECT_EQ(image.TransparentColor(), RGB(1, 2, 3));
    }

    QTemporaryDir folder_;
};

TEST_F(ImageLoading, EmptyNameDoesNothing) {
    TBitmap image = Previous();
    const TImageLoadResult result = LoadImageInto(QString(), image);
    EXPECT_EQ(result.Status, TImageLoadStatus::NoFileName);
    EXPECT_FALSE(result.Loaded());
    EXPECT_TRUE(result.Message.isEmpty());
    ExpectPrevious(image);
}

TEST_F(ImageLoading, MissingFileIsNotFound) {
    // A folder with a picture's name exists but is no file; it must be reported just like a
    // missing one.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("folder.png")));
    for (const QString& path : {Path(QStringLiteral("missing.png")), Path(QStringLiteral("folder.png"))}) {
        TBitmap image = Previous();
        const TImageLoadResult result = LoadImageInto(path, image);
        EXPECT_EQ(result.Status, TImageLoadStatus::NotFound);
        EXPECT_EQ(result.Message, QStringLiteral("Image not found:\r\n") + path);
        ExpectPrevious(image);
    }
}

TEST_F(ImageLoading, PngLoadsWithItsTransparency) {
    // The upper-case extension makes the load depend on the lookup ignoring case.
    const QString path = WritePng(QStringLiteral("picture.PNG"), 0x20, true);
    TBitmap image = Previous();
    const TImageLoadResult result = LoadImageInto(path, image);
    ASSERT_EQ(result.Status, TImageLoadStatus::Loaded);
    EXPECT_TRUE(result.Message.isEmpty());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.PixelFormat(), pf24bit);
    EXPECT_EQ(image.Pixel(2, 1), RGB(0x20 + 15, 0x20 + 16, 0x20 + 17));
    EXPECT_TRUE(image.Transparent());
    EXPECT_EQ(image.TransparentMode(), tmFixed);
    // The file's key has replaced the (1, 2, 3) that Previous() set, unlike a BMP load, which
    // keeps it.
    EXPECT_EQ(image.TransparentColor(), RGB(0x20, 0x21, 0x22));
}

// A 40-byte-header Windows bitmap of the given size at 24 bits, rows of zeros.
QByteArray BmpBytes(int width, int height) {
    // Rows are padded to a multiple of four bytes: a width of 8 needs 24 bytes and gets 24, a
    // width of 3 needs 9 and gets 12.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const int dataSize = rowBytes * height;
    // 54 is the 14-byte file header plus the 40-byte info header; the same number is stored below
    // as the offset of the pixels.
    QByteArray bytes(54 + dataSize, '\0');
    // Stores the value lowest byte first, as the BMP headers need, whatever the byte order of the
    // machine.
    auto put32 = [&](int offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = char(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    bytes[26] = 1;   // planes
    bytes[28] = 24;  // bits per pixel
    put32(34, std::uint32_t(dataSize));
    return bytes;
}

// The bitmap reads BMP files itself: its pixels change, its transparency state stays.
TEST_F(ImageLoading, BmpIsReadByTheBitmapItself) {
    TBitmap source;
    source.SetPixelFormat(pf8bit);
    source.SetPalette({RGB(10, 20, 30), RGB(200, 100, 50)});
    source.SetSize(4, 3);
    // The marked pixel is in the last column and row, so a flipped or mirrored reading would move
    // it away from (3, 2).
    source.SetPixel(3, 2, RGB(200, 100, 50));
    const QString path = Path(QStringLiteral("picture.BMP"));
    source.SaveToFile(path.toStdString());

    TBitmap image = Previous();
    const TImageLoadResult result = LoadImageInto(path, image);
    ASSERT_EQ(result.Status, TImageLoadStatus::Loaded);
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_EQ(image.PixelFormat(), pf8bit);
    EXPECT_EQ(image.Pixel(3, 2), RGB(200, 100, 50));
    EXPECT_TRUE(image.Transparent());
    EXPECT_EQ(image.TransparentMode(), tmFixed);
    EXPECT_EQ(image.TransparentColor(), RGB(1, 2, 3));
}

// A bitmap file without pixels empties the working bitmap; a damaged one leaves it.
TEST_F(ImageLoading, BmpWithoutPixelsEmptiesTheBitmap) {
    const QString empty = WriteBytes(QStringLiteral("empty.bmp"), BmpBytes(0, 0));
    TBitmap image = Previous();
    const TImageLoadResult result = LoadImageInto(empty, image);
    // Failed does not imply an untouched bitmap: here it comes with an emptied one.
    EXPECT_EQ(result.Status, TImageLoadStatus::Failed);
    EXPECT_EQ(result.Message, QStringLiteral("Error loading image:\r\n") + empty);
    EXPECT_TRUE(image.Empty());

    const QByteArray whole = BmpBytes(8, 8);
    // Half of 54 + 192 = 246 bytes is 123, which keeps both headers and 69 of the 192 pixel bytes.
    // The headers read well and the pixels run out.
    const QString damaged = WriteBytes(QStringLiteral("damaged.bmp"), whole.left(whole.size() / 2));
    // The load above emptied the bitmap, so it is built again before checking that this one leaves
    // it alone.
    image = Previous();
    EXPECT_THROW(LoadImageInto(damaged, image), Exception);
    ExpectPrevious(image);
}

}  // namespace
}  // namespace pictavo
