// The picture's own transparency ("Automatic" on a picture with alpha or one transparent
// colour, and the converter's alpha), padded entries, and the entries an icon cannot hold.

#include "core/conversion.h"

#include "icons/icon.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/bitmaps.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace pictavo {
namespace {

constexpr TColor kInk = RGB(0x2E, 0x34, 0x36);  // a symbolic icon's near-black

// A symbol as the icon themes draw it: opaque dark ink, which is black where it is
// darkest, on a transparent background, with a faint shadow (alpha 10) under it.
TRgbaImage Symbol(int width, int height) {
    TRgbaImage image;
    image.Width = width;
    image.Height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t pixel[4] = {0, 0, 0, 0};  // what the file stores under alpha 0
            if (x >= width / 4 && x < 3 * width / 4 && y >= height / 4 && y < height / 2) {
                const TColor ink = x < width / 2 ? clBlack : kInk;
                pixel[0] = GetRValue(ink), pixel[1] = GetGValue(ink), pixel[2] = GetBValue(ink), pixel[3] = 255;
            } else if (x >= width / 4 && x < 3 * width / 4 && y >= height / 2 && y < 5 * height / 8) {
                pixel[3] = 10;  // the shadow
            }
            image.Pixels.insert(image.Pixels.end(), pixel, pixel + 4);
        }
    return image;
}

enum TPlace { plInk, plShadow, plBackground };

TPlace PlaceOf(int x, int y, int side) {
    if (x < side / 4 || x >= 3 * side / 4 || y < side / 4 || y >= 5 * side / 8) return plBackground;
    return y < side / 2 ? plInk : plShadow;
}

// Lanczos spreads an edge over a few pixels: those near another place are not judged.
bool NearAnotherPlace(int x, int y, int side, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (PlaceOf(x + dx, y + dy, side) != PlaceOf(x, y, side)) return true;
    return false;
}

struct TLoadedSymbol {
    TBitmap image;
    TPictureExtras extras;
};

// The symbol as the loader gives it, with "Automatic" applied as the window applies it.
TLoadedSymbol LoadedSymbol(int side, TTransparencyChoice choice) {
    TLoadedSymbol loaded;
    const TRgbaImage straight = Symbol(side, side);
    loaded.image = BitmapFromStraightRgba(straight);
    loaded.extras.Straight = std::make_shared<const TRgbaImage>(straight);
    ApplyTransparencyChoice(loaded.image, choice, clNone, loaded.extras);
    return loaded;
}

TIconOptions Options(int side, TColorFormat format, TScaling scaling, TTransparencyChoice choice) {
    return {{side}, format, scaling, peAuto, choice};
}

// Its alpha decides, in every format and scaling, at its own size and scaled: the ink
// stays, black included; the shadow and the background go to the mask (4, 8 and 24 bits)
// or keep their alpha (32 bits).
TEST(OwnTransparency, AlphaDecidesForAutomaticAndAlpha) {
    for (TTransparencyChoice choice : {tcAuto, tcAlpha})
        for (TColorFormat format : {cf16Colors, cf256Colors, cf24Bit, cf32Bit})
            for (TScaling scaling : {scNearest, scBox, scLanczos})
                for (int side : {0, 32}) {
                    SCOPED_TRACE(testing::Message() << "choice " << int(choice) << " format " << int(format)
                                                    << " scaling " << int(scaling) << " side " << side);
                    const TLoadedSymbol symbol = LoadedSymbol(64, choice);
                    const int size = side == 0 ? 64 : side;
                    const int reach = scaling == scLanczos && side != 0 ? 3 : 0;
                    const TBitmap entry =
                        MakeIconEntryBitmap(symbol.image, symbol.extras, side, Options(side, format, scaling, choice));
                    ASSERT_EQ(entry.Width(), size);
                    if (format == cf32Bit) {
                        const TRgbaImage pixels = StraightRgbaOfBitmap(entry);
                        for (int y = 0; y < size; ++y)
                            for (int x = 0; x < size; ++x) {
                                const TPlace place = PlaceOf(x, y, size);
                                const std::uint8_t alpha = pixels.Pixels[4 * (std::size_t(y) * size + x) + 3];
                                if (NearAnotherPlace(x, y, size, reach)) continue;
                                const int expected = place == plInk ? 255 : place == plShadow ? 10 : 0;
                                ASSERT_NEAR(alpha, expected, place == plShadow ? 1 : 0) << x << "," << y;
                            }
                        continue;
                    }
                    const TIcon icon = BitmapToIcon(entry);
                    int inkShown = 0, inkSeen = 0;
                    for (int y = 0; y < size; ++y)
                        for (int x = 0; x < size; ++x) {
                            const TPlace place = PlaceOf(x, y, size);
                            const bool masked = icon.Mask.Pixel(x, y) == clWhite;
                            if (place == plInk) {
                                ++inkSeen;
                                inkShown += !masked;
                                continue;
                            }
                            if (NearAnotherPlace(x, y, size, reach)) continue;
                            ASSERT_TRUE(masked) << x << "," << y;
                        }
                    EXPECT_EQ(inkShown, inkSeen);
                }
}

// "Off" keeps everything opaque, composited over white; the black ink stays black.
TEST(OwnTransparency, OffCompositesOverWhite) {
    const TLoadedSymbol symbol = LoadedSymbol(32, tcOff);
    const TBitmap entry =
        MakeIconEntryBitmap(symbol.image, symbol.extras, 16, Options(16, cf24Bit, scBox, tcOff));
    const TIcon icon = BitmapToIcon(entry);
    EXPECT_EQ(icon.Mask.Pixel(0, 0), clBlack);
    EXPECT_EQ(entry.Pixel(0, 0), clWhite);
    EXPECT_EQ(entry.Pixel(4, 4), clBlack);
}

// A picture with one transparent colour (PNG tRNS, GIF): exactly that colour is masked,
// whatever the bottom-left pixel is; alpha on an opaque picture keeps it opaque, and
// "Automatic" on it the bottom-left rule.
TEST(OwnTransparency, OneTransparentColourAndOpaquePictures) {
    const TColor keyed = RGB(10, 200, 30);
    const TBitmap painted = test::PaintedBitmap(8, 8, [&](int x, int y) {
        if (y == 7) return clWhite;  // the bottom-left pixel
        return x < 4 ? keyed : RGB(200, 0, 0);
    });
    TPictureExtras own;
    own.OwnTransparentColor = keyed;
    struct Case {
        const TPictureExtras* extras;
        TTransparencyChoice choice;
        TColor masked;  // clNone: nothing
    };
    const TPictureExtras opaque;
    for (const Case& c : {Case{&own, tcAuto, keyed}, Case{&own, tcAlpha, keyed}, Case{&opaque, tcAlpha, clNone},
                          Case{&opaque, tcAuto, clWhite}, Case{&own, tcOff, clNone}})
        for (TColorFormat format : {cf24Bit, cf32Bit})
            for (int side : {0, 16}) {
                SCOPED_TRACE(testing::Message() << "choice " << int(c.choice) << " format " << int(format) << " side "
                                                << side << (c.extras == &own ? " own colour" : " opaque"));
                TBitmap image = painted;
                ApplyTransparencyChoice(image, c.choice, clNone, *c.extras);
                const TBitmap entry =
                    MakeIconEntryBitmap(image, *c.extras, side, Options(side, format, scNearest, c.choice));
                const int size = side == 0 ? 8 : side;
                const TIcon icon = BitmapToIcon(entry);
                const TRgbaImage pixels = format == cf32Bit ? StraightRgbaOfBitmap(entry) : TRgbaImage();
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        const TColor source = painted.Pixel(x * 8 / size, y * 8 / size);
                        const bool transparent = source == c.masked;
                        if (format == cf32Bit) {
                            ASSERT_EQ(pixels.Pixels[4 * (std::size_t(y) * size + x) + 3], transparent ? 0 : 255)
                                << x << "," << y;
                        } else {
                            ASSERT_EQ(icon.Mask.Pixel(x, y) == clWhite, transparent) << x << "," << y;
                        }
                    }
            }
}

// Padded: the picture at its proportions in the middle of the square, the margin
// transparent (masked, or white with "Off"); a square picture is the stretched one.
TEST(PaddedEntries, MarginIsTransparentAndSquaresAreUnchanged) {
    const TBitmap wide = test::PaintedBitmap(40, 20, [](int, int) { return RGB(0, 0, 255); });
    for (TColorFormat format : {cf256Colors, cf32Bit}) {
        SCOPED_TRACE(int(format));
        TIconOptions options = Options(16, format, scNearest, tcOff);
        options.Fit = fiPad;
        const TBitmap entry = MakeIconEntryBitmap(wide, {}, 16, options);
        ASSERT_EQ(entry.Width(), 16);
        ASSERT_EQ(entry.Height(), 16);
        const TRgbaImage pixels = format == cf32Bit ? StraightRgbaOfBitmap(entry) : TRgbaImage();
        const TIcon icon = BitmapToIcon(entry);
        for (int y = 0; y < 16; ++y) {
            const bool inside = y >= 4 && y < 12;
            if (format == cf32Bit) {
                ASSERT_EQ(pixels.Pixels[4 * (std::size_t(y) * 16 + 7) + 3], inside ? 255 : 0) << y;
            } else {
                EXPECT_EQ(entry.Pixel(7, y), inside ? RGB(0, 0, 255) : clWhite) << y;
                EXPECT_EQ(icon.Mask.Pixel(7, y), clBlack) << y;  // "Off": nothing masked
            }
        }
    }

    // With the picture's own alpha the margin is masked beside the ink.
    TIconOptions masked = Options(16, cf24Bit, scNearest, tcAlpha);
    masked.Fit = fiPad;
    const TRgbaImage tall = Symbol(10, 20);
    TPictureExtras extras;
    extras.Straight = std::make_shared<const TRgbaImage>(tall);
    const TIcon icon = BitmapToIcon(MakeIconEntryBitmap(BitmapFromStraightRgba(tall), extras, 16, masked));
    EXPECT_EQ(icon.Mask.Pixel(1, 6), clWhite);  // the margin
    EXPECT_EQ(icon.Mask.Pixel(14, 6), clWhite);
    EXPECT_EQ(icon.Mask.Pixel(7, 6), clBlack);  // the ink

    const TBitmap square =
        test::PaintedBitmap(20, 20, [](int x, int y) { return (x + y) % 3 ? clWhite : RGB(9, 9, 9); });
    TIconOptions stretch = Options(16, cf24Bit, scNearest, tcAuto), pad = stretch;
    pad.Fit = fiPad;
    EXPECT_EQ(MakeIconEntryBitmap(square, {}, 16, pad).SaveToMemory(),
              MakeIconEntryBitmap(square, {}, 16, stretch).SaveToMemory());
}

// No entry larger than 256: "Original" of a larger picture is reported and nothing is
// written; 256 x 256 is an icon.
TEST(OversizedEntries, OriginalAboveTheLargestSideIsRefused) {
    test::ScratchDir scratch;
    const QString path = QString::fromStdString((scratch.Path() / "big.ico").string());
    for (const TSize size : {TSize{257, 10}, TSize{10, 300}}) {
        const TBitmap image = test::FilledBitmap(size.Width, size.Height, RGB(1, 2, 3));
        const TIconOptions options = Options(0, cf24Bit, scNearest, tcOff);
        const TSize reported = OversizedEntry(image, {}, options);
        EXPECT_EQ(reported.Width, size.Width);
        EXPECT_EQ(reported.Height, size.Height);
        EXPECT_EQ(ConvertToIconFile(image, {}, path, options), cvNoIcon);
        EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
        // Scaled, the same picture makes an icon.
        EXPECT_EQ(OversizedEntry(image, {}, Options(48, cf24Bit, scNearest, tcOff)).Width, 0);
    }
    const TBitmap largest = test::FilledBitmap(256, 256, RGB(1, 2, 3));
    EXPECT_EQ(OversizedEntry(largest, {}, Options(0, cf24Bit, scNearest, tcOff)).Width, 0);
    EXPECT_GT(ConvertToIconFile(largest, {}, path, Options(0, cf24Bit, scNearest, tcOff)), 0);
}

}  // namespace
}  // namespace pictavo
