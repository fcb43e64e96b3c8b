#pragma once
// Builds small little-endian TIFF files byte by byte for the tests: any entries, any
// number of directories, strips placed where the test says.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tiff/lzw.h"

namespace pictavo::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

struct FixtureEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 3;  // SHORT
    std::vector<std::uint32_t> values;
    // When set, the entry's count and value field are written as they stand.
    bool raw = false;
    std::uint32_t rawCount = 0, rawValue = 0;
};

class TiffBuilder {
public:
    // dataBase 8: the data area follows the header and the directories follow the data.
    // A larger value puts the directories first and the data area at that offset, so
    // that cutting the file's end cuts strips rather than the directory.
    explicit TiffBuilder(std::uint32_t dataBase = 8) : dataBase_(dataBase) {}

    // Appends bytes to the data area; returns their file offset.
    std::uint32_t AddData(const Bytes& data) {
        const std::uint32_t at = std::uint32_t(dataBase_ + data_.size());
        data_.insert(data_.end(), data.begin(), data.end());
        if (data_.size() % 2) data_.push_back(0);
        return at;
    }
    // Adds an entry to directory `dir` (0 the first). Values are stored as TIFF 6.0
    // does: inside the entry when they fit in four bytes, else out of line.
    void Add(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values,
             std::size_t dir = 0) {
        Dir(dir).push_back({tag, type, std::move(values)});
    }
    void AddRaw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                std::size_t dir = 0) {
        FixtureEntry e{tag, type, {}, true, count, value};
        Dir(dir).push_back(e);
    }
    // The file. Directories follow the data area, each with its out-of-line values after it.
    Bytes Build(char order0 = 'I', char order1 = 'I', std::uint16_t magic = 42) const {
        Bytes file(8, 0);
        file[0] = std::uint8_t(order0);
        file[1] = std::uint8_t(order1);
        Put16(file, 2, magic);
        if (dataBase_ == 8) file.insert(file.end(), data_.begin(), data_.end());
        std::size_t previousLink = 4;
        for (const auto& dir : dirs_) {
            if (file.size() % 2) file.push_back(0);
            const std::size_t at = file.size();
            Put32(file, previousLink, std::uint32_t(at));
            const std::size_t n = dir.size();
            file.resize(at + 2 + 12 * n + 4, 0);
            Put16(file, at, std::uint32_t(n));
            previousLink = at + 2 + 12 * n;
            for (std::size_t i = 0; i < n; ++i) {
                const FixtureEntry& e = dir[i];
                const std::size_t p = at + 2 + 12 * i;
                Put16(file, p, e.tag);
                Put16(file, p + 2, e.type);
                if (e.raw) {
                    Put32(file, p + 4, e.rawCount);
                    Put32(file, p + 8, e.rawValue);
                    continue;
                }
                Put32(file, p + 4, std::uint32_t(e.values.size()));
                const std::size_t size = e.type == 1 ? 1 : e.type == 3 ? 2 : 4;
                Bytes packed(size * e.values.size(), 0);
                for (std::size_t k = 0; k < e.values.size(); ++k) {
                    if (size == 1) packed[k] = std::uint8_t(e.values[k]);
                    else if (size == 2) Put16(packed, 2 * k, e.values[k]);
                    else Put32(packed, 4 * k, e.values[k]);
                }
                if (packed.size() <= 4) {
                    for (std::size_t k = 0; k < packed.size(); ++k) file[p + 8 + k] = packed[k];
                } else {
                    pending_.push_back({p + 8, packed});
                }
            }
            for (const auto& [field, packed] : pending_) {
                if (file.size() % 2) file.push_back(0);
                Put32(file, field, std::uint32_t(file.size()));
                file.insert(file.end(), packed.begin(), packed.end());
            }
            pending_.clear();
        }
        if (dataBase_ != 8) {
            if (file.size() > dataBase_) throw std::logic_error("directories overrun the data");
            file.resize(dataBase_, 0);
            file.insert(file.end(), data_.begin(), data_.end());
        }
        return file;
    }

private:
    std::vector<FixtureEntry>& Dir(std::size_t i) {
        if (dirs_.size() <= i) dirs_.resize(i + 1);
        return dirs_[i];
    }
    std::uint32_t dataBase_;
    Bytes data_;
    std::vector<std::vector<FixtureEntry>> dirs_;
    mutable std::vector<std::pair<std::size_t, Bytes>> pending_;
};

// A whole image: its rows as the file holds them (packed, top row first), cut into strips.
struct ImageFixture {
    std::uint32_t width = 1, height = 1;
    std::vector<std::uint32_t> bitsPerSample{8};
    std::uint16_t samplesPerPixel = 1;
    int photometric = 1;          // -1: no tag
    std::uint16_t compression = 1;
    std::uint32_t rowsPerStrip = 0;  // 0: one strip, no RowsPerStrip tag
    bool predictor = false;       // Predictor 2; LZW fixtures are differenced before coding
    std::uint16_t stripArrayType = 4;
    std::vector<std::uint32_t> colorMap;
    Bytes rows;
    // Extra entries, e.g. FillOrder or Orientation.
    std::vector<FixtureEntry> extra;

    std::size_t RowBytes() const {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < samplesPerPixel; ++i)
            bits += bitsPerSample[i < bitsPerSample.size() ? i : 0];
        return (std::size_t(width) * bits + 7) / 8;
    }
};

// Horizontal differencing of 8-bit samples, the inverse of the reader's predictor.
inline void ApplyPredictor(std::uint8_t* row, std::size_t rowBytes, std::size_t stride) {
    for (std::size_t k = rowBytes; k-- > stride;) row[k] = std::uint8_t(row[k] - row[k - stride]);
}

inline Bytes EncodeStripLZW(const Bytes& strip) {
    pictavo::TLZW lzw;
    Bytes out(pictavo::TLZW::MaxEncodedSize(strip.size()), 0);
    std::uint32_t count = std::uint32_t(strip.size());
    lzw.EncodeLZW(strip.data(), out.data(), count);
    out.resize(count);
    return out;
}

inline void AddImage(TiffBuilder& builder, const ImageFixture& f, std::size_t dir = 0) {
    const std::size_t rowBytes = f.RowBytes();
    const std::uint32_t rps = f.rowsPerStrip == 0 ? f.height : f.rowsPerStrip;
    const std::uint32_t strips = rps == 0 ? 1 : (f.height + rps - 1) / rps;
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t i = 0; i < strips; ++i) {
        const std::size_t first = std::size_t(i) * rps * rowBytes;
        const std::size_t last = std::min(f.rows.size(), first + std::size_t(rps) * rowBytes);
        Bytes strip(f.rows.begin() + std::min(first, f.rows.size()), f.rows.begin() + last);
        if (f.compression == 5) {
            if (f.predictor) {
                const std::size_t stride = f.RowBytes() / f.width;
                for (std::size_t r = 0; r + rowBytes <= strip.size(); r += rowBytes)
                    ApplyPredictor(strip.data() + r, rowBytes, stride == 0 ? 1 : stride);
            }
            strip = EncodeStripLZW(strip);
        }
        offsets.push_back(builder.AddData(strip));
        counts.push_back(std::uint32_t(strip.size()));
    }
    const std::uint16_t sizeType = f.width < 65536 && f.height < 65536 ? 3 : 4;
    builder.Add(256, sizeType, {f.width}, dir);
    builder.Add(257, sizeType, {f.height}, dir);
    builder.Add(258, 3, f.bitsPerSample, dir);
    builder.Add(259, 3, {f.compression}, dir);
    if (f.photometric >= 0) builder.Add(262, 3, {std::uint32_t(f.photometric)}, dir);
    builder.Add(273, f.stripArrayType, offsets, dir);
    builder.Add(277, 3, {f.samplesPerPixel}, dir);
    if (f.rowsPerStrip != 0) builder.Add(278, 4, {f.rowsPerStrip}, dir);
    builder.Add(279, f.stripArrayType, counts, dir);
    if (f.predictor) builder.Add(317, 3, {2}, dir);
    if (!f.colorMap.empty()) builder.Add(320, 3, f.colorMap, dir);
    for (const FixtureEntry& e : f.extra) {
        if (e.raw) builder.AddRaw(e.tag, e.type, e.rawCount, e.rawValue, dir);
        else builder.Add(e.tag, e.type, e.values, dir);
    }
}

inline Bytes MakeTiff(const ImageFixture& f, std::uint32_t dataBase = 8) {
    TiffBuilder builder(dataBase);
    AddImage(builder, f);
    return builder.Build();
}

}  // namespace pictavo::test
