// The conversion of several sides, the 32-bit format, scalings and drawings: entries are
// read out of the written files and compared with the one-image icons and the picture.

#include "core/conversion.h"

#include "core/image_loading.h"
#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"
#include "icons/icon_results.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/bitmaps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <iterator>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

using test::kBlue;
using test::kGreen;
using test::kRed;

// The options of an entry bitmap: format, scaling, transparency.
TIconOptions EntryOptions(TColorFormat format, TScaling scaling, TTransparencyChoice choice) {
    return {{}, format, scaling, peAuto, choice};
}

const std::vector<int> kAllSides(std::begin(kAllIconSides), std::end(kAllIconSides));

using FileEntry = test::IconFileEntry;

std::vector<FileEntry> ReadEntries(const QString& path) { return test::ReadIconEntries(path.toStdString()); }

// A picture of several colours, not square, white at the bottom left.
TBitmap Picture() {
    return test::PaintedBitmap(40, 30, [](int x, int y) {
        if (y >= 27 && x < 6) return clWhite;
        if ((x / 5 + y / 5) % 3 == 0) return kRed;
        return (x * 3 + y) % 7 == 0 ? clWhite : ((x + y) % 2 ? kBlue : RGB(10, 200, 30));
    });
}

using test::StraightPicture;

using test::PixelsOfBmpEntry;
using test::PixelsOfPngEntry;

std::uint8_t AlphaAt(const TRgbaImage& image, int x, int y) {
    return image.Pixels[4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x)) + 3];
}

class IconOptionsTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

// Each entry of a many-size file holds exactly the data of the one-image icon of its side,
// in every format and scaling; and with nearest the one-image icons are today's files.
TEST_F(IconOptionsTest, ManySizeEntriesEqualTheOneImageIcons) {
    TBitmap image = Picture();
    ApplyTransparencyChoice(image, tcAuto, clNone);
    const std::vector<int>& sides = kAllSides;
    for (TColorFormat color : {cf16Colors, cf256Colors, cf24Bit, cf32Bit})
        for (TScaling scaling : {scNearest, scBox, scLanczos}) {
            SCOPED_TRACE(testing::Message() << "colour " << color << " scaling " << int(scaling));
            const QString many = PathOf("many.ico");
            ASSERT_GT(ConvertToIconFile(image, {}, many, {sides, color, scaling, peAuto, tcAuto}), 0);
            const auto entries = ReadEntries(many);
            ASSERT_EQ(entries.size(), sides.size());
            for (std::size_t i = 0; i < sides.size(); ++i) {
                SCOPED_TRACE(sides[i]);
                const QString one = PathOf("one.ico");
                ASSERT_GT(ConvertToIconFile(image, {}, one, {{sides[i]}, color, scaling, peAuto, tcAuto}), 0);
                const auto single = ReadEntries(one);
                ASSERT_EQ(single.size(), 1u);
                EXPECT_EQ(entries[i].data, single[0].data);
                EXPECT_EQ(entries[i].width, sides[i] % 256);
                EXPECT_EQ(entries[i].bitCount, color == cf32Bit ? 32 : color == cf24Bit ? 24 : color == cf16Colors ? 4 : 8);
                EXPECT_EQ(entries[i].planes, color == cf32Bit ? 1 : 0);
                if (color == cf32Bit && !entries[i].Png()) {
                    // The entry holds exactly the bitmap the preview is given.
                    const TBitmap shown = MakeIconEntryBitmap(image, {}, sides[i], EntryOptions(color, scaling, tcAuto));
                    EXPECT_TRUE(PixelsOfBmpEntry(entries[i]).Pixels == StraightRgbaOfBitmap(shown).Pixels);
                }
                if (color != cf32Bit) {
                    // The one-image icon is the file SaveIconToFile writes of the entry bitmap.
                    const std::string direct = PathOf("direct.ico").toStdString();
                    const TBitmap entry = MakeIconEntryBitmap(image, {}, sides[i], EntryOptions(color, scaling, tcAuto));
                    ASSERT_GT(SaveIconToFile(direct, BitmapToIcon(entry), color), 0);
                    EXPECT_EQ(test::ReadFileBytes(one.toStdString()), test::ReadFileBytes(direct));
                }
            }
        }
}

// An alpha PNG loaded as the window loads it comes back exactly from a 32-bit icon of its
// own size, as BMP and as PNG entry, and Qt's ICO reader sees the same pixels.
TEST_F(IconOptionsTest, ThirtyTwoBitRoundTripOfAnAlphaPngIsExact) {
    const TRgbaImage straight = StraightPicture(37, 23);
    QImage png(straight.Pixels.data(), straight.Width, straight.Height, 4 * straight.Width,
               QImage::Format_RGBA8888);
    const QString pngPath = PathOf("alpha.png");
    ASSERT_TRUE(png.save(pngPath));
    TBitmap image;
    TPictureExtras extras;
    ASSERT_TRUE(LoadImageInto(pngPath, image, &extras).Loaded());
    ASSERT_TRUE(extras.HasAlpha());

    for (TTransparencyChoice choice : {tcOff, tcAuto}) {
        ApplyTransparencyChoice(image, choice, clNone);
        for (TPngEntries png : {peNever, peAlways}) {
            SCOPED_TRACE(testing::Message() << "choice " << int(choice) << " png " << int(png));
            const QString path = PathOf("alpha.ico");
            ASSERT_GT(ConvertToIconFile(image, extras, path, {{0}, cf32Bit, scNearest, png, choice}), 0);
            const auto entries = ReadEntries(path);
            ASSERT_EQ(entries.size(), 1u);
            ASSERT_EQ(entries[0].Png(), png == peAlways);
            std::vector<bool> mask;
            const TRgbaImage read = png == peAlways ? PixelsOfPngEntry(entries[0]) : PixelsOfBmpEntry(entries[0], &mask);
            EXPECT_EQ(read.Width, straight.Width);
            EXPECT_EQ(read.Height, straight.Height);
            EXPECT_TRUE(read.Pixels == straight.Pixels);
            for (std::size_t i = 0; i < mask.size(); ++i) EXPECT_EQ(mask[i], straight.Pixels[4 * i + 3] == 0) << i;

            QImageReader reader(path, "ico");
            const QImage qt = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(qt.width(), straight.Width);
            for (int y = 0; y < straight.Height; ++y)
                for (int x = 0; x < straight.Width; ++x) {
                    const std::uint8_t* p = straight.Pixels.data() + 4 * (std::size_t(y) * straight.Width + x);
                    ASSERT_EQ(qt.pixel(x, y), qPremultiply(qRgba(p[0], p[1], p[2], p[3]))) << x << "," << y;
                }
        }
    }
}

// Without alpha the transparency choice is a colour key: alpha 0 exactly on the effective
// transparent colour, 255 elsewhere, opaque for "Off"; with alpha the key is not applied.
TEST(IconEntryBitmap, ColourKeyOnlyForPicturesWithoutAlpha) {
    const TBitmap base = Picture();  // white at the bottom left
    struct Case {
        TTransparencyChoice choice;
        TColor picked;
        TColor transparent;
    };
    for (const Case& c : {Case{tcOff, clNone, clNone}, Case{tcAuto, clNone, clWhite}, Case{tcSelect, kBlue, kBlue}})
        for (int side : {0, 40, 80}) {
            SCOPED_TRACE(testing::Message() << "choice " << int(c.choice) << " side " << side);
            TBitmap image = base;
            ApplyTransparencyChoice(image, c.choice, c.picked);
            const TBitmap entry = MakeIconEntryBitmap(image, {}, side, EntryOptions(cf32Bit, scNearest, c.choice));
            const TRgbaImage pixels = StraightRgbaOfBitmap(entry);
            ASSERT_EQ(pixels.Width, side == 0 ? 40 : side);
            ASSERT_EQ(pixels.Height, side == 0 ? 30 : side);
            for (int y = 0; y < pixels.Height; ++y)
                for (int x = 0; x < pixels.Width; ++x) {
                    // The source pixel under the centre, as StretchDraw picks it.
                    const TColor source =
                        base.Pixel((2 * x + 1) * 40 / (2 * pixels.Width), (2 * y + 1) * 30 / (2 * pixels.Height));
                    const std::uint8_t* p = pixels.Pixels.data() + 4 * (std::size_t(y) * pixels.Width + x);
                    ASSERT_EQ(RGB(p[0], p[1], p[2]), source) << x << "," << y;
                    ASSERT_EQ(p[3], source == c.transparent ? 0 : 255) << x << "," << y;
                }
        }

    const TRgbaImage straight = StraightPicture(8, 8);
    TBitmap image = BitmapFromStraightRgba(straight);
    ApplyTransparencyChoice(image, tcAuto, clNone);
    TPictureExtras extras;
    extras.Straight = std::make_shared<TRgbaImage>(straight);
    const TRgbaImage own = StraightRgbaOfBitmap(MakeIconEntryBitmap(image, extras, 0, EntryOptions(cf32Bit, scBox, tcAuto)));
    EXPECT_TRUE(own.Pixels == straight.Pixels);
    const TRgbaImage scaled = StraightRgbaOfBitmap(MakeIconEntryBitmap(image, extras, 16, EntryOptions(cf32Bit, scNearest, tcAuto)));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(AlphaAt(scaled, x, y), AlphaAt(straight, x / 2, y / 2));
}

// A 32-bit entry of 256 pixels is PNG unless --png says otherwise; the directory holds 0
// for 256, 32 bits and 1 plane.
TEST_F(IconOptionsTest, PngEntriesByChoice) {
    TBitmap image = Picture();
    ApplyTransparencyChoice(image, tcOff, clNone);
    struct Case {
        TPngEntries png;
        bool png16, png256;
    };
    for (const Case& c : {Case{peAuto, false, true}, Case{peNever, false, false}, Case{peAlways, true, true}}) {
        SCOPED_TRACE(int(c.png));
        const QString path = PathOf("png.ico");
        ASSERT_GT(ConvertToIconFile(image, {}, path, {{16, 256}, cf32Bit, scNearest, c.png, tcOff}), 0);
        const auto entries = ReadEntries(path);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].Png(), c.png16);
        EXPECT_EQ(entries[1].Png(), c.png256);
        for (const FileEntry& e : entries) {
            EXPECT_EQ(e.bitCount, 32);
            EXPECT_EQ(e.planes, 1);
            EXPECT_EQ(e.colorCount, 0);
        }
        EXPECT_EQ(entries[1].width, 0);
        EXPECT_EQ(entries[1].height, 0);
        const TRgbaImage big = c.png256 ? PixelsOfPngEntry(entries[1]) : PixelsOfBmpEntry(entries[1]);
        EXPECT_EQ(big.Width, 256);
        EXPECT_EQ(AlphaAt(big, 100, 100), 255);
        // Other formats never use PNG.
        ASSERT_GT(ConvertToIconFile(image, {}, path, {{16, 256}, cf24Bit, scNearest, c.png, tcOff}), 0);
        for (const FileEntry& e : ReadEntries(path)) EXPECT_FALSE(e.Png());
    }
}

// Box and Lanczos for 4, 8 and 24 bits: the scaled pixels over white, those less than half
// opaque marked with the transparent colour. Here a picture with alpha, transparent on the
// left, opaque red on the right, shrunk 4 times.
TEST(IconEntryBitmap, SmoothScalingOfLowerDepthsCompositesAndMasks) {
    TRgbaImage straight;
    straight.Width = straight.Height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t red[4] = {255, 0, 0, 255}, clear[4] = {0, 0, 0, 0};
            straight.Pixels.insert(straight.Pixels.end(), x < 32 ? clear : red, (x < 32 ? clear : red) + 4);
        }
    TBitmap image = BitmapFromStraightRgba(straight);
    TPictureExtras extras;
    extras.Straight = std::make_shared<TRgbaImage>(straight);
    for (TScaling scaling : {scBox, scLanczos}) {
        for (TTransparencyChoice choice : {tcOff, tcAuto}) {
            SCOPED_TRACE(testing::Message() << "scaling " << int(scaling) << " choice " << int(choice));
            ApplyTransparencyChoice(image, choice, clNone);
            const TBitmap entry = MakeIconEntryBitmap(image, extras, 16, EntryOptions(cf24Bit, scaling, choice));
            ASSERT_EQ(entry.Width(), 16);
            const TIcon icon = BitmapToIcon(entry);
            for (int y = 0; y < 16; ++y) {
                EXPECT_EQ(entry.Pixel(2, y), choice == tcOff ? clWhite : clBlack);  // the key: premultiplied black
                EXPECT_EQ(entry.Pixel(13, y), kRed);
                EXPECT_EQ(icon.Mask.Pixel(2, y) == clWhite, choice != tcOff);
                EXPECT_EQ(icon.Mask.Pixel(13, y), clBlack);
            }
        }
    }
    // With nearest the working bitmap's own square, its straight pixels unused.
    ApplyTransparencyChoice(image, tcAuto, clNone);
    const TBitmap nearest = MakeIconEntryBitmap(image, extras, 16, EntryOptions(cf24Bit, scNearest, tcAuto));
    const TBitmap square = MakeIconEntryBitmap(image, {}, 16, EntryOptions(cf24Bit, scNearest, tcAuto));
    EXPECT_EQ(nearest.SaveToMemory(), square.SaveToMemory());
}

// A drawing renders every entry at its side, never from another size, all entries in one
// request; side 0 is its own size.
class RecordingDrawing : public TScalableDrawing {
public:
    int Width() const override { return 20; }
    int Height() const override { return 10; }
    std::vector<TRgbaImage> RenderSizes(const std::vector<TSize>& sizes, TLight) const override {
        calls.emplace_back();
        std::vector<TRgbaImage> images;
        for (const TSize& size : sizes) {
            calls.back().emplace_back(size.Width, size.Height);
            TRgbaImage& image = images.emplace_back();
            image.Width = size.Width;
            image.Height = size.Height;
            for (int i = 0; i < size.Width * size.Height; ++i)
                image.Pixels.insert(image.Pixels.end(),
                                    {std::uint8_t(size.Width), std::uint8_t(size.Height), std::uint8_t(i), 200});
        }
        return images;
    }
    using Request = std::vector<std::pair<int, int>>;
    mutable std::vector<Request> calls;
};

TEST_F(IconOptionsTest, DrawingIsRenderedAfreshForEachEntry) {
    auto drawing = std::make_shared<RecordingDrawing>();
    TPictureExtras extras;
    extras.Drawing = drawing;
    extras.Straight = std::make_shared<TRgbaImage>(drawing->Render(20, 10));
    TBitmap image = BitmapFromStraightRgba(*extras.Straight);
    drawing->calls.clear();

    const QString path = PathOf("drawing.ico");
    ASSERT_GT(ConvertToIconFile(image, extras, path, {{0, 16, 48}, cf32Bit, scLanczos, peNever, tcOff}), 0);
    EXPECT_EQ(drawing->calls, (std::vector<RecordingDrawing::Request>{{{20, 10}, {16, 16}, {48, 48}}}));
    const auto entries = ReadEntries(path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(PixelsOfBmpEntry(entries[1]).Pixels == drawing->Render(16, 16).Pixels);
    EXPECT_TRUE(PixelsOfBmpEntry(entries[2]).Pixels == drawing->Render(48, 48).Pixels);

    drawing->calls.clear();
    const TBitmap entry = MakeIconEntryBitmap(image, extras, 24, EntryOptions(cf24Bit, scNearest, tcOff));
    EXPECT_EQ(drawing->calls, (std::vector<RecordingDrawing::Request>{{{24, 24}}}));
    // alpha 200 over white: 24 * 200 / 255 + 255 * 55 / 255
    EXPECT_EQ(GetRValue(entry.Pixel(0, 0)), (24 * 200 + 255 * 55 + 127) / 255);
}

TEST_F(IconOptionsTest, NoIconForBadSidesOrAnEmptyPicture) {
    const TBitmap image = Picture();
    const QString path = PathOf("none.ico");
    for (const std::vector<int>& sides : {std::vector<int>{}, {257}, {-1}, {16, 300}}) {
        EXPECT_EQ(ConvertToIconFile(image, {}, path, {sides, cf32Bit, scNearest, peAuto, tcOff}), cvNoIcon);
        EXPECT_EQ(ConvertToIconFile(image, {}, path, {sides, cf24Bit, scNearest, peAuto, tcOff}), cvNoIcon);
    }
    EXPECT_EQ(ConvertToIconFile(TBitmap(), {}, path, {{16, 32}, cf32Bit, scNearest, peAuto, tcOff}), cvNoIcon);
    EXPECT_FALSE(fs::exists(path.toStdString()));
    // Entry pictures of other containers go up to 1024 pixels.
    EXPECT_TRUE(MakeIconEntryBitmap(image, {}, kLargestEntrySide + 1, EntryOptions(cf32Bit, scBox, tcOff)).Empty());
    EXPECT_EQ(MakeIconEntryBitmap(image, {}, 512, EntryOptions(cf32Bit, scBox, tcOff)).Width(), 512);
    EXPECT_EQ(ConvertToIconFile(image, {}, PathOf("no/folder/x.ico"), {{16, 32}, cf32Bit, scBox, peAuto, tcOff}),
              icoCreateFailed);
}

}  // namespace
}  // namespace pictavo
