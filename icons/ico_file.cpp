#include "icons/ico_file.h"

#include "icons/icon_results.h"
#include "platform/byte_order.h"
#include "platform/file_writer.h"

#include <limits>
#include <vector>

namespace pictavo {

namespace {

std::size_t CountCharacters(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

constexpr std::size_t kFileHeaderBytes = 6;
constexpr std::size_t kDirectoryEntryBytes = 16;

constexpr std::uint16_t kIconFileType = 1;
constexpr std::uint16_t kCursorFileType = 2;

void StoreFileHeader(std::uint16_t type, std::size_t entryCount, std::uint8_t* dest) {
    PutLE16(dest, 0);
    PutLE16(dest + 2, type);
    PutLE16(dest + 4, std::uint16_t(entryCount));
}

// hotSpot is null for an icon, whose entries name their planes and bit count there.
void StoreDirectoryEntry(const TIconEntry& entry, const THotSpot* hotSpot, std::uint32_t bytes,
                         std::uint32_t offset, std::uint8_t* dest) {
    dest[0] = std::uint8_t(entry.Width);  // 256 wraps to 0, as readers expect
    dest[1] = std::uint8_t(entry.Height);
    dest[2] = entry.ColorCount;
    dest[3] = 0;
    PutLE16(dest + 4, hotSpot ? hotSpot->X : entry.Planes);
    PutLE16(dest + 6, hotSpot ? hotSpot->Y : entry.BitCount);
    PutLE32(dest + 8, bytes);
    PutLE32(dest + 12, offset);
}

// One entry as the file writer takes it: the fields of its directory entry (Data is not
// read) and its data in up to three blocks, so that a BMP entry's parts are written as they
// are, without being joined first.
constexpr std::size_t kMostBlocksOfEntry = 3;
struct TEntryBlocks {
    const TIconEntry* Fields = nullptr;
    std::span<const std::uint8_t> Data[kMostBlocksOfEntry];
    const THotSpot* HotSpot = nullptr;  // a cursor's entry
};

// Every .ico and .cur file, of one image or several: the file header, a directory entry for
// each entry, then their data in order. The callers have checked the entries: 1 to 65535 of
// them, none empty, the whole file within the directory's 32 bits. directory holds the
// header and the directory, blocks the file's blocks in order, the first of them directory.
void LayOutEntryFile(std::uint16_t type, std::span<const TEntryBlocks> entries, std::vector<std::uint8_t>& directory,
                     std::vector<std::span<const std::uint8_t>>& blocks) {
    const std::size_t directoryBytes = kFileHeaderBytes + kDirectoryEntryBytes * entries.size();
    directory.assign(directoryBytes, 0);
    StoreFileHeader(type, entries.size(), directory.data());
    blocks.clear();
    blocks.reserve(1 + kMostBlocksOfEntry * entries.size());
    blocks.emplace_back(directory);
    std::uint64_t offset = directoryBytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint64_t bytes = 0;
        for (const std::span<const std::uint8_t> block : entries[i].Data) {
            if (block.empty()) continue;
            bytes += block.size();
            blocks.push_back(block);
        }
        StoreDirectoryEntry(*entries[i].Fields, entries[i].HotSpot, std::uint32_t(bytes), std::uint32_t(offset),
                            directory.data() + kFileHeaderBytes + kDirectoryEntryBytes * i);
        offset += bytes;
    }
}

// The file, written complete or not at all.
std::int32_t WriteEntryFile(const std::string& fileName, std::uint16_t type, std::span<const TEntryBlocks> entries) {
    std::vector<std::uint8_t> directory;
    std::vector<std::span<const std::uint8_t>> blocks;
    LayOutEntryFile(type, entries, directory, blocks);
    return IconResultOfWrite(WriteFileReplacing(fileName, blocks));
}

// The entries of an icon (no hot spots) or a cursor as LayOutEntryFile takes them. Returns 0,
// or icoMissingData for entries no file holds.
std::int32_t CheckedEntryBlocks(std::span<const TIconEntry> entries, const THotSpot* hotSpots,
                                std::vector<TEntryBlocks>& laidOut) {
    if (entries.empty() || entries.size() > std::numeric_limits<std::uint16_t>::max()) return icoMissingData;
    laidOut.assign(entries.size(), {});
    std::uint64_t fileBytes = kFileHeaderBytes + kDirectoryEntryBytes * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t bytes = entries[i].Data.size();
        // The result must count the whole file in 32 bits.
        if (bytes == 0 || fileBytes + bytes > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return icoMissingData;
        fileBytes += bytes;
        laidOut[i].Fields = &entries[i];
        laidOut[i].Data[0] = entries[i].Data;
        if (hotSpots != nullptr) laidOut[i].HotSpot = &hotSpots[i];
    }
    return 0;
}

std::int32_t WriteEntries(const std::string& fileName, std::span<const TIconEntry> entries,
                          const THotSpot* hotSpots) {
    if (CountCharacters(fileName) < 4) return icoNameTooShort;
    std::vector<TEntryBlocks> laidOut;
    if (const std::int32_t refused = CheckedEntryBlocks(entries, hotSpots, laidOut)) return refused;
    return WriteEntryFile(fileName, hotSpots != nullptr ? kCursorFileType : kIconFileType, laidOut);
}

}  // namespace

std::int32_t WriteIconFile(const std::string& fileName, std::span<std::uint8_t> colorHeader,
                           std::span<const std::uint8_t> colorBits,
                           std::span<const std::uint8_t> maskBits, std::uint32_t headerSize,
                           std::uint32_t maskSize) {
    TIconEntry fields;
    TEntryBlocks entry{&fields, {}};
    if (const std::int32_t laidOut =
            LayOutBmpEntry(colorHeader, colorBits, maskBits, headerSize, maskSize, fields, entry.Data))
        return laidOut;
    return WriteEntryFile(fileName, kIconFileType, std::span(&entry, 1));
}

std::int32_t SaveIconToFile(const std::string& fileName, const TIcon& icon, std::uint8_t format) {
    if (CountCharacters(fileName) < 4) return icoNameTooShort;
    TBmpEntryParts prepared;
    if (const std::int32_t result = PrepareBmpEntry(icon, format, prepared)) return result;
    return WriteIconFile(fileName, prepared.ColorHeader, prepared.ColorBits, prepared.MaskBits,
                         prepared.HeaderSize, prepared.MaskSize);
}

std::int32_t WriteIconEntries(const std::string& fileName, std::span<const TIconEntry> entries) {
    return WriteEntries(fileName, entries, nullptr);
}

std::vector<std::uint8_t> EncodeIconEntries(std::span<const TIconEntry> entries) {
    std::vector<TEntryBlocks> laidOut;
    if (CheckedEntryBlocks(entries, nullptr, laidOut) != 0) return {};
    std::vector<std::uint8_t> directory;
    std::vector<std::span<const std::uint8_t>> blocks;
    LayOutEntryFile(kIconFileType, laidOut, directory, blocks);
    std::vector<std::uint8_t> file;
    for (const std::span<const std::uint8_t> block : blocks) file.insert(file.end(), block.begin(), block.end());
    return file;
}

std::int32_t WriteCursorEntries(const std::string& fileName, std::span<const TIconEntry> entries,
                                std::span<const THotSpot> hotSpots) {
    if (hotSpots.size() != entries.size()) return icoMissingData;
    return WriteEntries(fileName, entries, hotSpots.data());
}

}  // namespace pictavo
