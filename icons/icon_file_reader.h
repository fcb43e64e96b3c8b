#pragma once
// Reading .ico and .cur files: the file header, the directory, each entry's data and its
// pixels. Every count, offset and size is checked against the file before it is used; an
// entry that lies outside the file or cannot be decoded keeps its directory fields and the
// reason, and the others are read all the same.

#include "icons/icon_entry_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

// What an entry's own data says about its picture, without decoding it: a BMP entry's
// header or a PNG entry's IHDR. Width and Height 0 when the data is too short to tell.
struct TIconEntryHeader {
    bool Png = false;
    int Width = 0;
    int Height = 0;  // a BMP entry's colour rows (half its header's height)
    int BitCount = 0;  // bits per pixel (a PNG's samples times their depth)
    // The bytes the entry takes by its own account: a BMP entry's header, colour table,
    // colour rows and mask; a PNG's chunks up to IEND. 0 when the data does not tell (or
    // is shorter than that).
    std::uint64_t Bytes = 0;
};

struct TIconFileEntry {
    // The directory's fields as stored; a cursor keeps its hot spot in Planes and BitCount.
    std::uint8_t StoredWidth = 0, StoredHeight = 0, ColorCount = 0, Reserved = 0;
    std::uint16_t Planes = 0, BitCount = 0;
    std::uint32_t Bytes = 0, Offset = 0;
    // The directory's sides (a stored 0 is 256).
    int Width() const { return StoredWidth == 0 ? 256 : StoredWidth; }
    int Height() const { return StoredHeight == 0 ? 256 : StoredHeight; }

    // False when Offset and Bytes reach beyond the file (or Bytes is 0): no data then.
    bool InFile = false;
    TIconEntryHeader Header;
    // The pixels, or why there are none (Decoded.Error).
    TDecodedEntry Decoded;

    bool Sound() const { return InFile && Decoded.Ok(); }
};

struct TIconFile {
    bool Cursor = false;  // type 2 (.cur) rather than 1 (.ico)
    std::vector<std::uint8_t> Bytes;  // the whole file
    std::vector<TIconFileEntry> Entries;  // in directory order

    // The entry's data within Bytes (empty when it is not in the file).
    std::span<const std::uint8_t> Data(const TIconFileEntry& entry) const;
};

// True when the bytes begin like an icon or cursor file: reserved 0, type 1 or 2, at least
// one entry.
bool LooksLikeIconFile(std::span<const std::uint8_t> bytes);

// What decoding a file's entries may take: an entry beyond these is refused with a reason
// before anything is allocated for it.
struct TIconReadLimits {
    // The pixels of all entries together, in bytes.
    std::uint64_t DecodedBytes = 0;
    // The most a PNG entry's compressed data of codedBytes can inflate to.
    std::uint64_t (*InflatedBytes)(std::uint64_t codedBytes) = nullptr;
};

// The filtered rows a PNG of width x height at bitsPerPixel inflates to: a filter byte and
// the packed samples of each row (interlacing only adds to it). Data that cannot inflate to
// this much cannot fill the picture its header announces.
std::uint64_t PngRowBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel);

// Reads the file's directory and decodes its entries within limits. Throws
// pictavo::Exception (a reason without the file's name) when the bytes are no icon or
// cursor file or the directory does not fit them.
TIconFile ReadIconFile(std::vector<std::uint8_t> bytes, const TIconReadLimits& limits);

// The entry a picture of the file is best taken from: among the decoded entries the
// largest, then the deepest, the first of equals. Entries.size() when none was decoded.
std::size_t BestIconEntry(const TIconFile& file);

// The header of an entry's data (TIconFileEntry::Header).
TIconEntryHeader ReadIconEntryHeader(std::span<const std::uint8_t> data);

}  // namespace pictavo
