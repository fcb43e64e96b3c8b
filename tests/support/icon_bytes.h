#pragma once
// Icon and cursor files laid out in memory from entries, as our writer lays them out (file
// header, directory, the data in order), for tests that then damage one field.

#include "icons/icon_entries.h"
#include "platform/byte_order.h"

#include <cstdint>
#include <vector>

namespace pictavo::test {

// type 1 an icon, 2 a cursor (whose Planes and BitCount are then the hot spot).
inline std::vector<std::uint8_t> IconBytes(const std::vector<TIconEntry>& entries, std::uint16_t type = 1) {
    std::vector<std::uint8_t> bytes(6 + 16 * entries.size());
    PutLE16(bytes.data() + 2, type);
    PutLE16(bytes.data() + 4, std::uint16_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TIconEntry& e = entries[i];
        std::uint8_t* at = bytes.data() + 6 + 16 * i;
        at[0] = std::uint8_t(e.Width);
        at[1] = std::uint8_t(e.Height);
        at[2] = e.ColorCount;
        PutLE16(at + 4, e.Planes);
        PutLE16(at + 6, e.BitCount);
        PutLE32(at + 8, std::uint32_t(e.Data.size()));
        PutLE32(at + 12, std::uint32_t(bytes.size()));
        bytes.insert(bytes.end(), e.Data.begin(), e.Data.end());
    }
    return bytes;
}

// The directory entry of index within bytes, to damage.
inline std::uint8_t* DirectoryEntryAt(std::vector<std::uint8_t>& bytes, std::size_t index) {
    return bytes.data() + 6 + 16 * index;
}

}  // namespace pictavo::test
