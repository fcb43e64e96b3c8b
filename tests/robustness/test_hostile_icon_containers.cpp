// Hostile ICNS files and Windows programs: cut at every length, with lengths, counts and
// addresses that point outside the file, directories that loop, and a few bytes that ask
// for gigabytes. Each is refused with its reason, or read within the file.

#include <gtest/gtest.h>

#include <zlib.h>

#include "icons/icns_reader.h"
#include "icons/ico_file.h"
#include "icons/icon_entries.h"
#include "icons/png_encoder.h"
#include "icons/program_icons.h"
#include "platform/exception.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icns_builder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A 16 x 16 run-length plane of one value: two runs of 128.
const Bytes kPlane = {0xFD, 7, 0xFD, 8};

Bytes SoundIcns() {
    return IcnsBuilder()
        .Add("TOC ", Bytes(16, 0))
        .Add("is32", Join({kPlane, kPlane, kPlane}))
        .Add("s8mk", Bytes(256, 99))
        .Add("ic04", Join({{'A', 'R', 'G', 'B'}, kPlane, kPlane, kPlane, kPlane}))
        .Add("ic07", EncodePng(StraightPicture(8, 8)))
        .Build();
}

// Lists and decodes every element; gives how many decoded.
int ReadAll(const Bytes& file) {
    int decoded = 0;
    for (const TIcnsElement& element : ListIcnsElements(file)) {
        try {
            const TRgbaImage image = DecodeIcnsElement(file, element);
            EXPECT_EQ(image.Pixels.size(), 4 * std::size_t(image.Width) * std::size_t(image.Height));
            ++decoded;
        } catch (const Exception&) {
        }
    }
    return decoded;
}

TEST(HostileIcns, EveryPrefixIsRefusedOrReadWithinIt) {
    const Bytes sound = SoundIcns();
    ASSERT_EQ(ReadAll(sound), 4);
    for (std::size_t n = 0; n < sound.size(); ++n) {
        Bytes cut(sound.begin(), sound.begin() + long(n));
        EXPECT_THROW(ListIcnsElements(cut), Exception) << n << " bytes announcing the whole file";
        // The same prefix announcing its own length: its last element is cut inside.
        if (n >= 8) {
            IcnsBuilder::SetBE32(cut, 4, std::uint32_t(n));
            try {
                ReadAll(cut);
            } catch (const Exception&) {
            }
        }
    }
}

// A chunk with the CRC libpng checks.
void AddChunk(Bytes& png, const char* type, const Bytes& data) {
    const std::size_t at = png.size();
    png.resize(at + 12 + data.size());
    IcnsBuilder::SetBE32(png, at, std::uint32_t(data.size()));
    std::copy_n(type, 4, png.begin() + long(at) + 4);
    std::copy(data.begin(), data.end(), png.begin() + long(at) + 8);
    IcnsBuilder::SetBE32(png, at + 8 + data.size(), std::uint32_t(crc32(0, png.data() + at + 4, uInt(4 + data.size()))));
}

// The start of a PNG of any size: its header and the first bytes of its pixels.
Bytes PngStart(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header(13, 0);
    IcnsBuilder::SetBE32(header, 0, width);
    IcnsBuilder::SetBE32(header, 4, height);
    header[8] = 8;  // bits
    header[9] = 6;  // RGBA
    AddChunk(png, "IHDR", header);
    AddChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0, 0});
    return png;
}

TEST(HostileIcns, SmallFilesAskingForMuchAreRefused) {
    const Bytes wide = IcnsBuilder().Add("ic10", PngStart(100000, 100000)).Build();
    const TIcnsElement element = ListIcnsElements(wide).front();
    EXPECT_EQ(element.Width, 100000);
    EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(wide, element); }),
              "The ICNS element ic10 is damaged: the entry is larger than an icon entry can be");

    Bytes huge = IcnsBuilder().Add("it32", {0, 0, 0, 0, 0xFF, 1}).Build();
    IcnsBuilder::SetBE32(huge, 12, 0xFFFFFFFFu);
    EXPECT_EQ(ExceptionText([&] { ListIcnsElements(huge); }),
              "The ICNS element it32 has a wrong length (4294967295 bytes)");
    Bytes announced = huge;
    IcnsBuilder::SetBE32(announced, 4, 0xFFFFFFFFu);
    EXPECT_EQ(ExceptionText([&] { ListIcnsElements(announced); }),
              "The ICNS file is cut off: it announces 4294967295 bytes and has 22");

    // Runs that would fill far more than the plane stop at its end.
    const Bytes runs = IcnsBuilder().Add("it32", Join({{0, 0, 0, 0}, Bytes(20000, 0xFF)})).Build();
    EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(runs, ListIcnsElements(runs).front()); }),
              "The ICNS element it32 is damaged: a run goes beyond its pixels");
}

Bytes IconFileBytes(int side) {
    TIconEntry entry;
    EXPECT_EQ(MakeStraightIconEntry(StraightPicture(side, side), false, entry), 0);
    ScratchDir dir;
    EXPECT_GT(WriteIconEntries(dir.File("a.ico"), std::span<const TIconEntry>(&entry, 1)), 0);
    return ReadFileBytes(dir.File("a.ico"));
}

// The file offset of a resource directory offset.
constexpr std::size_t kRoot = PeBuilder::kSectionOffset;

// A program with one icon group: the root holds RT_ICON then RT_GROUP_ICON.
Bytes SoundProgram() { return PeBuilder(true).AddIconFile("APP", IconFileBytes(16), 1).Build(); }

// The file offset of the directory the entry at file offset `entry` points to.
std::size_t Subdirectory(const Bytes& file, std::size_t entry) {
    return kRoot + (PeBuilder::Le32(file, entry + 4) & 0x7FFFFFFFu);
}

TEST(HostilePrograms, EveryPrefixIsRefusedOrReadWithinIt) {
    const Bytes sound = SoundProgram();
    const std::vector<TProgramIconGroup> whole = ReadProgramIconGroups(sound);
    ASSERT_EQ(whole.size(), 1u);
    for (std::size_t n = 0; n < sound.size(); ++n) {
        const Bytes cut(sound.begin(), sound.begin() + long(n));
        // Only the section's padding after the last data may go.
        try {
            const std::vector<TProgramIconGroup> groups = ReadProgramIconGroups(cut);
            ASSERT_EQ(groups.size(), 1u) << n;
            EXPECT_EQ(groups[0].IconFile, whole[0].IconFile) << n;
            EXPECT_GT(n, sound.size() - 8) << n;
        } catch (const Exception&) {
        }
    }
}

TEST(HostilePrograms, AreRefusedWithTheirReason) {
    const Bytes sound = SoundProgram();
    const std::string damaged = "The program's resources are damaged: ";
    const std::size_t iconType = kRoot + 16, groupType = kRoot + 24;
    const std::size_t groupNames = Subdirectory(sound, groupType);
    const std::size_t groupLanguages = Subdirectory(sound, groupNames + 16);
    const std::size_t groupData = kRoot + PeBuilder::Le32(sound, groupLanguages + 16 + 4);
    auto changed = [&](std::initializer_list<std::pair<std::size_t, std::uint32_t>> changes) {
        Bytes file = sound;
        for (const auto& [at, value] : changes) PeBuilder::Set32(file, at, value);
        return file;
    };
    auto with16 = [&](std::size_t at, std::uint16_t value) {
        Bytes file = sound;
        PeBuilder::Set16(file, at, value);
        return file;
    };
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"a root announcing 65535 entries", with16(kRoot + 14, 0xFFFF),
         damaged + "its directories have more entries than the file can hold"},
        {"a root announcing entries beyond its section", with16(kRoot + 14, 200), damaged + "data runs past the end of its section"},
        {"a type pointing at the root", changed({{groupType + 4, 0x80000000u}}),
         damaged + "a directory refers to itself or is shared"},
        {"a name pointing back at its type", changed({{groupNames + 16 + 4, PeBuilder::Le32(sound, groupType + 4)}}),
         damaged + "a directory refers to itself or is shared"},
        {"two types sharing a directory", changed({{iconType + 4, PeBuilder::Le32(sound, groupType + 4)}}),
         damaged + "a directory refers to itself or is shared"},
        {"a fourth level", changed({{groupLanguages + 16 + 4, 0x80000000u | std::uint32_t(groupNames - kRoot)}}),
         damaged + "the directory is deeper than three levels"},
        {"a directory offset beyond the section", changed({{groupType + 4, 0xFFFFFFF0u}}),
         damaged + "an address lies outside every section"},
        {"a name beyond the section", changed({{groupNames + 16, 0xFFFFFFF0u}}), damaged + "an address lies outside every section"},
        {"data outside every section", changed({{groupData, 0x00000010u}}), damaged + "an address lies outside every section"},
        {"data larger than its section", changed({{groupData + 4, 0xFFFFFFF0u}}), damaged + "data runs past the end of its section"},
        {"data address wrapping around", changed({{groupData, 0xFFFFFFFFu}, {groupData + 4, 2}}),
         damaged + "an address lies outside every section"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExceptionText([&] { ReadProgramIconGroups(c.file); }), c.message) << c.what;
}

TEST(HostilePrograms, FewBytesAskingForManyCopiesAreRefused) {
    // One 64 KiB image, a group naming it 65535 times: gigabytes of icon file.
    Bytes image = IconFileBytes(128);
    image.erase(image.begin(), image.begin() + 22);
    Bytes group = {0, 0, 1, 0, 0xFF, 0xFF};
    for (int i = 0; i < 0xFFFF; ++i) group.insert(group.end(), {0, 0, 0, 0, 1, 0, 32, 0, 0, 0, 1, 0, 1, 0});
    const Bytes program = PeBuilder(false).AddResource(3, "#1", image).AddResource(14, "#1", group).Build();
    EXPECT_EQ(ExceptionText([&] { ReadProgramIconGroups(program); }),
              "The program's resources are damaged: its icon groups repeat their images too often");

    // A thousand groups, each with the one image a few times over.
    PeBuilder many(true);
    many.AddResource(3, "#1", image);
    const Bytes small = {0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0,
                         32, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 1, 0};
    for (int i = 1; i <= 1000; ++i) many.AddResource(14, "#" + std::to_string(i), small);
    EXPECT_EQ(ExceptionText([&] { ReadProgramIconGroups(many.Build()); }),
              "The program's resources are damaged: its icon groups repeat their images too often");
}

}  // namespace
