// LoadImageInto for WebP and SVG, and what every picture with alpha or a drawing leaves
// in the extras beside the working bitmap.

#include <png.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/image_loading.h"
#include "platform/exception.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/bitmaps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/webp_encoding.h"

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the WebP and SVG entries of the decoder lookup, then loads pictures with a TPictureExtras
// beside the bitmap. A successful load fills both together: straight RGBA pixels where there is
// alpha, a drawing for SVG, and neither for an opaque picture. A load that throws must change
// neither of them. The fixture writes the files into a temporary folder that lasts for one test.
TEST(DecoderSelector, NewExtensionsFollowTheExistingOnes) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The order matters because a shortened extension finds an entry it starts: a bare dot fits
    // them all and gives the first, '0'.
    EXPECT_EQ(std::string(kDecoderLookupText).rfind("0.jpg;0.jpeg;1.gif;2.png;3.bmp;4.tif;4.tiff;", 0), 0u);
    struct Case { const char* fileName; char selector; };
    const Case cases[] = {
        {"/pics/a.webp", '5'}, {"/pics/a.WebP", '5'}, {"/pics/a.svg", '6'},
        {"/pics/a.svgz", '6'}, {"/pics/a.SVGZ", '6'}, {"/pics/a.svgzz", 0},
    };
    // The extension .svgzz has one letter more than the longest SVG entry, so no entry contains it
    // and the selector is null.
    for (const Case& c : cases) {
        EXPECT_EQ(DecoderSelector(QString::fromUtf8(c.fileName)), c.selector ? QChar(c.selector) : QChar())
            << c.fileName;
    }
}

class ImageLoadingExtras : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString Write(const char* name, const Bytes& bytes) const {
        const QString path = folder_.filePath(QString::fromLatin1(name));
        test::WriteFileBytes(path.toStdString(), bytes);
        return path;
    }
    QString WriteText(const char* name, const std::string& text) const {
        return Write(name, Bytes(text.begin(), text.end()));
    }

    // A 2 x 1 RGBA PNG.
    QString WriteRgbaPng(const char* name, const Bytes& rgba) const {
        const QString path = folder_.filePath(QString::fromLatin1(name));
        std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
        EXPECT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // libpng reads 2 x 4 = 8 bytes from this row whatever its length, so callers must pass
        // exactly two RGBA pixels.
        Bytes row = rgba;
        png_write_row(png, row.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return path;
    }

    QTemporaryDir folder_;
};

TEST_F(ImageLoadingExtras, PicturesWithAlphaKeepTheirStraightPixels) {
    // The second pixel has a colour but alpha 0. Multiplying by alpha would turn 0x12, 0x34, 0x56
    // into zeros, so finding them again proves that the straight pixels did not come from the
    // premultiplied bitmap.
    const Bytes rgba = {0xFF, 0x80, 0x00, 0x80, 0x12, 0x34, 0x56, 0x00};
    const std::vector<std::pair<const char*, QString>> files = {
        {"PNG", WriteRgbaPng("alpha.png", rgba)},
        {"lossless WebP", Write("alpha.webp", test::EncodeWebp(2, 1, rgba, true))},
    };
    for (const auto& [kind, path] : files) {
        SCOPED_TRACE(kind);
        TBitmap image;
        TPictureExtras extras;
        ASSERT_TRUE(LoadImageInto(path, image, &extras).Loaded());
        ASSERT_TRUE(extras.HasAlpha());
        EXPECT_EQ(extras.Straight->Width, 2);
        EXPECT_EQ(extras.Straight->Height, 1);
        EXPECT_EQ(extras.Straight->Pixels, rgba);
        EXPECT_EQ(extras.Drawing, nullptr);
        EXPECT_TRUE(image.HasAlpha());
        // The bitmap and the extras must describe the same picture: building a bitmap from the
        // straight pixels has to give the loaded one byte for byte.
        EXPECT_EQ(test::Bitmap32Bytes(image), test::Bitmap32Bytes(BitmapFromStraightRgba(*extras.Straight)));
    }
}

TEST_F(ImageLoadingExtras, OpaquePicturesHaveNoExtras) {
    const QString path = Write("opaque.webp", test::EncodeWebp(3, 2, Bytes(3 * 2 * 4, 0xFF), false));
    TBitmap image;
    TPictureExtras extras;
    // Extras may be reused from load to load. An opaque picture has to clear what the last one
    // left, or its alpha would be applied to the wrong picture.
    extras.Straight = std::make_shared<const TRgbaImage>();  // from an earlier picture
    ASSERT_TRUE(LoadImageInto(path, image, &extras).Loaded());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.PixelFormat(), pf24bit);
    EXPECT_FALSE(extras.HasAlpha());
    EXPECT_EQ(extras.Drawing, nullptr);
}

TEST_F(ImageLoadingExtras, DrawingsGiveTheirDrawing) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
                            R"(<rect width="15" height="20" fill="#00ff00"/></svg>)";
    // The .SVGZ file holds plain text here, so the decoder must not insist on gzip because of the
    // name.
    for (const char* name : {"drawing.svg", "drawing.SVGZ"}) {
        SCOPED_TRACE(name);
        TBitmap image;
        TPictureExtras extras;
        ASSERT_TRUE(LoadImageInto(WriteText(name, svg), image, &extras).Loaded());
        EXPECT_EQ(image.Width(), 30);
        EXPECT_EQ(image.Height(), 20);
        EXPECT_TRUE(image.HasAlpha());
        // The green rectangle covers the left 15 of 30 columns, so (2, 2) lies well inside it.
        EXPECT_EQ(image.Pixel(2, 2), RGB(0, 0xFF, 0));
        ASSERT_NE(extras.Drawing, nullptr);
        EXPECT_EQ(extras.Drawing->Width(), 30);
        ASSERT_TRUE(extras.HasAlpha());
        EXPECT_EQ(extras.Straight->Width, 30);
        // Rendering at 16 x 16 starts from the drawing, not from the 30 x 20 pixels. The first
        // pixel is opaque green, and the last one falls in the uncovered right half and stays
        // transparent.
        const TRgbaImage icon = extras.Drawing->Render(16, 16);
        EXPECT_EQ((Bytes(icon.Pixels.begin(), icon.Pixels.begin() + 4)), (Bytes{0, 0xFF, 0, 0xFF}));
        EXPECT_EQ((Bytes(icon.Pixels.end() - 4, icon.Pixels.end())), (Bytes{0, 0, 0, 0}));
    }
}

TEST_F(ImageLoadingExtras, ARefusedFileLeavesPictureAndExtras) {
    TBitmap image;
    TPictureExtras extras;
    ASSERT_TRUE(LoadImageInto(WriteRgbaPng("first.png", {1, 2, 3, 4, 5, 6, 7, 8}), image, &extras).Loaded());
    // Holding a reference keeps the first picture's pixels alive, so their address cannot be
    // reused and the pointer comparison below is reliable.
    const auto straight = extras.Straight;
    // With neither width, height nor viewBox there is no size to draw at.
    const QString sizeless = WriteText("sizeless.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)");
    // The RIFF header is complete and its length of 4 covers just the WEBP mark, so no picture
    // data follows.
    const QString damaged = Write("damaged.webp", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'});
    for (const QString& path : {sizeless, damaged}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(LoadImageInto(path, image, &extras), Exception);
        EXPECT_EQ(image.Width(), 2);
        // Compares the pointers, not the pixels: a refused load must not even swap in an equal
        // copy.
        EXPECT_EQ(extras.Straight, straight);
    }
}

}  // namespace
}  // namespace pictavo
