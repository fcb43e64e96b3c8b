// The .icns file of a picture: each of its pictures is the 32-bit entry of its side.
#include "core/icns_conversion.h"

#include "core/conversion.h"
#include "icons/icns_file.h"
#include "icons/icon_results.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/bitmaps.h"
#include "tests/support/icns_elements.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace pictavo {
namespace {

// A drawing whose pixels tell the size it was rendered at.
class SizeDrawing : public TScalableDrawing {
public:
    int Width() const override { return 24; }
    int Height() const override { return 12; }
    // The green byte of each pixel becomes width plus height, modulo 256: a 32 by 16 request gives
    // 48, a 256 by 128 one gives 384 - 256 = 128. A picture scaled from another rendering would
    // carry that rendering's number instead. Alpha stays as StraightPicture made it.
    std::vector<TRgbaImage> RenderSizes(const std::vector<TSize>& sizes, TLight) const override {
        std::vector<TRgbaImage> images;
        for (const TSize& size : sizes) {
            TRgbaImage& image = images.emplace_back(test::StraightPicture(size.Width, size.Height));
            for (std::size_t i = 0; i < image.Pixels.size(); i += 4)
                image.Pixels[i + 1] = std::uint8_t(size.Width + size.Height);
        }
        return images;
    }
};

struct Picture {
    TBitmap image;
    TPictureExtras extras;
};

// Image is built from the same pixels that Straight holds, so the two describe one picture.
Picture WithAlpha(int width, int height) {
    Picture picture;
    picture.extras.Straight = std::make_shared<const TRgbaImage>(test::StraightPicture(width, height));
    picture.image = BitmapFromStraightRgba(*picture.extras.Straight);
    return picture;
}

Picture Drawing() {
    Picture picture;
    picture.extras.Drawing = std::make_shared<SizeDrawing>();
    picture.extras.Straight = std::make_shared<const TRgbaImage>(picture.extras.Drawing->Render(24, 12));
    picture.image = BitmapFromStraightRgba(*picture.extras.Straight);
    return picture;
}

// The extras stay empty, so the conversion has nothing but the bitmap to work from. Cells of 7 by
// 5 pixels are white where the sum of column and row divides by 3, as at (0, 0), and those are
// what the tcSelect case turns transparent.
Picture Opaque() {
    Picture picture;
    picture.image = test::PaintedBitmap(50, 50, [](int x, int y) { return (x / 7 + y / 5) % 3 ? test::kRed : clWhite; });
    return picture;
}

// Which picture each element holds, by its side.
constexpr std::pair<const char*, int> kSideOfType[] = {
    {"ic04", 16}, {"ic05", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
    {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
};

// Raster pictures smaller and larger than the sides, scaled as chosen, padded or
// stretched, and a drawing rendered at every side.
TEST(IcnsConversion, EveryPictureIsTheThirtyTwoBitEntryOfItsSide) {
    struct Case {
        const char* name;
        Picture picture;
        TIconOptions options;
    };
    // The first case asks for 256 colours and side 16 alone, yet it is held to the same ten 32-bit
    // pictures as the others: neither choice may reach the file.
    const Case cases[] = {
        {"alpha, lanczos, padded", WithAlpha(40, 30), {{16}, cf256Colors, scLanczos, peNever, tcAlpha, fiPad}},
        {"alpha, box, stretched", WithAlpha(30, 40), {{}, cf32Bit, scBox, peAuto, tcAlpha, fiStretch}},
        {"opaque, nearest, white made transparent", Opaque(), {{}, cf32Bit, scNearest, peAuto, tcSelect, fiPad}},
        {"drawing", Drawing(), {{}, cf32Bit, scLanczos, peAuto, tcAlpha, fiPad}},
    };
    test::ScratchDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, as the case is const and the transparency choice works on the bitmap it is
        // given. It is made before the conversion so that the file and the expected entries start
        // from the same bitmap.
        TBitmap image = c.picture.image;
        ApplyTransparencyChoice(image, c.options.Transparency, clWhite, c.picture.extras);
        const std::string path = scratch.File("out.icns");
        const std::int32_t bytes = ConvertToIcnsFile(image, c.picture.extras, QString::fromStdString(path), c.options);
        ASSERT_GT(bytes, 0);
        const test::FileBytes file = test::ReadFileBytes(path);
        // The cases share one path, so this also shows that nothing of a longer earlier file is
        // left at the end.
        EXPECT_EQ(file.size(), std::size_t(bytes));
        const std::vector<test::IcnsElement> elements = test::IcnsElementsOf(file);
        // The file has one element ahead of the pictures, hence the 1 + here and in the index
        // below.
        ASSERT_EQ(elements.size(), 1 + std::size(kSideOfType));
        TIconOptions entryOptions = c.options;
        entryOptions.Format = cf32Bit;
        std::map<int, TRgbaImage> expected;
        // Keyed by side because 32, 256 and 512 each belong to two element types. A side absent
        // from kIcnsSides would come out of the map as an empty picture and fail the comparison.
        for (const int side : kIcnsSides)
            expected[side] = StraightRgbaOfBitmap(MakeIconEntryBitmap(image, c.picture.extras, side, entryOptions));
        for (std::size_t i = 0; i < std::size(kSideOfType); ++i) {
            SCOPED_TRACE(kSideOfType[i].first);
            const int side = kSideOfType[i].second;
            ASSERT_EQ(elements[1 + i].Type, kSideOfType[i].first);
            const TRgbaImage read = test::PixelsOfIcnsElement(elements[1 + i], side);
            ASSERT_EQ(read.Width, side);
            EXPECT_TRUE(read.Pixels == expected[side].Pixels);
        }
    }
}

// Three failures, each with its code: an empty bitmap gives cvNoIcon and leaves no file, while a
// missing folder and a path already taken by a directory give icoCreateFailed. Success is a
// positive byte count, so callers can tell them apart.
TEST(IcnsConversion, NothingIsWrittenWithoutAPictureOrAPlaceForIt) {
    test::ScratchDir scratch;
    const TIconOptions options{{}, cf32Bit, scBox, peAuto, tcAlpha, fiPad};
    EXPECT_EQ(ConvertToIcnsFile(TBitmap(), {}, QString::fromStdString(scratch.File("empty.icns")), options), cvNoIcon);
    EXPECT_FALSE(std::filesystem::exists(scratch.File("empty.icns")));

    const Picture picture = WithAlpha(20, 20);
    EXPECT_EQ(ConvertToIcnsFile(picture.image, picture.extras, QString::fromStdString(scratch.File("no/folder/x.icns")),
                                options),
              icoCreateFailed);
    // A directory stands where the file should go. It has to survive the failed attempt, which a
    // writer that clears its target first could break.
    const std::string kept = scratch.File("kept.icns");
    std::filesystem::create_directory(kept);
    EXPECT_EQ(ConvertToIcnsFile(picture.image, picture.extras, QString::fromStdString(kept), options), icoCreateFailed);
    EXPECT_TRUE(std::filesystem::is_directory(kept));
}

}  // namespace
}  // namespace pictavo
