#pragma once
// The directory and the data of every entry of an icon file, read independently of the
// writer, and the pixels of 32-bit entries, for tests that compare entries.

#include "raster/rgba_image.h"
#include "tests/support/file_bytes.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pictavo::test {

struct IconFileEntry {
    int width = 0, height = 0, colorCount = 0, planes = 0, bitCount = 0;  // as the directory holds them
    std::vector<std::uint8_t> data;
    bool Png() const { return data.size() >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G'; }
};

// Empty for a file that is not an icon or cursor file; an entry reaching past the end gets
// no data.
inline std::vector<IconFileEntry> ReadIconEntries(const std::filesystem::path& path) {
    const FileBytes b = ReadFileBytes(path);
    auto le16 = [&b](std::size_t at) { return int(Le16(b, at)); };
    auto le32 = [&b](std::size_t at) { return std::uint64_t(Le32(b, at)); };
    std::vector<IconFileEntry> entries;
    // An icon (type 1) or a cursor (type 2), whose entries hold the hot spot in planes and bit count.
    if (b.size() < 6 || (le16(2) != 1 && le16(2) != 2) || b.size() < 6 + 16 * std::size_t(le16(4))) return entries;
    for (int i = 0; i < le16(4); ++i) {
        const std::size_t at = 6 + 16 * std::size_t(i);
        IconFileEntry e{b[at], b[at + 1], b[at + 2], le16(at + 4), le16(at + 6), {}};
        const std::uint64_t size = le32(at + 8), offset = le32(at + 12);
        if (offset + size <= b.size()) e.data.assign(b.begin() + long(offset), b.begin() + long(offset + size));
        entries.push_back(std::move(e));
    }
    return entries;
}

// The straight pixels of a 32-bit BMP entry (top row first) and, if asked, its mask bits
// (empty when the entry is not one of 32 bits); of a PNG entry as Qt decodes it.
inline TRgbaImage PixelsOfBmpEntry(const IconFileEntry& e, std::vector<bool>* mask = nullptr) {
    TRgbaImage image;
    if (e.data.size() < 40) return image;
    auto le32 = [&e](std::size_t at) { return std::int32_t(Le32(e.data, at)); };
    const std::int32_t width = le32(4), height = le32(8) / 2;
    const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
    if (width <= 0 || height <= 0 ||
        e.data.size() != 40 + (4 * std::size_t(width) + maskStride) * std::size_t(height))
        return image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(4 * std::size_t(image.Width) * std::size_t(image.Height));
    const std::uint8_t* masks = e.data.data() + 40 + 4 * std::size_t(image.Width) * std::size_t(image.Height);
    if (mask) mask->clear();
    for (int y = 0; y < image.Height; ++y) {
        const std::size_t row = std::size_t(image.Height - 1 - y);
        for (int x = 0; x < image.Width; ++x) {
            const std::uint8_t* in = e.data.data() + 40 + (row * std::size_t(image.Width) + std::size_t(x)) * 4;
            std::uint8_t* out = image.Pixels.data() + 4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x));
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
            if (mask) mask->push_back(masks[row * maskStride + std::size_t(x / 8)] & (0x80 >> (x % 8)));
        }
    }
    return image;
}

inline TRgbaImage PixelsOfPngEntry(const IconFileEntry& e) {
    const QImage png =
        QImage::fromData(e.data.data(), int(e.data.size()), "png").convertToFormat(QImage::Format_RGBA8888);
    TRgbaImage image;
    image.Width = png.width();
    image.Height = png.height();
    for (int y = 0; y < png.height(); ++y)
        image.Pixels.insert(image.Pixels.end(), png.constScanLine(y), png.constScanLine(y) + 4 * png.width());
    return image;
}

}  // namespace pictavo::test
