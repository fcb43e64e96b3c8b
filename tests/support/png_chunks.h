#pragma once
// PNG files built chunk by chunk, for fixtures that no encoder would write (headers that
// announce more than their data holds). Shared by the tests and the benchmarks.

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace pictavo::test {

inline void AppendBig32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Length, type, data and CRC.
inline void AppendPngChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    AppendBig32(png, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    AppendBig32(png, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace pictavo::test
