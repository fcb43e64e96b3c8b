// Hostile icon and cursor files: cut at every length, with counts, offsets and sizes that
// point outside the file or wrap in 32 bits. Each is refused with its reason, or read
// within the file.

#include "icons/icon_entries.h"
#include "icons/icon_file_reader.h"
#include "icons/icon_findings.h"
#include "pictures/coding_bounds.h"
#include "platform/byte_order.h"
#include "platform/exception.h"
#include "tests/support/icon_bytes.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SoundIcon() {
    std::vector<TIconEntry> entries(2);
    EXPECT_EQ(MakeStraightIconEntry(test::StraightPicture(16, 16), false, entries[0]), 0);
    EXPECT_EQ(MakeStraightIconEntry(test::StraightPicture(32, 32), true, entries[1]), 0);
    return test::IconBytes(entries);
}

// Reads, checks and picks as the loader and --check do; how many entries were decoded, or
// -1 when the file was refused.
int ReadAll(const Bytes& bytes) {
    try {
        const TIconFile file = ReadIconFile(bytes, {DecodingBudget(bytes.size()), MaxDeflateOutput});
        int sound = 0;
        for (const TIconFileEntry& entry : file.Entries) {
            EXPECT_LE(file.Data(entry).size(), bytes.size());
            if (entry.Sound()) ++sound;
        }
        FindIconProblems(file);
        BestIconEntry(file);
        return sound;
    } catch (const Exception&) {
        return -1;
    }
}

TEST(HostileIconFiles, EveryPrefixIsRefusedOrReadWithinIt) {
    const Bytes sound = SoundIcon();
    ASSERT_EQ(ReadAll(sound), 2);
    const std::size_t firstEnd = GetLE32(sound.data() + 6 + 12) + std::size_t(GetLE32(sound.data() + 6 + 8));
    for (std::size_t n = 0; n < sound.size(); ++n) {
        const Bytes cut(sound.begin(), sound.begin() + std::ptrdiff_t(n));
        // The directory must be whole; then each entry is read once its data is.
        EXPECT_EQ(ReadAll(cut), n < 6 + 2 * 16 ? -1 : n >= firstEnd ? 1 : 0) << n;
    }
}

TEST(HostileIconFiles, FieldsPointingOutsideTheFileAreRefused) {
    struct Case {
        const char* name;
        std::size_t at;  // within the first directory entry
        std::uint32_t value;
    };
    for (const Case& c : {Case{"size wraps with the offset", 8, 0xFFFFFFFFu}, Case{"offset at the end", 12, 0xFFFFFFFFu},
                          Case{"no bytes", 8, 0}, Case{"offset inside the header", 12, 2}}) {
        SCOPED_TRACE(c.name);
        Bytes bytes = SoundIcon();
        PutLE32(test::DirectoryEntryAt(bytes, 0) + c.at, c.value);
        EXPECT_EQ(ReadAll(bytes), 1);  // the other entry is read
    }
    Bytes many = SoundIcon();
    PutLE16(many.data() + 4, 0xFFFF);
    EXPECT_EQ(ReadAll(many), -1);
}

}  // namespace
}  // namespace pictavo
