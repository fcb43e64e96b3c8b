#pragma once
// The elements of an .icns file and the pixels of each, read independently of the writer.

#include "raster/rgba_image.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icon_file_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pictavo::test {

inline std::uint32_t Be32(const FileBytes& bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

struct IcnsElement {
    std::string Type;
    FileBytes Data;  // without the element's header
};

// The elements after the file header, each checked to lie inside the file.
inline std::vector<IcnsElement> IcnsElementsOf(const FileBytes& file) {
    std::vector<IcnsElement> elements;
    if (file.size() < 8 || std::string(file.begin(), file.begin() + 4) != "icns" || Be32(file, 4) != file.size()) {
        ADD_FAILURE() << "not an ICNS file header";
        return elements;
    }
    for (std::size_t at = 8; at < file.size();) {
        const std::uint32_t length = file.size() - at >= 8 ? Be32(file, at + 4) : 0;
        if (length < 8 || length > file.size() - at) {
            ADD_FAILURE() << "element length " << length << " at " << at;
            break;
        }
        elements.push_back({std::string(file.begin() + long(at), file.begin() + long(at) + 4),
                            FileBytes(file.begin() + long(at) + 8, file.begin() + long(at + length))});
        at += length;
    }
    return elements;
}

inline bool IsPngData(const FileBytes& data) { return data.size() >= 4 && std::memcmp(data.data(), "\x89PNG", 4) == 0; }

// ARGB data: its tag, then the alpha, red, green and blue planes, each run-length coded on
// its own (n < 0x80: n + 1 bytes follow; else one byte repeated n - 0x80 + 3 times).
inline TRgbaImage PixelsOfArgb(const FileBytes& data, int side) {
    TRgbaImage pixels{side, side, FileBytes(4 * std::size_t(side) * std::size_t(side))};
    if (data.size() < 4 || std::string(data.begin(), data.begin() + 4) != "ARGB") {
        ADD_FAILURE() << "no ARGB tag";
        return {};
    }
    std::size_t at = 4;
    const std::size_t count = std::size_t(side) * std::size_t(side);
    for (const std::size_t channel : {3, 0, 1, 2}) {
        for (std::size_t done = 0; done < count;) {
            if (at >= data.size()) {
                ADD_FAILURE() << "plane " << channel << " cut short";
                return {};
            }
            const std::uint8_t n = data[at++];
            const bool literal = n < 0x80;
            const std::size_t length = literal ? n + 1u : n - 0x80u + 3u;
            if (done + length > count || at + (literal ? length : 1) > data.size()) {
                ADD_FAILURE() << "run past plane " << channel;
                return {};
            }
            for (std::size_t k = 0; k < length; ++k) pixels.Pixels[4 * (done + k) + channel] = data[literal ? at + k : at];
            at += literal ? length : 1;
            done += length;
        }
    }
    EXPECT_EQ(at, data.size()) << "bytes after the planes";
    return pixels;
}

// The pixels of a PNG or ARGB element of side x side pixels.
inline TRgbaImage PixelsOfIcnsElement(const IcnsElement& element, int side) {
    if (IsPngData(element.Data)) return PixelsOfPngEntry(IconFileEntry{.data = element.Data});
    return PixelsOfArgb(element.Data, side);
}

}  // namespace pictavo::test
