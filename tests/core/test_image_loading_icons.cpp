// Icons, cursors, ICNS files and Windows programs loaded as pictures: the best entry with
// its alpha as the working picture, every entry kept for the conversion, and our own icons
// read back exactly.

#include "core/conversion.h"
#include "core/image_loading.h"
#include "icons/icon_entries.h"
#include "icons/png_encoder.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icns_builder.h"
#include "tests/support/icon_bytes.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

// Builds icons, cursors, ICNS files and Windows programs in memory, writes them to a scratch
// folder and loads them as pictures. Load() checks that bitmap and extras agree and hands back the
// straight pixels, which the tests compare with the generated picture of the expected size. The
// last test goes the whole way round: it converts a picture to an icon file, loads that file and
// compares each entry with what was written.
TIconEntry Straight(int side, bool png) {
    TIconEntry entry;
    EXPECT_EQ(MakeStraightIconEntry(test::StraightPicture(side, side), png, entry), 0);
    return entry;
}

class ImageLoadingIcons : public ::testing::Test {
protected:
    QString Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test::WriteFileBytes(scratch_.File(name), bytes);
        return QString::fromStdString(scratch_.File(name));
    }
    // Loads path; the picture's straight pixels (and the extras).
    TRgbaImage Load(const QString& path, TPictureExtras& extras) const {
        TBitmap image;
        EXPECT_TRUE(LoadImageInto(path, image, &extras).Loaded());
        EXPECT_TRUE(image.HasAlpha());
        EXPECT_TRUE(extras.Straight);
        // The EXPECT above does not stop the function, so this avoids dereferencing a null
        // pointer. The empty picture returned then fails the caller's comparison.
        if (!extras.Straight) return {};
        EXPECT_EQ(image.Width(), extras.Straight->Width);
        return *extras.Straight;
    }
    test::ScratchDir scratch_;
};

TEST_F(ImageLoadingIcons, EachContainerGivesItsBestPictureWithItsAlpha) {
    // The largest entry stands in the middle, so taking the first or the last one would fail.
    const std::vector<std::uint8_t> icon = test::IconBytes({Straight(16, false), Straight(48, true), Straight(32, false)});
    std::vector<std::uint8_t> cursor = test::IconBytes({Straight(24, false)}, 2);
    // The TOC element comes first and holds no picture, so it has to be passed over; of the two
    // PNG elements the 128-pixel one must win.
    const std::vector<std::uint8_t> icns = test::IcnsBuilder()
                                               .Add("TOC ", std::vector<std::uint8_t>(8, 0))
                                               .Add("ic11", EncodePng(test::StraightPicture(32, 32)))
                                               .Add("ic07", EncodePng(test::StraightPicture(128, 128)))
                                               .Build();
    // Two resources, with the smaller one added first. The expected 48 pixels and three entries
    // are MAINICON's own; merging both resources would give four entries.
    const std::vector<std::uint8_t> program = test::PeBuilder(true)
                                                  .AddIconFile("#7", test::IconBytes({Straight(20, false)}, 2), 20)
                                                  .AddIconFile("MAINICON", icon, 1)
                                                  .Build();
    struct Case {
        const char* name;
        // A reference into the vectors above, which outlive the loop; the temporary Case objects
        // copy no file bytes.
        const std::vector<std::uint8_t>& bytes;
        int side;
        std::size_t entries;  // kept in the extras; 0 for none
    };
    for (const Case& c : {Case{"app.ico", icon, 48, 3}, Case{"app", icon, 48, 3}, Case{"arrow.cur", cursor, 24, 1},
                          Case{"app.icns", icns, 128, 0}, Case{"setup.exe", program, 48, 3}}) {
        SCOPED_TRACE(c.name);
        TPictureExtras extras;
        const TRgbaImage pixels = Load(Write(c.name, c.bytes), extras);
        EXPECT_EQ(pixels.Pixels, test::StraightPicture(c.side, c.side).Pixels);
        // An ICNS file gives a picture but no icon entries, so a missing Icon counts as 0.
        EXPECT_EQ(extras.Icon ? extras.Icon->Entries.size() : 0u, c.entries);
    }
}

// A PNG of a few bytes whose header announces 4096 x 4096 pixels is refused before its
// pixels are allocated, and the next smaller element is taken.
TEST_F(ImageLoadingIcons, AnIcnsPngAnnouncingMorePixelsThanItsDataHoldsIsPassedOver) {
    std::vector<std::uint8_t> bomb = EncodePng(test::StraightPicture(1, 1));
    // Offset 16 follows the 8-byte PNG signature and the chunk's 4-byte length and 4-byte type;
    // the height comes four bytes later. At four bytes a pixel, 4096 x 4096 would take 64 MiB.
    test::IcnsBuilder::SetBE32(bomb, 16, 4096);  // the IHDR's width and height
    test::IcnsBuilder::SetBE32(bomb, 20, 4096);
    const std::vector<std::uint8_t> withSmaller =
        test::IcnsBuilder().Add("ic10", bomb).Add("ic07", EncodePng(test::StraightPicture(128, 128))).Build();
    TPictureExtras extras;
    EXPECT_EQ(Load(Write("two.icns", withSmaller), extras).Pixels, test::StraightPicture(128, 128).Pixels);

    TBitmap image;
    // With no smaller element to fall back on, the reason for the refusal has to reach the caller.
    const std::string error = test::ExceptionText(
        [&] { LoadImageInto(Write("bomb.icns", test::IcnsBuilder().Add("ic10", bomb).Build()), image); });
    EXPECT_NE(error.find("the PNG entry announces more pixels than its data can hold"), std::string::npos) << error;
}

// Our writer's entries, BMP and PNG, read back byte for byte and pixel for pixel as the
// entry bitmaps they were made of.
TEST_F(ImageLoadingIcons, OurOwnIconsReadBackExactly) {
    // The picture is not square, so each square entry needs padding, and the reading must bring
    // back the padding too.
    const TRgbaImage source = test::StraightPicture(40, 30);
    TPictureExtras extras;
    extras.Straight = std::make_shared<const TRgbaImage>(source);
    TBitmap picture = BitmapFromStraightRgba(source);
    // The sides cover shrinking (16), the picture's own width (40) and enlarging (256).
    TIconOptions options{{16, 40, 256}, cf32Bit, scLanczos, peAuto, tcAlpha, fiPad};
    // This must come before the conversion. The same picture and extras are used again below to
    // build the expected entries, so changing them in between would spoil the comparison.
    ApplyTransparencyChoice(picture, tcAlpha, clNone, extras);
    const QString path = QString::fromStdString(scratch_.File("own.ico"));
    std::vector<TIconEntry> written;
    ASSERT_GT(ConvertToIconFile(picture, extras, path, options, &written), 0);

    TPictureExtras loaded;
    const TRgbaImage best = Load(path, loaded);
    ASSERT_TRUE(loaded.Icon);
    // Equal counts are required before the loop, which uses one index for the loaded entries, the
    // written entries and the sides.
    ASSERT_EQ(loaded.Icon->Entries.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const TIconFileEntry& entry = loaded.Icon->Entries[i];
        ASSERT_TRUE(entry.Sound()) << entry.Decoded.Error;
        const std::span<const std::uint8_t> data = loaded.Icon->Data(entry);
        // The form with both end iterators also compares the lengths, so a shorter or longer entry
        // fails.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), written[i].Data.begin(), written[i].Data.end()));
        const int side = options.Sides[i];
        // Compares the decoded pixels with a freshly made entry bitmap of the same side. The byte
        // comparison above cannot show a decoder fault, as it decodes nothing.
        EXPECT_EQ(entry.Decoded.Image.Pixels,
                  StraightRgbaOfBitmap(MakeIconEntryBitmap(picture, extras, side, options)).Pixels);
    }
    // The best entry is the largest one, even though it was enlarged from a picture 40 pixels
    // wide.
    EXPECT_EQ(best.Width, 256);

}

}  // namespace
}  // namespace pictavo
