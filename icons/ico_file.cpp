#include "icons/ico_file.h"

#include "icons/icon_results.h"
#include "platform/byte_order.h"
#include "platform/file_writer.h"

#include <cerrno>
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

void StoreFileHeader(std::size_t entryCount, std::uint8_t* dest) {
    PutLE16(dest, 0);
    PutLE16(dest + 2, 1);  // icon
    PutLE16(dest + 4, std::uint16_t(entryCount));
}

void StoreDirectoryEntry(const TIconEntry& entry, std::uint32_t bytes, std::uint32_t offset,
                         std::uint8_t* dest) {
    dest[0] = std::uint8_t(entry.Width);  // 256 wraps to 0, as readers expect
    dest[1] = std::uint8_t(entry.Height);
    dest[2] = entry.ColorCount;
    dest[3] = 0;
    PutLE16(dest + 4, entry.Planes);
    PutLE16(dest + 6, entry.BitCount);
    PutLE32(dest + 8, bytes);
    PutLE32(dest + 12, offset);
}

std::int32_t ResultOfWrite(const TWriteResult& written) {
    switch (written.Status) {
    case wsWritten: return std::int32_t(written.Bytes);
    case wsCreateFailed: errno = written.Error; return icoCreateFailed;
    case wsWriteFailed: break;
    }
    errno = written.Error;
    return icoWriteFailed;
}

// One entry as the file writer takes it: the fields of its directory entry (Data is not
// read) and its data in up to three blocks, so that a BMP entry's parts are written as they
// are, without being joined first.
constexpr std::size_t kMostBlocksOfEntry = 3;
struct TEntryBlocks {
    const TIconEntry* Fields = nullptr;
    std::span<const std::uint8_t> Data[kMostBlocksOfEntry];
};

// Every .ico file, of one image or several: the file header, a directory entry for each
// entry, then their data in order. The callers have checked the entries: 1 to 65535 of
// them, none empty, the whole file within the directory's 32 bits. directory holds the
// header and directory, blocks the file's blocks in order, the first of them directory.
void LayOutEntryFile(std::span<const TEntryBlocks> entries, std::vector<std::uint8_t>& directory,
                     std::vector<std::span<const std::uint8_t>>& blocks) {
    const std::size_t directoryBytes = kFileHeaderBytes + kDirectoryEntryBytes * entries.size();
    directory.assign(directoryBytes, 0);
    StoreFileHeader(entries.size(), directory.data());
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
        StoreDirectoryEntry(*entries[i].Fields, std::uint32_t(bytes), std::uint32_t(offset),
                            directory.data() + kFileHeaderBytes + kDirectoryEntryBytes * i);
        offset += bytes;
    }
}

// The file written complete or not at all.
std::int32_t WriteEntryFile(const std::string& fileName, std::span<const TEntryBlocks> entries) {
    std::vector<std::uint8_t> directory;
    std::vector<std::span<const std::uint8_t>> blocks;
    LayOutEntryFile(entries, directory, blocks);
    return ResultOfWrite(WriteFileReplacing(fileName, blocks));
}

// The entries of WriteIconEntries as the file writer takes them; icoMissingData for entries
// no file holds (none, an empty one, more than a directory indexes, a file beyond 32 bits).
std::int32_t EntryBlocksOf(std::span<const TIconEntry> entries, std::vector<TEntryBlocks>& laidOut) {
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
    }
    return 0;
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
    return WriteEntryFile(fileName, std::span(&entry, 1));
}

std::int32_t SaveIconToFile(const std::string& fileName, const TIcon& icon, std::uint8_t format) {
    if (CountCharacters(fileName) < 4) return icoNameTooShort;
    TBmpEntryParts prepared;
    if (const std::int32_t result = PrepareBmpEntry(icon, format, prepared)) return result;
    return WriteIconFile(fileName, prepared.ColorHeader, prepared.ColorBits, prepared.MaskBits,
                         prepared.HeaderSize, prepared.MaskSize);
}

std::int32_t WriteIconEntries(const std::string& fileName, std::span<const TIconEntry> entries) {
    if (CountCharacters(fileName) < 4) return icoNameTooShort;
    std::vector<TEntryBlocks> laidOut;
    if (const std::int32_t refused = EntryBlocksOf(entries, laidOut)) return refused;
    return WriteEntryFile(fileName, laidOut);
}

std::vector<std::uint8_t> EncodeIconEntries(std::span<const TIconEntry> entries) {
    std::vector<TEntryBlocks> laidOut;
    if (EntryBlocksOf(entries, laidOut) != 0) return {};
    std::vector<std::uint8_t> directory;
    std::vector<std::span<const std::uint8_t>> blocks;
    LayOutEntryFile(laidOut, directory, blocks);
    std::vector<std::uint8_t> file;
    for (const std::span<const std::uint8_t> block : blocks) file.insert(file.end(), block.begin(), block.end());
    return file;
}

}  // namespace pictavo
