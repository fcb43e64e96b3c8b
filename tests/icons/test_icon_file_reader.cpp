// Reading whole icon and cursor files: the directory, entries of every kind side by side,
// cursors' hot spots, entries outside the file, the decoding budget and the choice of the
// best entry.

#include "icons/dib.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"
#include "icons/icon_file_reader.h"
#include "platform/byte_order.h"
#include "pictures/coding_bounds.h"
#include "platform/exception.h"
#include "tests/support/bitmaps.h"
#include "tests/support/icon_bytes.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace pictavo {
namespace {

using test::DirectoryEntryAt;
using test::IconBytes;

// Joins entries made by the icon entry makers into whole icon and cursor files in memory, reads
// them with ReadIconFile and checks both what the directory states and what the entry's own data
// decodes to. KeyedEntry and StraightEntry supply the entries and IconBytes puts the directory
// before them; the tests of faulty directories then overwrite fields in those bytes before
// reading. These limits leave room for the pictures used here, so the decoding budget is met only
// in the last test, which passes its own.
const TIconReadLimits kRoomy{std::uint64_t(1) << 30, MaxDeflateOutput};

// Blue is both painted and transparent, so the mask is not empty: (x + y) % 3 is 0 at (0, 0), (1,
// 2) and (2, 1), for example. The check is an EXPECT because a fatal ASSERT cannot be used in a
// function that returns a value.
TIconEntry KeyedEntry(int side, std::uint8_t format) {
    TBitmap bitmap = test::PaintedBitmap(side, side, [](int x, int y) { return (x + y) % 3 ? test::kRed : test::kBlue; });
    bitmap.SetTransparentMode(tmFixed);
    bitmap.SetTransparentColor(test::kBlue);
    bitmap.SetTransparent(true);
    TIconEntry entry;
    EXPECT_EQ(MakeIconEntry(BitmapToIcon(bitmap), format, entry), 0);
    return entry;
}

TIconEntry StraightEntry(int side, bool png) {
    TIconEntry entry;
    EXPECT_EQ(MakeStraightIconEntry(test::StraightPicture(side, side), png, entry), 0);
    return entry;
}

TEST(IconFileReader, EveryEntryKindIsReadWithItsDirectoryAndHeader) {
    const std::vector<TIconEntry> entries = {KeyedEntry(16, cfMonochrome), KeyedEntry(16, cf16Colors),
                                             KeyedEntry(24, cf256Colors), KeyedEntry(32, cf24Bit),
                                             StraightEntry(48, false), StraightEntry(256, true)};
    const std::vector<std::uint8_t> bytes = IconBytes(entries);
    const TIconFile file = ReadIconFile(bytes, kRoomy);
    EXPECT_FALSE(file.Cursor);
    ASSERT_EQ(file.Entries.size(), entries.size());
    // In the order of the entries above; the last two are both 32 bits, and index 5 is the PNG.
    const int bits[] = {1, 4, 8, 24, 32, 32};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const TIconFileEntry& entry = file.Entries[i];
        ASSERT_TRUE(entry.Sound()) << entry.Decoded.Error;
        EXPECT_EQ(entry.Width(), entries[i].Width);
        EXPECT_EQ(entry.Header.Width, entries[i].Width);
        EXPECT_EQ(entry.Header.Height, entries[i].Height);
        EXPECT_EQ(entry.Header.BitCount, bits[i]);
        EXPECT_EQ(entry.Header.Png, i == 5);
        EXPECT_EQ(entry.Decoded.Image.Width, entries[i].Width);
        const std::span<const std::uint8_t> data = file.Data(entry);
        // With both end iterators given, std::equal also fails on different lengths, so a wrong
        // offset and a wrong size are both noticed.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), entries[i].Data.begin(), entries[i].Data.end()));
    }
    // The 256 side is stored as 0.
    EXPECT_EQ(file.Entries[5].StoredWidth, 0);
    EXPECT_EQ(file.Entries[5].Width(), 256);
    // Straight pixels come back exactly, also the colours under alpha 0.
    EXPECT_EQ(file.Entries[4].Decoded.Image.Pixels, test::StraightPicture(48, 48).Pixels);
    EXPECT_EQ(file.Entries[5].Decoded.Image.Pixels, test::StraightPicture(256, 256).Pixels);
    EXPECT_EQ(BestIconEntry(file), 5u);
}

TEST(IconFileReader, CursorKeepsItsHotSpot) {
    TIconEntry entry = StraightEntry(32, false);
    entry.Planes = 7;    // hot spot x
    entry.BitCount = 21; // hot spot y
    // The 2 is the file type of cursors. In such a directory the two 16-bit fields of planes and
    // bit count hold the hot spot, so the depth must come from the entry's own header: 32 below,
    // beside a stored 21.
    const TIconFile file = ReadIconFile(IconBytes({entry}, 2), kRoomy);
    EXPECT_TRUE(file.Cursor);
    ASSERT_EQ(file.Entries.size(), 1u);
    EXPECT_EQ(file.Entries[0].Planes, 7);
    EXPECT_EQ(file.Entries[0].BitCount, 21);
    EXPECT_EQ(file.Entries[0].Header.BitCount, 32);
    EXPECT_TRUE(file.Entries[0].Sound());
}

TEST(IconFileReader, BestEntryIsLargestThenDeepest) {
    // Three entries share the side 32 with 8, 32 and 24 bits, and the winner stands neither first
    // nor last, so position alone cannot pick it. The 16-pixel entry is deeper than the first one
    // but loses by its size.
    const TIconFile file = ReadIconFile(
        IconBytes({KeyedEntry(32, cf256Colors), StraightEntry(32, false), KeyedEntry(32, cf24Bit), KeyedEntry(16, cf24Bit)}),
        kRoomy);
    EXPECT_EQ(BestIconEntry(file), 1u);
}

TEST(IconFileReader, DirectoryThatDisagreesWithTheEntryLeavesThePixelsToTheEntry) {
    std::vector<std::uint8_t> bytes = IconBytes({StraightEntry(48, false)});
    DirectoryEntryAt(bytes, 0)[0] = 32;  // says 32 x 16 at 8 bits
    DirectoryEntryAt(bytes, 0)[1] = 16;
    // Offset 6 of a 16-byte directory entry is its bit count; width and height are the first two
    // bytes.
    PutLE16(DirectoryEntryAt(bytes, 0) + 6, 8);
    const TIconFile file = ReadIconFile(bytes, kRoomy);
    const TIconFileEntry& entry = file.Entries[0];
    EXPECT_EQ(entry.Width(), 32);
    EXPECT_EQ(entry.Header.Width, 48);
    ASSERT_TRUE(entry.Sound());
    EXPECT_EQ(entry.Decoded.Image.Width, 48);
    EXPECT_EQ(entry.Decoded.Image.Pixels, test::StraightPicture(48, 48).Pixels);
}

TEST(IconFileReader, EntriesOutsideTheFileAreRefusedAndTheOthersRead) {
    std::vector<std::uint8_t> bytes = IconBytes({StraightEntry(16, false), StraightEntry(32, false), StraightEntry(24, false)});
    PutLE32(DirectoryEntryAt(bytes, 0) + 8, 0xFFFFFFF0u);  // size far beyond the file
    // The 32-pixel entry takes 40 + 4096 + 128 = 4264 bytes. Added to 0xFFFFFFF0 in 32 bits that
    // wraps to 4248, which is inside this file of 7886 bytes, so the end must be worked out in a
    // wider type or by subtraction.
    PutLE32(DirectoryEntryAt(bytes, 1) + 12, 0xFFFFFFF0u); // offset beyond; offset + size wraps in 32 bits
    const TIconFile file = ReadIconFile(bytes, kRoomy);
    ASSERT_EQ(file.Entries.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_FALSE(file.Entries[i].InFile);
        EXPECT_TRUE(file.Data(file.Entries[i]).empty());
        EXPECT_FALSE(file.Entries[i].Decoded.Error.empty());
    }
    EXPECT_TRUE(file.Entries[2].Sound());
    // By the directory, entry 1 is larger (32 against 24), so the choice has to pass over entries
    // that were refused.
    EXPECT_EQ(BestIconEntry(file), 2u);
}

TEST(IconFileReader, NoIconOrShortDirectoryThrows) {
    const std::vector<std::uint8_t> sound = IconBytes({StraightEntry(16, false)});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Copies of a sound file with one field changed in each, so that a throw can come from that
    // field alone. The entry count is at offset 4 and the type at offset 2.
    std::vector<std::uint8_t> noEntries = sound, wrongType = sound, manyEntries = sound;
    PutLE16(noEntries.data() + 4, 0);
    PutLE16(wrongType.data() + 2, 3);
    PutLE16(manyEntries.data() + 4, 0xFFFF);  // 65535 entries: the directory alone passes the end
    // The last case keeps the 6-byte header and 4 of the 16 bytes of the first directory entry.
    for (const Case& c : {Case{"empty", {}}, Case{"short", {0, 0, 1}}, Case{"no entries", noEntries},
                          Case{"type 3", wrongType}, Case{"directory past the end", manyEntries},
                          Case{"header alone", {sound.begin(), sound.begin() + 10}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadIconFile(c.bytes, kRoomy), Exception);
    }
}

// A PNG of width x height that compresses to a few bytes: every row filter 0, every pixel 0.
std::vector<std::uint8_t> TinyHugePng(std::uint32_t width, std::uint32_t height) {
    // The signature, then the length 13 and the type of the IHDR chunk.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG numbers are big-endian, so the high byte goes first.
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(v >> s));
    // Depth 8 and colour type 6 (RGBA, 4 bytes a pixel), then compression, filter and interlace
    // methods 0.
    png.insert(png.end(), {8, 6, 0, 0, 0});
    // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12.
    const std::uint32_t crc = std::uint32_t(crc32(0, png.data() + 12, 17));
    for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(crc >> s));
    return png;
}

TEST(IconFileReader, EntriesBeyondTheDecodingLimitAreRefusedBeforeDecoding) {
    TIconEntry huge;
    huge.Data = TinyHugePng(4096, 4096);
    // Ten entries fit; more do not, however small the file.
    std::vector<TIconEntry> entries(20, StraightEntry(64, true));
    entries.push_back(huge);
    // A 64 x 64 entry takes 16384 bytes of pixels and the budget is 163840, so the eleventh is the
    // first that does not fit.
    const TIconFile file = ReadIconFile(IconBytes(entries), {10 * 4 * 64 * 64, MaxDeflateOutput});
    for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(file.Entries[i].Sound()) << i;
    for (std::size_t i = 10; i + 1 < entries.size(); ++i)
        EXPECT_EQ(file.Entries[i].Decoded.Error, "the entry's pixels exceed what decoding this file may take") << i;
    // A PNG header announcing more than its few bytes can inflate to.
    EXPECT_EQ(file.Entries.back().Header.Width, 4096);
    // This entry would also break the used-up budget, yet it gets the other message: the
    // comparison with the size of its data comes first.
    EXPECT_EQ(file.Entries.back().Decoded.Error, "the PNG entry announces more pixels than its data can hold");
}

}  // namespace
}  // namespace pictavo
