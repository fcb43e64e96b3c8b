/*
 * Splits an icon or cursor file into its directory entries and decodes the ones that pass the
 * caller's limits. Control runs from the file header to the directory, then entry by entry through
 * a cheap look at the entry's own header, the limit checks and the full decoder. Only a bad file
 * header or a directory that does not fit throws; a bad entry stays in the list with its error
 * text, so positions match the directory. The file's bytes are moved into the result, and an
 * entry's data is a view into them.
 */
#include "icons/icon_file_reader.h"

#include "icons/dib.h"
#include "platform/byte_order.h"
#include "platform/exception.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

constexpr std::size_t kFileHeaderBytes = 6;
constexpr std::size_t kDirectoryEntryBytes = 16;

// The bits per pixel of a PNG colour type at its sample depth.
int PngBitCount(int colorType, int depth) {
    switch (colorType) {
        case 0: case 3: return depth;
        case 2: return 3 * depth;
        case 4: return 2 * depth;
        case 6: return 4 * depth;
        default: return 0;
    }
}

// The end of a PNG's IEND chunk within data; 0 when the chunks run past the data first.
std::uint64_t PngLength(std::span<const std::uint8_t> data) {
    // The chunks start after the eight-byte signature.
    std::uint64_t at = 8;
    while (at + 8 <= data.size()) {
        // A chunk takes 12 bytes besides its content: length, type and checksum, four each. So at
        // grows in every round and the loop ends even on chunks of length 0.
        const std::uint64_t end = at + 12 + GetBE32(data.data() + at);
        if (end > data.size()) return 0;
        if (std::equal(data.begin() + std::ptrdiff_t(at + 4), data.begin() + std::ptrdiff_t(at + 8), "IEND")) return end;
        at = end;
    }
    return 0;
}

// What a BMP entry's header says its data takes; 0 for a header the entry reader refuses.
std::uint64_t BmpLength(const TBitmapInfoHeader& header, std::uint64_t width, std::uint64_t height) {
    const int bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return 0;
    std::uint64_t colors = 0;
    if (bits <= 8) colors = header.biClrUsed == 0 ? std::uint64_t(1) << bits : header.biClrUsed;
    if (colors > 256) return 0;
    // The result may exceed the data at hand; the caller compares the two.
    return header.biSize + 4 * colors + (DibStride(std::int64_t(width), bits) + DibStride(std::int64_t(width), 1)) * height;
}

TIconFileEntry ReadDirectoryEntry(const std::uint8_t* at, std::uint64_t fileBytes) {
    TIconFileEntry entry;
    entry.StoredWidth = at[0];
    entry.StoredHeight = at[1];
    entry.ColorCount = at[2];
    entry.Reserved = at[3];
    entry.Planes = GetLE16(at + 4);
    entry.BitCount = GetLE16(at + 6);
    entry.Bytes = GetLE32(at + 8);
    entry.Offset = GetLE32(at + 12);
    // The sum is taken in 64 bits. In 32 bits, offset 0xFFFFFFF0 with 0x20 bytes would wrap to
    // 0x10 and pass for a range inside the file.
    entry.InFile = entry.Bytes > 0 && std::uint64_t(entry.Offset) + entry.Bytes <= fileBytes;
    return entry;
}

}  // namespace

std::uint64_t PngRowBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel) {
    // Samples are packed and each row is rounded up to whole bytes: 10 pixels at 1 bit take 2
    // bytes and the filter byte, while 32 x 32 at 32 bits gives 32 * (1 + 128) = 4128.
    return height * (1 + (width * bitsPerPixel + 7) / 8);
}

std::span<const std::uint8_t> TIconFile::Data(const TIconFileEntry& entry) const {
    // InFile was worked out against the size of the file the entry was read from, so the entry has
    // to belong to this file. The span is valid only as long as Bytes is neither changed nor
    // destroyed.
    if (!entry.InFile) return {};
    return std::span<const std::uint8_t>(Bytes).subspan(entry.Offset, entry.Bytes);
}

bool LooksLikeIconFile(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kFileHeaderBytes) return false;
    const std::uint16_t type = GetLE16(bytes.data() + 2);
    return GetLE16(bytes.data()) == 0 && (type == 1 || type == 2) && GetLE16(bytes.data() + 4) > 0;
}

TIconEntryHeader ReadIconEntryHeader(std::span<const std::uint8_t> data) {
    TIconEntryHeader header;
    if (IsPngEntryData(data)) {
        header.Png = true;
        // The signature, then the IHDR chunk: length, type, width, height, depth, colour type.
        if (data.size() >= 26 && std::equal(data.begin() + 12, data.begin() + 16, "IHDR")) {
            const std::uint32_t width = GetBE32(data.data() + 16), height = GetBE32(data.data() + 20);
            // The upper bound keeps both casts to int in range. When the test fails the sides stay
            // 0, which ReadIconFile takes as an unreadable PNG.
            if (width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF) {
                header.Width = int(width);
                header.Height = int(height);
                header.BitCount = PngBitCount(data[25], data[24]);
            }
        }
        header.Bytes = PngLength(data);
        return header;
    }
    // 16 bytes are enough for the sides and the bit count, so a truncated header still yields
    // them; only the byte count needs the full header.
    if (data.size() < 16) return header;
    const std::int64_t width = std::int32_t(GetLE32(data.data() + 4));
    const std::int64_t doubled = std::int32_t(GetLE32(data.data() + 8));
    header.BitCount = GetLE16(data.data() + 14);
    // A doubled height of 1 would halve to 0 rows, hence the test against 1.
    if (width > 0 && doubled > 1) {
        header.Width = int(width);
        header.Height = int(doubled / 2);
        if (data.size() >= BitmapInfoHeaderBytes) {
            const std::uint64_t bytes = BmpLength(LoadBitmapInfoHeader(data.data()), std::uint64_t(width),
                                                  std::uint64_t(doubled / 2));
            const std::uint64_t maskBytes = DibStride(width, 1) * std::uint64_t(doubled / 2);
            // A 32-bit entry may lack its mask. At 32 x 32 the full account is 40 + 4096 + 128 =
            // 4264 bytes; data of 4136 bytes falls short of that but holds all colour rows, so
            // 4136 is given. The test for 0 keeps the unsigned subtraction from wrapping when the
            // header was refused.
            if (bytes <= data.size()) header.Bytes = bytes;
            else if (header.BitCount == 32 && bytes != 0 && bytes - maskBytes <= data.size()) header.Bytes = bytes - maskBytes;
        }
    }
    return header;
}

TIconFile ReadIconFile(std::vector<std::uint8_t> bytes, const TIconReadLimits& limits) {
    if (!LooksLikeIconFile(bytes)) throw Exception(Tr("the file is no icon or cursor file"));
    TIconFile file;
    file.Cursor = GetLE16(bytes.data() + 2) == 2;
    const std::uint64_t count = GetLE16(bytes.data() + 4);
    // Three entries, for example, need 6 + 48 = 54 bytes. Passing this test lets the loop read
    // directory entries without further checks.
    if (kFileHeaderBytes + kDirectoryEntryBytes * count > bytes.size())
        throw Exception(FormatText(Tr("the file ends inside its directory of %s entries"), {std::to_string(count)}));
    // The move comes before the loop because the spans handed out there have to point into
    // file.Bytes; the parameter is not used after it.
    file.Bytes = std::move(bytes);
    file.Entries.reserve(std::size_t(count));
    std::uint64_t used = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        TIconFileEntry entry =
            ReadDirectoryEntry(file.Bytes.data() + kFileHeaderBytes + kDirectoryEntryBytes * i, file.Bytes.size());
        if (!entry.InFile) {
            entry.Decoded.Error = entry.Bytes == 0 ? PICTAVO_N_("the entry holds no data")
                                                   : PICTAVO_N_("the entry's data lies beyond the end of the file");
            file.Entries.push_back(std::move(entry));
            continue;
        }
        const std::span<const std::uint8_t> data = file.Data(entry);
        entry.Header = ReadIconEntryHeader(data);
        // What its pixels will take, known before decoding from the header alone; the
        // decoder itself refuses a header its data cannot fill.
        const std::uint64_t needed = 4 * std::uint64_t(entry.Header.Width) * std::uint64_t(entry.Header.Height);
        // The order matters: a PNG without readable sides is dealt with first, then the announced
        // rows are held against what the compressed data could yield, and the shared budget comes
        // last. An unknown depth counts as 1 bit, the least a pixel can take. InflatedBytes is
        // called without a null test, so callers have to set it.
        if (entry.Header.Png && entry.Header.Width == 0) {
            entry.Decoded.Error = PICTAVO_N_("the PNG entry cannot be read");
        } else if (entry.Header.Png &&
                   PngRowBytes(std::uint64_t(entry.Header.Width), std::uint64_t(entry.Header.Height),
                               std::uint64_t(entry.Header.BitCount > 0 ? entry.Header.BitCount : 1)) >
                       limits.InflatedBytes(data.size())) {
            entry.Decoded.Error = PICTAVO_N_("the PNG entry announces more pixels than its data can hold");
        } else if (used + needed > limits.DecodedBytes) {
            entry.Decoded.Error = PICTAVO_N_("the entry's pixels exceed what decoding this file may take");
        } else {
            entry.Decoded = DecodeIconEntry(data);
            // Only decoded entries use up the budget, so a refused large entry does not keep a
            // smaller one after it from being read.
            if (entry.Decoded.Ok()) used += 4 * std::uint64_t(entry.Decoded.Image.Width) * std::uint64_t(entry.Decoded.Image.Height);
        }
        file.Entries.push_back(std::move(entry));
    }
    return file;
}

std::size_t BestIconEntry(const TIconFile& file) {
    // The entry count stands for "none yet" and is also what is returned when no entry is sound.
    std::size_t best = file.Entries.size();
    std::uint64_t bestArea = 0;
    int bestBits = 0;
    for (std::size_t i = 0; i < file.Entries.size(); ++i) {
        const TIconFileEntry& entry = file.Entries[i];
        if (!entry.Sound()) continue;
        const std::uint64_t area = std::uint64_t(entry.Decoded.Image.Width) * std::uint64_t(entry.Decoded.Image.Height);
        // The header's depth comes first because a decoded PNG always reports 32, whatever its own
        // depth.
        const int bits = entry.Header.BitCount > 0 ? entry.Header.BitCount : entry.Decoded.BitCount;
        // Strict comparisons keep the earlier of two equals. A 256 x 256 entry at 8 bits beats a
        // 48 x 48 one at 32, since depth only decides between equal areas.
        if (best == file.Entries.size() || area > bestArea || (area == bestArea && bits > bestBits)) {
            best = i;
            bestArea = area;
            bestBits = bits;
        }
    }
    return best;
}

}  // namespace pictavo
