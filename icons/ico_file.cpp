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

}  // namespace

std::int32_t WriteIconFile(const std::string& fileName, std::span<std::uint8_t> colorHeader,
                           std::span<const std::uint8_t> colorBits,
                           std::span<const std::uint8_t> maskBits, std::uint32_t headerSize,
                           std::uint32_t maskSize) {
    TIconEntry fields;
    std::span<const std::uint8_t> data[3];
    if (const std::int32_t laidOut =
            LayOutBmpEntry(colorHeader, colorBits, maskBits, headerSize, maskSize, fields, data))
        return laidOut;
    const std::uint64_t imageBytes = data[0].size() + data[1].size() + data[2].size();

    std::uint8_t fileHeader[kFileHeaderBytes];
    StoreFileHeader(1, fileHeader);
    std::uint8_t entry[kDirectoryEntryBytes];
    StoreDirectoryEntry(fields, std::uint32_t(imageBytes), kFileHeaderBytes + kDirectoryEntryBytes, entry);

    const std::span<const std::uint8_t> blocks[] = {
        {fileHeader, sizeof fileHeader}, {entry, sizeof entry}, data[0], data[1], data[2],
    };
    return ResultOfWrite(WriteFileReplacing(fileName, blocks));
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
    if (entries.empty() || entries.size() > std::numeric_limits<std::uint16_t>::max()) return icoMissingData;

    const std::uint64_t directoryBytes = kFileHeaderBytes + kDirectoryEntryBytes * entries.size();
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directoryBytes));
    StoreFileHeader(entries.size(), directory.data());
    std::uint64_t offset = directoryBytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t bytes = entries[i].Data.size();
        // The result must count the whole file in 32 bits.
        if (bytes == 0 || offset + bytes > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return icoMissingData;
        StoreDirectoryEntry(entries[i], std::uint32_t(bytes), std::uint32_t(offset),
                            directory.data() + kFileHeaderBytes + kDirectoryEntryBytes * i);
        offset += bytes;
    }

    std::vector<std::span<const std::uint8_t>> blocks;
    blocks.reserve(entries.size() + 1);
    blocks.emplace_back(directory);
    for (const TIconEntry& entry : entries) blocks.emplace_back(entry.Data);
    return ResultOfWrite(WriteFileReplacing(fileName, blocks));
}

}  // namespace pictavo
