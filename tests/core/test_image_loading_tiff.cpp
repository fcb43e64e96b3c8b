/*
 * Writes small TIFF files into a temporary directory and loads them through LoadImageInto: one
 * test checks size and pixels under two spellings of the extension, the other that a failed load
 * throws an error with the TIFF reader's prefix and leaves the caller's bitmap at the size it had.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/image_loading.h"
#include "tests/tiff/tiff_fixture.h"
#include "tiff/tiff_error.h"

namespace pictavo {
namespace {

TEST(ImageLoadingTiff, TifAndTiffFilesGoToTheTiffLoader) {
    test::ImageFixture f;
    f.width = 2;
    f.photometric = 2;
    f.samplesPerPixel = 3;
    f.bitsPerSample = {8, 8, 8};
    f.rows = {255, 0, 0, 0, 0, 255};
    QTemporaryDir dir;
    for (const char* name : {"picture.tif", "picture.TIFF"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        test::WriteFileBytes(path.toStdString(), test::MakeTiff(f));
        TBitmap image;
        ASSERT_TRUE(LoadImageInto(path, image).Loaded()) << name;
        EXPECT_EQ(image.Width(), 2);
        EXPECT_EQ(image.Pixel(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(image.Pixel(1, 0), RGB(0, 0, 255));
    }
}

TEST(ImageLoadingTiff, DamagedTiffThrowsTheLoadErrorAndKeepsThePicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.tif"));
    // A header alone: MM marks big-endian order, and the directory offset 8 is already the end of
    // this 8-byte file.
    test::WriteFileBytes(path.toStdString(), {'M', 'M', 0, 42, 0, 0, 0, 8});
    TBitmap image;
    image.SetSize(3, 3);
    try {
        LoadImageInto(path, image);
        FAIL() << "loaded a big-endian file";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Reading TIFF file failed - ", 0), 0u) << e.what();
    }
    EXPECT_EQ(image.Width(), 3);
}

}  // namespace
}  // namespace pictavo
