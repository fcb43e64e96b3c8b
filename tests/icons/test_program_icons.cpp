// The icon groups inside Windows programs: programs built in the test from icon files of
// our own writer, 32 and 64-bit, whose groups must come back as the same files; and the
// files that are no program or whose resources say something impossible.

#include "icons/ico_file.h"
#include "icons/icon_entries.h"
#include "icons/program_icons.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ExceptionText;
using test::PeBuilder;

// An icon file of our writer with an entry per side, BMP or PNG.
Bytes IconFile(std::initializer_list<std::pair<int, bool>> sides) {
    std::vector<TIconEntry> entries;
    for (const auto& [side, png] : sides) {
        TIconEntry entry;
        // The function returns a value, so a fatal gtest assertion is not possible here; an
        // exception still ends the calling test as failed.
        if (MakeStraightIconEntry(test::StraightPicture(side, side), png, entry) != 0) throw std::runtime_error("entry");
        entries.push_back(std::move(entry));
    }
    test::ScratchDir dir;
    // A result of 0 or less counts as a failure. The file is read back while dir is still in
    // scope.
    if (WriteIconEntries(dir.File("a.ico"), entries) <= 0) throw std::runtime_error("icon file");
    return test::ReadFileBytes(dir.File("a.ico"));
}

// The same file as a cursor: type 2, a hot spot in place of planes and bits.
Bytes CursorFile(const Bytes& icon) {
    Bytes cursor = icon;
    // The type is a little-endian 16-bit field at offset 2, so changing its low byte from 1 to 2
    // is enough.
    cursor[2] = 2;
    for (std::size_t i = 0; i < PeBuilder::Le16(icon, 4); ++i) {
        // Entry i starts at 6 + 16 * i. The hot spots differ from entry to entry, (3, 0), then (4,
        // 7), so values taken from the wrong entry would show.
        PeBuilder::Set16(cursor, 6 + 16 * i + 4, std::uint16_t(3 + i));
        PeBuilder::Set16(cursor, 6 + 16 * i + 6, std::uint16_t(7 * i));
    }
    return cursor;
}

// The parameter chooses the program's format: true for 64-bit, false for 32-bit.
class ProgramIcons : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramIcons, GroupsComeBackAsTheirIconFiles) {
    const Bytes main = IconFile({{16, false}, {32, false}, {256, true}});
    const Bytes other = IconFile({{48, false}, {20, true}});
    const Bytes cursor = CursorFile(IconFile({{32, false}}));
    // The group with an id is added before the named one, so the order expected below cannot be
    // the order of adding.
    const Bytes program = PeBuilder(GetParam())
                              .AddResource(16, "#1", Bytes(92, 1))  // a version resource
                              .AddIconFile("#101", other, 10)
                              .AddIconFile("MAINICON", main, 1)
                              .AddIconFile("ARROW", cursor, 1)
                              .Build();
    const std::vector<TProgramIconGroup> groups = ReadProgramIconGroups(program);
    ASSERT_EQ(groups.size(), 3u);
    // Names before ids, as the directory keeps them; cursors after icons.
    EXPECT_EQ(groups[0].Name, "MAINICON");
    EXPECT_FALSE(groups[0].Cursor);
    // The whole file is compared. A group resource holds a 2-byte image id where an icon file
    // holds a 4-byte offset, so the reader has to work out the offsets again to get the same
    // bytes.
    EXPECT_EQ(groups[0].IconFile, main);
    EXPECT_EQ(groups[1].Name, "#101");
    EXPECT_EQ(groups[1].IconFile, other);
    EXPECT_EQ(groups[2].Name, "ARROW");
    EXPECT_TRUE(groups[2].Cursor);
    EXPECT_EQ(groups[2].IconFile, cursor);
}

TEST_P(ProgramIcons, ImagesInTheGroupsLanguage) {
    const Bytes icon = IconFile({{16, false}});
    // Resource type 3 is a single icon image. Image 1 exists here in two languages, and the one
    // added first is 300 bytes of 9; taking it in place of the image in the group's language 0x409
    // would give another file.
    const Bytes program = PeBuilder(GetParam())
                              .AddResource(3, "#1", Bytes(300, 9), 0x407)
                              .AddIconFile("#1", icon, 1, 0x409)
                              .Build();
    const std::vector<TProgramIconGroup> groups = ReadProgramIconGroups(program);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].IconFile, icon);
}

TEST_P(ProgramIcons, ProgramsWithoutIconsGiveNone) {
    EXPECT_TRUE(ReadProgramIconGroups(PeBuilder(GetParam()).AddResource(16, "#1", Bytes(92, 1)).Build()).empty());
    // No resource directory at all.
    Bytes bare = PeBuilder(GetParam()).AddResource(16, "#1", Bytes(8, 1)).Build();
    // The optional header follows the 4-byte signature and the 20-byte file header. Its data
    // directories begin at 96 in PE32 and at 112 in PE32+, take 8 bytes each, and the resources
    // are number 2.
    const std::size_t directory = PeBuilder::kPeOffset + 24 + (GetParam() ? 112 : 96) + 8 * 2;
    // Address and size are both cleared, which is how a program states that it has no resources.
    PeBuilder::Set32(bare, directory, 0);
    PeBuilder::Set32(bare, directory + 4, 0);
    EXPECT_TRUE(ReadProgramIconGroups(bare).empty());
}

INSTANTIATE_TEST_SUITE_P(Pe, ProgramIcons, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pe64" : "Pe32"; });

TEST(ProgramIconsErrors, SayWhatIsWrong) {
    const Bytes sound = PeBuilder(false).AddIconFile("#1", IconFile({{16, false}}), 1).Build();
    // Works on a copy of the sound program, so a case has a single fault and the cases do not
    // affect one another.
    auto changed = [&](std::size_t at, std::uint32_t value, int bytes = 4) {
        Bytes file = sound;
        if (bytes == 2)
            PeBuilder::Set16(file, at, std::uint16_t(value));
        else
            PeBuilder::Set32(file, at, value);
        return file;
    };
    // The offsets in the cases count from these two. From pe, 6 is the number of sections and 20
    // the optional header's size. From optional, 96 + 16 is the resource directory's address in
    // PE32, and 224 + 20 the file position of the first section's data, 224 being the size of the
    // whole PE32 optional header.
    const std::size_t pe = PeBuilder::kPeOffset, optional = pe + 24;
    const std::string notProgram = "The file is not a Windows program: ", damaged = "The program's resources are damaged: ";
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"empty", Bytes{}, notProgram + "it has no MZ header"},
        {"an icon file", IconFile({{16, false}}), notProgram + "it has no MZ header"},
        {"PE header beyond the file", changed(0x3C, 0xFFFFFFF0u), notProgram + "its PE header lies beyond the end of the file"},
        {"16-bit", changed(pe, 'N' | ('E' << 8), 2), notProgram + "it is a 16-bit program"},
        {"no PE signature", changed(pe, 'P' | ('X' << 8), 2), notProgram + "it has no PE header"},
        {"cut in the PE header", Bytes(sound.begin(), sound.begin() + long(pe) + 10), notProgram + "its PE header is cut off"},
        {"optional header beyond the file", changed(pe + 20, 0xFFFF, 2), notProgram + "its optional header is cut off"},
        {"ROM image", changed(optional, 0x107, 2), notProgram + "its optional header is neither PE32 nor PE32+"},
        {"sections beyond the file", changed(pe + 6, 0xFFFF, 2), notProgram + "its section table is cut off"},
        {"resources outside every section", changed(optional + 96 + 16, 0x7000), damaged + "an address lies outside every section"},
        {"resources in the last bytes of the section", changed(optional + 96 + 16, PeBuilder::kSectionAddress + std::uint32_t(sound.size() - PeBuilder::kSectionOffset) - 8),
         damaged + "data runs past the end of its section"},
        {"section data beyond the file", changed(optional + 224 + 20, 0x7FFFFFF0), damaged + "data lies beyond the end of the file"},
    };
    // The text must match in full, so a file refused for another reason than the intended one
    // fails the case.
    for (const auto& c : cases) EXPECT_EQ(ExceptionText([&] { ReadProgramIconGroups(c.file); }), c.message) << c.what;
}

TEST(ProgramIconsErrors, AGroupWithoutItsImage) {
    // A group whose images were left out: only the group resource goes in.
    const Bytes icon = IconFile({{16, false}});
    // The 6-byte header and the first 12 bytes of the directory entry are the same in a file and
    // in a resource; the 2-byte image id then takes the place of the 4-byte offset.
    Bytes group(icon.begin(), icon.begin() + 6 + 12);
    group.insert(group.end(), {7, 0});
    // Type 14 is an icon group. No resource of type 3 is added, so id 7 leads nowhere.
    EXPECT_EQ(ExceptionText([&] { ReadProgramIconGroups(PeBuilder(true).AddResource(14, "APP", group).Build()); }),
              "The program's icon group APP refers to image 7, which the program does not have");
}

}  // namespace
}  // namespace pictavo
