/*
 * Assembles a small Windows DLL in memory that carries nothing but resources. AddResource and
 * AddIconFile collect them in a list; Build lays out the resource section, puts headers before it
 * and returns the bytes, leaving the list as it was, so that more can be added and Build called
 * again. ResourceSection sorts the list into nested maps, computes the size of the directories,
 * entries and names first, then fills these by offset while it appends the data. Offsets within
 * the tree count from the start of the section, but data entries hold addresses in the image.
 */
#pragma once
// Windows programs built in a test, as a linker lays them out: a DOS header, the PE header
// (PE32 or PE32+), one section .rsrc holding the resource tree (types, names, languages,
// sorted as resource compilers sort them) and its data. Icon files go in as a resource
// compiler puts them: each image an RT_ICON, the directory an RT_GROUP_ICON.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace pictavo::test {

class PeBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::uint32_t kSectionAddress = 0x1000;  // of .rsrc in the image
    // The headers have to end before this offset: for PE32+ they take 0x80 + 24 + 240 + 40 = 0x1B0
    // bytes.
    static constexpr std::uint32_t kSectionOffset = 0x200;    // of .rsrc in the file
    static constexpr std::uint32_t kPeOffset = 0x80;

    explicit PeBuilder(bool pe64) : pe64_(pe64) {}

    // name: a string name, or "#101" for an id.
    PeBuilder& AddResource(std::uint32_t type, const std::string& name, Bytes data, std::uint16_t language = 0x409) {
        resources_.push_back({type, name, language, std::move(data)});
        return *this;
    }

    // The images of an .ico (or .cur) file as RT_ICON (RT_CURSOR) resources with ids from
    // firstId, its directory as an RT_GROUP_ICON (RT_GROUP_CURSOR) named name.
    PeBuilder& AddIconFile(const std::string& name, const Bytes& ico, std::uint16_t firstId,
                           std::uint16_t language = 0x409) {
        const bool cursor = Le16(ico, 2) == 2;
        const std::uint16_t count = Le16(ico, 4);
        Bytes group(ico.begin(), ico.begin() + 6);
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t at = 6 + 16 * std::size_t(i);
            const std::uint32_t size = Le32(ico, at + 8), offset = Le32(ico, at + 12);
            // Offset and size are used as the directory gives them, so ico must be a well-formed
            // file.
            Bytes image(ico.begin() + offset, ico.begin() + offset + size);
            // A group entry is the file's 16-byte entry with its last field, the 4-byte offset,
            // replaced by a 2-byte resource id.
            Bytes entry(ico.begin() + long(at), ico.begin() + long(at) + 12);
            if (cursor) {
                // The hot spot moves into the image; the group keeps width, doubled height,
                // planes 1 and the bit count of the image.
                Bytes hotSpot(ico.begin() + long(at) + 4, ico.begin() + long(at) + 8);
                image.insert(image.begin(), hotSpot.begin(), hotSpot.end());
                // One byte cannot hold 256, so the file stores it as 0. The cursor's group entry
                // has 16-bit fields: a 256 x 256 cursor gets width 256 and height 512.
                const std::uint16_t side = ico[at] == 0 ? 256 : ico[at];
                const std::uint16_t height = std::uint16_t((ico[at + 1] == 0 ? 256 : ico[at + 1]) * 2);
                // The image now starts with the 4 hot spot bytes, so the bit count at offset 14 of
                // its bitmap header is found at 18.
                entry = {std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(height), std::uint8_t(height >> 8), 1, 0,
                         image[4 + 14], image[4 + 15]};
                // Taken after the insertion, so that the size includes the hot spot. The entry is
                // then 12 bytes long, as for an icon, and the id follows in both cases.
                Append32(entry, std::uint32_t(image.size()));
            }
            Append16(entry, std::uint16_t(firstId + i));
            group.insert(group.end(), entry.begin(), entry.end());
            // Types 1 and 3 are single cursors and icons, 12 and 14 their groups. The id has to
            // equal the one just written to the group, which finds its images by it.
            AddResource(cursor ? 1 : 3, "#" + std::to_string(firstId + i), std::move(image), language);
        }
        return AddResource(cursor ? 12 : 14, name, std::move(group), language);
    }

    Bytes Build() const {
        const Bytes section = ResourceSection();
        Bytes file(kSectionOffset + section.size(), 0);
        file[0] = 'M';
        file[1] = 'Z';
        Set32(file, 0x3C, kPeOffset);
        std::size_t at = kPeOffset;
        file[at] = 'P';
        file[at + 1] = 'E';
        Set16(file, at + 4, pe64_ ? 0x8664 : 0x14C);
        Set16(file, at + 6, 1);  // sections
        // Both sizes include 16 data directories of 8 bytes: 112 + 128 for PE32+, 96 + 128 for
        // PE32.
        const std::uint16_t optionalSize = pe64_ ? 240 : 224;
        Set16(file, at + 20, optionalSize);
        Set16(file, at + 22, 0x2102);  // a DLL
        const std::size_t optional = at + 24;
        Set16(file, optional, pe64_ ? 0x20B : 0x10B);
        const std::size_t directories = optional + (pe64_ ? 108 : 92);
        Set32(file, directories, 16);
        // The resource table is directory 2: skip the 4-byte count, then two directories of
        // address and size.
        Set32(file, directories + 4 + 8 * 2, kSectionAddress);
        Set32(file, directories + 4 + 8 * 2 + 4, std::uint32_t(section.size()));
        const std::size_t header = optional + optionalSize;
        std::copy_n(".rsrc", 5, file.begin() + long(header));
        // The fields are the size in memory, the address, the size in the file and the file
        // offset. Readers turn a data entry's address into a file position through them: 0x1060
        // lies at 0x260.
        Set32(file, header + 8, std::uint32_t(section.size()));
        Set32(file, header + 12, kSectionAddress);
        Set32(file, header + 16, std::uint32_t(section.size()));
        Set32(file, header + 20, kSectionOffset);
        std::copy(section.begin(), section.end(), file.begin() + kSectionOffset);
        return file;
    }

    static std::uint16_t Le16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }
    static std::uint32_t Le32(const Bytes& b, std::size_t at) {
        return std::uint32_t(Le16(b, at)) | (std::uint32_t(Le16(b, at + 2)) << 16);
    }
    static void Set16(Bytes& b, std::size_t at, std::uint16_t v) {
        b[at] = std::uint8_t(v);
        b[at + 1] = std::uint8_t(v >> 8);
    }
    static void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
        Set16(b, at, std::uint16_t(v));
        Set16(b, at + 2, std::uint16_t(v >> 16));
    }

private:
    struct Resource {
        std::uint32_t Type;
        std::string Name;
        std::uint16_t Language;
        Bytes Data;
    };

    static void Append16(Bytes& b, std::uint16_t v) {
        b.resize(b.size() + 2);
        Set16(b, b.size() - 2, v);
    }
    static void Append32(Bytes& b, std::uint32_t v) {
        b.resize(b.size() + 4);
        Set32(b, b.size() - 4, v);
    }

    // Names before ids, names in order, ids ascending.
    using Key = std::tuple<bool, std::string, std::uint32_t>;
    // "#101" gives (true, "", 101) and "ABC" gives (false, "ABC", 0); false sorts before true,
    // which puts names first. std::stoul throws when no number follows the #.
    static Key KeyOf(const std::string& name) {
        if (!name.empty() && name[0] == '#') return {true, "", std::uint32_t(std::stoul(name.substr(1)))};
        return {false, name, 0};
    }

    Bytes ResourceSection() const {
        // type -> name -> language -> data
        std::map<std::uint32_t, std::map<Key, std::map<std::uint16_t, const Bytes*>>> tree;
        // A later resource of the same type, name and language replaces the earlier one. The map
        // points into resources_, which does not change during this call.
        for (const Resource& r : resources_) tree[r.Type][KeyOf(r.Name)][r.Language] = &r.Data;

        // Directories first (root, types, names), then data entries, names, data.
        std::size_t directoryBytes = 16 + 8 * tree.size(), dataEntries = 0, nameBytes = 0;
        for (const auto& [type, names] : tree) {
            directoryBytes += 16 + 8 * names.size();
            for (const auto& [key, languages] : names) {
                directoryBytes += 16 + 8 * languages.size();
                dataEntries += languages.size();
                if (!std::get<0>(key)) nameBytes += 2 + 2 * std::get<1>(key).size();
            }
        }
        const std::size_t entriesAt = directoryBytes, namesAt = entriesAt + 16 * dataEntries;
        // Rounds up to a multiple of 8. One type with one name "AB" in one language has 3
        // directories of 24 bytes, so its data entry is at 72, its name at 88 to 94 and its data
        // at 96.
        std::size_t dataAt = (namesAt + nameBytes + 7) / 8 * 8;
        Bytes s(dataAt, 0);
        std::size_t nextDirectory = 16 + 8 * tree.size(), nextEntry = entriesAt, nextName = namesAt;

        auto directory = [&](std::size_t at, std::size_t named, std::size_t ids) {
            Set16(s, at + 12, std::uint16_t(named));
            Set16(s, at + 14, std::uint16_t(ids));
        };
        directory(0, 0, tree.size());
        std::size_t typeSlot = 16;
        for (const auto& [type, names] : tree) {
            const std::size_t typeDirectory = nextDirectory;
            nextDirectory += 16 + 8 * names.size();
            Set32(s, typeSlot, type);
            // The high bit says that the offset leads to another directory; without it, the offset
            // would be taken for that of a data entry.
            Set32(s, typeSlot + 4, 0x80000000u | std::uint32_t(typeDirectory));
            typeSlot += 8;
            std::size_t named = 0;
            for (const auto& [key, languages] : names) named += std::get<0>(key) ? 0 : 1;
            directory(typeDirectory, named, names.size() - named);
            std::size_t nameSlot = typeDirectory + 16;
            for (const auto& [key, languages] : names) {
                const std::size_t nameDirectory = nextDirectory;
                nextDirectory += 16 + 8 * languages.size();
                if (std::get<0>(key)) {
                    Set32(s, nameSlot, std::get<2>(key));
                } else {
                    const std::string& text = std::get<1>(key);
                    // Here the high bit marks an offset to a string, as opposed to an id.
                    Set32(s, nameSlot, 0x80000000u | std::uint32_t(nextName));
                    Set16(s, nextName, std::uint16_t(text.size()));
                    // Widens each byte to one UTF-16 unit, so the stored length counts bytes and
                    // text beyond ASCII is not decoded.
                    for (std::size_t i = 0; i < text.size(); ++i) Set16(s, nextName + 2 + 2 * i, std::uint8_t(text[i]));
                    nextName += 2 + 2 * text.size();
                }
                Set32(s, nameSlot + 4, 0x80000000u | std::uint32_t(nameDirectory));
                nameSlot += 8;
                directory(nameDirectory, 0, languages.size());
                std::size_t languageSlot = nameDirectory + 16;
                for (const auto& [language, data] : languages) {
                    Set32(s, languageSlot, language);
                    Set32(s, languageSlot + 4, std::uint32_t(nextEntry));
                    languageSlot += 8;
                    // Data at section offset 96 gets the address 0x1000 + 96 = 0x1060.
                    Set32(s, nextEntry, kSectionAddress + std::uint32_t(dataAt));
                    Set32(s, nextEntry + 4, std::uint32_t(data->size()));
                    nextEntry += 16;
                    // Appending may move the buffer, so positions in s are kept as offsets rather
                    // than pointers. The padding that follows is not part of the size in the data
                    // entry.
                    s.insert(s.end(), data->begin(), data->end());
                    s.resize((s.size() + 7) / 8 * 8, 0);
                    dataAt = s.size();
                }
            }
        }
        return s;
    }

    bool pe64_;
    std::vector<Resource> resources_;
};

}  // namespace pictavo::test
