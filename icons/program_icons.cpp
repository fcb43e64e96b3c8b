/*
 * Takes the icon and cursor groups out of a Windows program's bytes and rebuilds each as an .ico
 * or .cur file in memory. ReadHeaders fills a TProgram with sections and finds the resource
 * directory, ReadResources walks that tree into lists by type, and GroupFile joins a group with
 * the images it names. Sections must be added before the first At call, since addresses resolve
 * only through them. Spans along the way point into the caller's bytes; the finished files are
 * copies. Malformed input throws, while a program with no resource directory gives an empty list.
 */
#include "icons/program_icons.h"

#include "platform/byte_order.h"
#include "platform/exception.h"
#include "platform/translation.h"

#include <algorithm>
#include <map>
#include <set>

namespace pictavo {

namespace {

// Windows' resource type ids; a group's type is its image type plus 11.
constexpr std::uint32_t kCursor = 1, kIcon = 3, kCursorGroup = 12, kIconGroup = 14;
// Set in an entry's first field it marks a name instead of an id, in the second a subdirectory
// instead of data.
constexpr std::uint32_t kHighBit = 0x80000000u;
// Both entry kinds begin with 8 bytes of properties and a 4-byte size; the group's ends in a
// 2-byte image id (14), the file's in a 4-byte offset (16).
constexpr std::size_t kGroupHeaderBytes = 6, kGroupEntryBytes = 14, kIcoEntryBytes = 16;

// The reason goes through Tr here, so callers pass it untranslated.
[[noreturn]] void NotAProgram(const char* reason) {
    throw Exception(FormatText(Tr("The file is not a Windows program: %s"), {Tr(reason)}));
}

[[noreturn]] void Damaged(const char* reason) {
    throw Exception(FormatText(Tr("The program's resources are damaged: %s"), {Tr(reason)}));
}

struct TSection {
    std::uint64_t Address = 0;  // relative to the image base
    std::uint64_t Size = 0;     // of its data in the file
    std::uint64_t Offset = 0;   // of its data in the file
};

// The program's file with its sections: bytes by their address in the loaded image, each
// range checked against its section and the file.
class TProgram {
public:
    // Keeps a view, not a copy: the file's bytes must outlive this object.
    explicit TProgram(std::span<const std::uint8_t> file) : file_(file) {}

    // Takes file offsets, for headers read before any section is known. Comparing length with what
    // remains after offset avoids a sum that could wrap.
    std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t length, const char* reason) const {
        if (offset > file_.size() || length > file_.size() - offset) NotAProgram(reason);
        return file_.subspan(std::size_t(offset), std::size_t(length));
    }

    void AddSection(const TSection& section) { sections_.push_back(section); }

    // length bytes at address; the whole range inside one section's data.
    std::span<const std::uint8_t> At(std::uint64_t address, std::uint64_t length) const {
        // The first section holding the address decides. With Address 0x1000, Size 0x200 and
        // Offset 0x400, address 0x1010 is 0x10 within and reads from file offset 0x410. An address
        // equal to a section's end is outside it, even for a length of 0.
        for (const TSection& section : sections_) {
            if (address < section.Address || address - section.Address >= section.Size) continue;
            const std::uint64_t within = address - section.Address;
            if (length > section.Size - within) Damaged(PICTAVO_N_("data runs past the end of its section"));
            const std::uint64_t offset = section.Offset + within;
            if (offset > file_.size() || length > file_.size() - offset)
                Damaged(PICTAVO_N_("data lies beyond the end of the file"));
            return file_.subspan(std::size_t(offset), std::size_t(length));
        }
        Damaged(PICTAVO_N_("an address lies outside every section"));
    }

    std::size_t FileSize() const { return file_.size(); }

private:
    std::span<const std::uint8_t> file_;
    std::vector<TSection> sections_;
};

// Address is relative to the image base, unlike the tree's own offsets, which count from the root
// directory.
struct TResourceData {
    std::uint64_t Address = 0;
    std::uint64_t Size = 0;
};

// One resource name or id with its data in each language, in the directory's order.
struct TResource {
    std::string Name;  // "NAME" or "#id"
    bool Named = false;
    std::uint32_t Id = 0;
    // Not empty in any resource ReadResources keeps; GroupFile relies on that when it calls
    // front().
    std::vector<std::pair<std::uint32_t, TResourceData>> Languages;
};

// Expects a code point up to 0x10FFFF that is no surrogate. U+20AC takes the three-byte branch and
// gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// UTF-16LE to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = GetLE16(bytes.data() + 2 * i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = GetLE16(bytes.data() + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the lone unit is replaced; the unit after it gets its own turn in the loop.
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

// The resource tree: types, names, languages. Its offsets count from the start of the
// root directory. Each directory is read once, the tree is three levels deep, and the
// entries read in all are bounded by the file's size, so a hostile tree ends quickly.
class TResourceTree {
public:
    // An entry takes 8 bytes, so an 80,000-byte file allows 10,000 entries over all directories
    // together.
    TResourceTree(const TProgram& program, std::uint64_t rootAddress)
        : program_(program), root_(rootAddress), entryBudget_(program.FileSize() / 8) {}

    // Name is filled when Named is set, otherwise Id. Target counts from the root and leads to a
    // subdirectory or to a data entry, as Directory tells.
    struct TEntry {
        bool Named = false;
        std::uint32_t Id = 0;
        std::string Name;
        bool Directory = false;
        std::uint32_t Target = 0;
    };

    std::vector<TEntry> Directory(std::uint32_t offset) {
        // The set spans the whole tree, so two parents with one child directory fail as well as a
        // loop. Data entries are not tracked and may be shared.
        if (!visited_.insert(offset).second) Damaged(PICTAVO_N_("a directory refers to itself or is shared"));
        const std::span<const std::uint8_t> header = program_.At(root_ + offset, 16);
        const std::uint64_t named = GetLE16(header.data() + 12), ids = GetLE16(header.data() + 14);
        const std::uint64_t count = named + ids;
        // Checked before the table is read and the vector allocated, which also keeps the
        // subtraction below from wrapping.
        if (count > entryBudget_) Damaged(PICTAVO_N_("its directories have more entries than the file can hold"));
        entryBudget_ -= count;
        // An empty directory may end exactly where its section does, and At would refuse even 0
        // bytes there.
        if (count == 0) return {};
        const std::span<const std::uint8_t> table = program_.At(root_ + offset + 16, 8 * count);
        std::vector<TEntry> entries(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* p = table.data() + 8 * i;
            const std::uint32_t name = GetLE32(p), target = GetLE32(p + 4);
            TEntry& entry = entries[i];
            entry.Named = (name & kHighBit) != 0;
            if (entry.Named)
                entry.Name = NameAt(name & ~kHighBit);
            else
                entry.Id = name;
            entry.Directory = (target & kHighBit) != 0;
            entry.Target = target & ~kHighBit;
        }
        return entries;
    }

    // All 16 bytes must be present, though only the address and size at the front are used.
    TResourceData DataEntry(std::uint32_t offset) const {
        const std::span<const std::uint8_t> entry = program_.At(root_ + offset, 16);
        return {GetLE32(entry.data()), GetLE32(entry.data() + 4)};
    }

private:
    // A name is a 2-byte count of UTF-16 units followed by the units: a count of 4 means 8 bytes
    // of text.
    std::string NameAt(std::uint32_t offset) const {
        const std::uint64_t length = GetLE16(program_.At(root_ + offset, 2).data());
        return Utf8FromUtf16(program_.At(root_ + offset + 2, 2 * length));
    }

    const TProgram& program_;
    std::uint64_t root_;
    std::uint64_t entryBudget_;
    std::set<std::uint32_t> visited_;
};

// The sections and the resource directory's address, or 0 when the program has none.
std::uint64_t ReadHeaders(std::span<const std::uint8_t> file, TProgram& program) {
    // 64 bytes are just enough for the 4-byte PE offset at 0x3C.
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') NotAProgram(PICTAVO_N_("it has no MZ header"));
    const std::uint64_t peAt = GetLE32(file.data() + 0x3C);
    const std::span<const std::uint8_t> signature = program.Bytes(peAt, 4, PICTAVO_N_("its PE header lies beyond the end of the file"));
    if (signature[0] == 'N' && signature[1] == 'E') NotAProgram(PICTAVO_N_("it is a 16-bit program"));
    // The signature span is exactly 4 bytes long, so both zeros after the letters are compared
    // too.
    if (!std::equal(signature.begin(), signature.end(), "PE\0\0"))
        NotAProgram(PICTAVO_N_("it has no PE header"));
    const std::span<const std::uint8_t> coff = program.Bytes(peAt + 4, 20, PICTAVO_N_("its PE header is cut off"));
    const std::uint64_t sectionCount = GetLE16(coff.data() + 2);
    const std::uint64_t optionalSize = GetLE16(coff.data() + 16);
    const std::span<const std::uint8_t> optional =
        program.Bytes(peAt + 24, optionalSize, PICTAVO_N_("its optional header is cut off"));
    if (optional.size() < 2) NotAProgram(PICTAVO_N_("its optional header is cut off"));
    const std::uint16_t magic = GetLE16(optional.data());
    // Where the optional header keeps its number of data directories. PE32+ has it 16 bytes later
    // because four stack and heap sizes grow from 4 to 8 bytes.
    std::size_t countAt = 0;
    if (magic == 0x10B)
        countAt = 92;  // PE32
    else if (magic == 0x20B)
        countAt = 108;  // PE32+
    else
        NotAProgram(PICTAVO_N_("its optional header is neither PE32 nor PE32+"));

    // The table starts after the optional header's stated size, not after a size assumed from its
    // magic; 24 is the 4-byte signature plus the 20-byte COFF header.
    const std::span<const std::uint8_t> sections =
        program.Bytes(peAt + 24 + optionalSize, 40 * sectionCount, PICTAVO_N_("its section table is cut off"));
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* p = sections.data() + 40 * i;
        const std::uint64_t virtualSize = GetLE32(p + 8), rawSize = GetLE32(p + 16);
        // Past its virtual size a section holds nothing of the image; a virtual size of 0
        // (old linkers) means the raw size.
        const std::uint64_t size = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        // The range is not compared with the file here. At does that on reading, so a bad section
        // that no icon needs does not stop the work.
        program.AddSection({GetLE32(p + 12), size, GetLE32(p + 20)});
    }

    // The resource directory is the third of the data directories.
    constexpr std::uint64_t kResources = 2;
    // A header too short for the directory means no resources, not an error.
    if (optional.size() < countAt + 4) return 0;
    const std::uint64_t directories = GetLE32(optional.data() + countAt);
    // 92 + 4 + 16 = 112 for PE32, 128 for PE32+.
    const std::uint64_t directoryAt = countAt + 4 + 8 * kResources;
    if (directories <= kResources || optional.size() < directoryAt + 8) return 0;
    const std::uint64_t address = GetLE32(optional.data() + directoryAt);
    const std::uint64_t size = GetLE32(optional.data() + directoryAt + 4);
    // The size only tells whether resources exist; reads in the tree are bounded by the section
    // instead.
    return size == 0 ? 0 : address;
}

// The resources of the four types the icons need, by type.
std::map<std::uint32_t, std::vector<TResource>> ReadResources(const TProgram& program, std::uint64_t rootAddress) {
    std::map<std::uint32_t, std::vector<TResource>> byType;
    TResourceTree tree(program, rootAddress);
    for (const TResourceTree::TEntry& type : tree.Directory(0)) {
        // Other types are skipped before their directories are read, so damage inside them does no
        // harm to the icons.
        if (type.Named || (type.Id != kCursor && type.Id != kIcon && type.Id != kCursorGroup && type.Id != kIconGroup))
            continue;
        if (!type.Directory) Damaged(PICTAVO_N_("a resource type has no directory"));
        std::vector<TResource>& resources = byType[type.Id];
        for (const TResourceTree::TEntry& name : tree.Directory(type.Target)) {
            if (!name.Directory) Damaged(PICTAVO_N_("a resource name has no directory"));
            TResource resource;
            resource.Named = name.Named;
            resource.Id = name.Id;
            resource.Name = name.Named ? name.Name : "#" + std::to_string(name.Id);
            for (const TResourceTree::TEntry& language : tree.Directory(name.Target)) {
                if (language.Directory) Damaged(PICTAVO_N_("the directory is deeper than three levels"));
                resource.Languages.emplace_back(language.Id, tree.DataEntry(language.Target));
            }
            // A name without languages is dropped; a group that refers to such an image fails in
            // GroupFile as if it were absent.
            if (!resource.Languages.empty()) resources.push_back(std::move(resource));
        }
    }
    return byType;
}

// The directory has one byte per side, where 0 stands for 256: 48 stays 48, 256 becomes 0.
std::uint8_t SideByte(std::uint64_t side) { return side > 255 ? 0 : std::uint8_t(side); }

// A cursor image's width, height and colour count from its own data (a DIB with its
// doubled height, or a PNG); zeros when the data says neither.
void CursorImageSize(std::span<const std::uint8_t> image, std::uint8_t* entry) {
    // The signature (8 bytes) and the IHDR chunk's length and type (8) put the big-endian width at
    // 16 and the height at 20.
    if (image.size() >= 24 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G') {
        entry[0] = SideByte(GetBE32(image.data() + 16));
        entry[1] = SideByte(GetBE32(image.data() + 20));
    } else if (image.size() >= 16 && GetLE32(image.data()) >= 16) {
        const std::int32_t width = std::int32_t(GetLE32(image.data() + 4));
        const std::int32_t height = std::int32_t(GetLE32(image.data() + 8));
        const std::uint16_t bits = GetLE16(image.data() + 14);
        entry[0] = width > 0 ? SideByte(std::uint64_t(width)) : 0;
        // The stored height counts the colour and mask rows together: 64 gives a side of 32.
        entry[1] = height > 0 ? SideByte(std::uint64_t(height) / 2) : 0;
        // 4 bits give 16 colours; from 8 bits on the count does not fit a byte and stays 0.
        entry[2] = bits >= 1 && bits < 8 ? std::uint8_t(1u << bits) : 0;
    }
}

// The .ico or .cur file of one group: its directory with each image's real size, then the
// images in the group's order.
std::vector<std::uint8_t> GroupFile(const TProgram& program, const TResource& group, bool cursor,
                                    const std::map<std::uint32_t, const TResource*>& images,
                                    std::uint64_t& budget) {
    // Only the group's first language is turned into a file.
    const std::uint32_t groupLanguage = group.Languages.front().first;
    const TResourceData& groupData = group.Languages.front().second;
    const std::span<const std::uint8_t> header = program.At(groupData.Address, groupData.Size);
    if (header.size() < kGroupHeaderBytes) Damaged(PICTAVO_N_("an icon group is shorter than its header"));
    const std::uint16_t kind = GetLE16(header.data() + 2);
    if (GetLE16(header.data()) != 0 || kind != (cursor ? 2 : 1))
        Damaged(PICTAVO_N_("an icon group has a wrong header"));
    const std::uint64_t count = GetLE16(header.data() + 4);
    if (header.size() < kGroupHeaderBytes + kGroupEntryBytes * count)
        Damaged(PICTAVO_N_("an icon group is shorter than its entries"));

    // The first pass finds and measures all images, so the total is checked before the file is
    // allocated. A group of 0 images passes and gives a bare 6-byte header.
    std::vector<std::span<const std::uint8_t>> data(count);
    std::uint64_t total = kGroupHeaderBytes + kIcoEntryBytes * count;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = header.data() + kGroupHeaderBytes + kGroupEntryBytes * i;
        const std::uint32_t id = GetLE16(entry + 12);
        const auto found = images.find(id);
        if (found == images.end())
            throw Exception(FormatText(Tr("The program's icon group %s refers to image %s, which the program does not have"),
                                       {group.Name, std::to_string(id)}));
        // The image in the group's language, else in its first.
        const auto& languages = found->second->Languages;
        const auto same = std::find_if(languages.begin(), languages.end(),
                                       [&](const auto& language) { return language.first == groupLanguage; });
        const TResourceData& image = (same != languages.end() ? *same : languages.front()).second;
        data[i] = program.At(image.Address, image.Size);
        if (cursor && data[i].size() < 4) Damaged(PICTAVO_N_("a cursor image is shorter than its hot spot"));
        // Two icon images of 1000 and 500 bytes make 6 + 32 + 1500 = 1538. A cursor's 4 hot spot
        // bytes move to the directory, so they are not counted twice.
        total += data[i].size() - (cursor ? 4 : 0);
    }
    // Groups that share images copy them; a hostile file could make a few bytes of images
    // into any number of copies.
    if (total > budget || total > 0xFFFFFFFFu) Damaged(PICTAVO_N_("its icon groups repeat their images too often"));
    // The budget is shared by all groups of the program, icons and cursors alike. The 32-bit limit
    // above keeps each offset within its directory field.
    budget -= total;

    // Starts zeroed, which leaves the reserved fields and any cursor size that cannot be read at
    // 0.
    std::vector<std::uint8_t> file(total);
    PutLE16(file.data() + 2, cursor ? 2 : 1);
    PutLE16(file.data() + 4, std::uint16_t(count));
    std::uint64_t at = kGroupHeaderBytes + kIcoEntryBytes * count;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* from = header.data() + kGroupHeaderBytes + kGroupEntryBytes * i;
        std::uint8_t* to = file.data() + kGroupHeaderBytes + kIcoEntryBytes * i;
        std::span<const std::uint8_t> image = data[i];
        if (cursor) {
            // The cursor's hot spot leads its image; a .cur file keeps it in the directory.
            CursorImageSize(image.subspan(4), to);
            // These two words hold the hot spot's x and y in a .cur entry, but planes and bits in
            // an .ico entry.
            PutLE16(to + 4, GetLE16(image.data()));
            PutLE16(to + 6, GetLE16(image.data() + 2));
            image = image.subspan(4);
        } else {
            std::copy(from, from + 8, to);  // width, height, colours, reserved, planes, bits
        }
        // The size comes from the resource's data, not from the group entry, whose own size field
        // is ignored.
        PutLE32(to + 8, std::uint32_t(image.size()));
        // With two images the first starts at 6 + 32 = 38; if it has 1000 bytes, the second starts
        // at 1038.
        PutLE32(to + 12, std::uint32_t(at));
        std::copy(image.begin(), image.end(), file.begin() + std::ptrdiff_t(at));
        at += image.size();
    }
    return file;
}

}  // namespace

// Icon groups come first, then cursor groups, each in directory order. One damaged group throws
// and so loses the whole list.
std::vector<TProgramIconGroup> ReadProgramIconGroups(std::span<const std::uint8_t> file) {
    TProgram program(file);
    const std::uint64_t rootAddress = ReadHeaders(file, program);
    std::vector<TProgramIconGroup> groups;
    if (rootAddress == 0) return groups;
    const auto byType = ReadResources(program, rootAddress);

    // Four times the file plus 1 MiB leaves room for honest sharing of images: a 1,000,000-byte
    // program may yield 5,048,576 bytes in all.
    std::uint64_t budget = 4 * std::uint64_t(file.size()) + (std::uint64_t(1) << 20);
    for (const bool cursor : {false, true}) {
        const auto groupsOfType = byType.find(cursor ? kCursorGroup : kIconGroup);
        if (groupsOfType == byType.end()) continue;
        // Group entries refer to images by number, so named images are left out; of two with the
        // same id, emplace keeps the first. The pointers lead into byType, which must stay
        // unchanged while they are used.
        std::map<std::uint32_t, const TResource*> images;
        if (const auto imagesOfType = byType.find(cursor ? kCursor : kIcon); imagesOfType != byType.end())
            for (const TResource& image : imagesOfType->second)
                if (!image.Named) images.emplace(image.Id, &image);
        for (const TResource& group : groupsOfType->second)
            groups.push_back({group.Name, cursor, GroupFile(program, group, cursor, images, budget)});
    }
    return groups;
}

}  // namespace pictavo
