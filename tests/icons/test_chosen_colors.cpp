// 16- and 256-colour entries with a colour table of their own or dithered: read back by the
// entry reader, every shown pixel as the picture had it when its colours fit, the pixels
// under the mask black in the colours and transparent.

#include "icons/dib.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"
#include "icons/icon_entry_reader.h"
#include "tests/support/bitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace pictavo {
namespace {

constexpr TColor kKey = RGB(255, 0, 255);

// A width x height picture of `count` distinct colours (none of them black or the key), each
// at least once; with `keyed`, a band of the key colour down the middle is transparent.
TBitmap PictureOfColors(int width, int height, int count, bool keyed) {
    std::mt19937 random{unsigned(count)};
    std::vector<TColor> colors;
    std::set<TColor> seen{clBlack, kKey};
    while (int(colors.size()) < count) {
        const TColor c = TColor(random() & 0xFFFFFF);
        if (seen.insert(c).second) colors.push_back(c);
    }
    TBitmap bitmap = test::PaintedBitmap(width, height, [&](int x, int y) {
        if (keyed && x >= width / 2 - 1 && x <= width / 2) return kKey;
        return colors[std::size_t(y * width + x) % colors.size()];
    });
    if (keyed) {
        bitmap.SetTransparentMode(tmFixed);
        bitmap.SetTransparentColor(kKey);
        bitmap.SetTransparent(true);
    }
    return bitmap;
}

TDecodedEntry Decoded(const TBitmap& bitmap, std::uint8_t format, TPaletteChoice palette, TDither dither) {
    TIconEntry entry;
    EXPECT_EQ(MakeIconEntry(BitmapToIcon(bitmap), format, entry, palette, dither), 0);
    TDecodedEntry decoded = DecodeIconEntry(entry.Data);
    EXPECT_TRUE(decoded.Ok()) << decoded.Error;
    return decoded;
}

TEST(ChosenColorEntries, PicturesWhoseColorsFitAreExact) {
    struct TCase {
        std::uint8_t Format;
        int Colors;
        bool Keyed;
    };
    // The key takes a colour of its own: black, for the pixels under the mask.
    for (const TCase& c : {TCase{cf256Colors, 200, false}, TCase{cf256Colors, 255, true}, TCase{cf16Colors, 16, false},
                           TCase{cf16Colors, 15, true}, TCase{cf16Colors, 3, true}})
        for (TDither dither : {diNone, diDiffusion}) {
            SCOPED_TRACE(testing::Message() << int(c.Format) << " " << c.Colors << (c.Keyed ? " keyed" : "")
                                            << " dither " << dither);
            const TBitmap picture = PictureOfColors(24, 20, c.Colors, c.Keyed);
            const TDecodedEntry entry = Decoded(picture, c.Format, paAdaptive, dither);
            ASSERT_EQ(entry.BitCount, c.Format == cf16Colors ? 4 : 8);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x) {
                    const std::uint8_t* p = entry.Image.Pixels.data() + 4 * (std::size_t(y) * 24 + x);
                    const TColor want = picture.Pixel(x, y);
                    if (c.Keyed && want == kKey)
                        ASSERT_EQ(RGB(p[0], p[1], p[2]) | TColor(p[3]) << 24, clBlack) << x << "," << y;
                    else
                        ASSERT_EQ(RGB(p[0], p[1], p[2]) | TColor(p[3]) << 24, want | 0xFF000000u) << x << "," << y;
                }
        }
}

TEST(ChosenColorEntries, TheMaskKeepsWorkingWhenTheTableIsFull) {
    // 16 colours, none black, and transparent pixels: black takes an entry, the colours share
    // the other 15.
    const TBitmap picture = PictureOfColors(24, 20, 16, true);
    const TDecodedEntry entry = Decoded(picture, cf16Colors, paAdaptive, diNone);
    std::set<TColor> shown;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            const std::uint8_t* p = entry.Image.Pixels.data() + 4 * (std::size_t(y) * 24 + x);
            const bool masked = picture.Pixel(x, y) == kKey;
            ASSERT_EQ(p[3], masked ? 0 : 255) << x << "," << y;
            if (masked) ASSERT_EQ(RGB(p[0], p[1], p[2]), clBlack);
            else shown.insert(RGB(p[0], p[1], p[2]));
        }
    EXPECT_EQ(shown.size(), 15u);
}

TEST(ChosenColorEntries, FixedTableWithDiffusionKeepsTheTableAndFlatAreas) {
    // A colour of the table stays flat; one between entries mixes them to its mean.
    const TColor between = RGB(0x60, 0x90, 0x30);
    for (const TColor flat : {clWhite, IconPalette256()[100], between}) {
        SCOPED_TRACE(flat);
        TIconEntry entry;
        const TIcon icon = BitmapToIcon(test::FilledBitmap(16, 8, flat));
        ASSERT_EQ(MakeIconEntry(icon, cf256Colors, entry, paFixed, diDiffusion), 0);
        for (std::size_t i = 0; i < 256; ++i) {
            const TColor c = IconPalette256()[i];
            ASSERT_EQ(RGB(entry.Data[40 + 4 * i + 2], entry.Data[40 + 4 * i + 1], entry.Data[40 + 4 * i]), c) << i;
        }
        const TDecodedEntry decoded = DecodeIconEntry(entry.Data);
        ASSERT_TRUE(decoded.Ok());
        std::set<TColor> seen;
        double green = 0;
        for (std::size_t i = 0; i < decoded.Image.Pixels.size(); i += 4) {
            seen.insert(RGB(decoded.Image.Pixels[i], decoded.Image.Pixels[i + 1], decoded.Image.Pixels[i + 2]));
            green += decoded.Image.Pixels[i + 1];
        }
        if (flat == between) {
            EXPECT_GT(seen.size(), 1u);
            EXPECT_NEAR(green / (16 * 8), 0x90, 3);
        } else {
            EXPECT_EQ(seen, std::set<TColor>{flat});
        }
    }
}

}  // namespace
}  // namespace pictavo
