/*
 * MakeBmp builds the info header, colour table and pixel data first and the 14-byte file header
 * last, because the size and offset fields there depend on the lengths of the other parts. Put16
 * and Put32 append each number low byte first. A BmpSpec is written as given, without checks, so
 * its fields may contradict each other.
 */
#pragma once
// Windows bitmap files put together byte by byte in a test, every header kind and
// compression, for the readers to read back.

#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace pictavo::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A bitmap file put together byte by byte.
struct BmpSpec {
    int headerSize = 40;  // 12, 40, 52, 56, 108 or 124
    int width = 3;
    int height = 2;
    bool topDown = false;
    int bpp = 24;
    std::uint32_t compression = 0;
    TColorTable table;
    // 0xFFFFFFFF stands for the table's size; another value, 0 included, goes into the header
    // unchanged, whatever the table holds.
    std::uint32_t colorsUsed = 0xFFFFFFFF;  // default: the table's size
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::vector<Bytes> rows;  // uncompressed: top row first, unpadded
    Bytes rle;                // compressed streams as they stand
    std::int64_t offBits = -1;  // default: right after the table
};

inline Bytes MakeBmp(const BmpSpec& s) {
    Bytes info;
    if (s.headerSize == 12) {
        Put32(info, 12);
        Put16(info, std::uint32_t(s.width));
        Put16(info, std::uint32_t(s.height));
        Put16(info, 1);
        Put16(info, std::uint32_t(s.bpp));
    } else {
        Put32(info, std::uint32_t(s.headerSize));
        Put32(info, std::uint32_t(s.width));
        // A negative height marks rows stored top first; the 12-byte header above gets no such
        // sign, so there topDown changes only the row order.
        Put32(info, std::uint32_t(s.topDown ? -s.height : s.height));
        Put16(info, 1);
        Put16(info, std::uint32_t(s.bpp));
        Put32(info, s.compression);
        Put32(info, 0);
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, s.colorsUsed == 0xFFFFFFFF ? std::uint32_t(s.table.size()) : s.colorsUsed);
        Put32(info, 0);
        bool fieldMasks = s.compression == 3 || s.compression == 6;
        // Headers of 52 bytes or more contain the masks, so they are written for any compression;
        // after a 40-byte header they follow only for compression 3 or 6.
        if (s.headerSize >= 52) {
            for (int i = 0; i < (s.headerSize >= 56 ? 4 : 3); ++i) Put32(info, s.masks[i]);
        } else if (fieldMasks) {
            for (int i = 0; i < (s.compression == 6 ? 4 : 3); ++i) Put32(info, s.masks[i]);
        }
        // Zeros fill up the longer headers: for 124 bytes, 40 plus 16 of masks leave 68. A 40-byte
        // header with three masks already stands at 52.
        while (info.size() < std::size_t(s.headerSize) + (s.headerSize == 40 && fieldMasks ? (s.compression == 6 ? 16 : 12) : 0))
            info.push_back(0);
    }
    for (TColor c : s.table) {
        info.push_back(GetBValue(c));
        info.push_back(GetGValue(c));
        info.push_back(GetRValue(c));
        if (s.headerSize != 12) info.push_back(0);
    }
    Bytes pixels = s.rle;
    if (s.rle.empty()) {
        std::size_t stride = DibRowBytes(s.width, s.bpp);
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            // Rows go bottom first unless topDown: of two rows, rows[1] is written before rows[0].
            const Bytes& r = s.rows[s.topDown ? i : s.rows.size() - 1 - i];
            Bytes padded = r;
            padded.resize(stride, 0);
            pixels.insert(pixels.end(), padded.begin(), padded.end());
        }
    }
    Bytes file{'B', 'M'};
    std::uint32_t off = s.offBits >= 0 ? std::uint32_t(s.offBits) : std::uint32_t(14 + info.size());
    Put32(file, std::uint32_t(14 + info.size() + pixels.size()));
    Put32(file, 0);
    Put32(file, off);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

}  // namespace pictavo::test
