#pragma once
// The .ico file: a file header, a directory of its entries, then their data; and the .cur
// file, laid out alike. Every writer here lays the file out in the same way, so a one-image
// file and the file of its one entry are the same bytes. Failures are reported only through the results of
// icons/icon_results.h; nothing here throws for bad input or shows anything.

#include "icons/icon.h"
#include "icons/icon_entries.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

// Writes the one-image icon file. colorHeader is the header block of ExtractDIB (its
// biHeight is doubled in place), colorBits its pixel bytes, maskBits the mask's rows.
// The file is written beside the target under a temporary name and renamed over it only
// when every write succeeded, so a failure never damages an existing file. Special files
// (devices, pipes) are written in place. Returns the bytes written, or -5, -6, -7.
std::int32_t WriteIconFile(const std::string& fileName, std::span<std::uint8_t> colorHeader,
                           std::span<const std::uint8_t> colorBits,
                           std::span<const std::uint8_t> maskBits, std::uint32_t headerSize,
                           std::uint32_t maskSize);

// Writes icon to fileName (UTF-8) with its colour image at the depth of format. Pixels under
// a set mask bit are written black, so that the icon shows nothing there. Returns the number
// of bytes written (the file's length) or one of the results of icons/icon_results.h. The
// icon is not changed.
std::int32_t SaveIconToFile(const std::string& fileName, const TIcon& icon, std::uint8_t format);

// Writes the entries, in order, as one icon file; like WriteIconFile complete or nothing.
// Returns the bytes written, or icoNameTooShort, icoMissingData (no entries, an empty one,
// or more than a file can index), icoCreateFailed, icoWriteFailed.
std::int32_t WriteIconEntries(const std::string& fileName, std::span<const TIconEntry> entries);

// The bytes WriteIconEntries writes for entries, in memory; empty for entries it refuses.
std::vector<std::uint8_t> EncodeIconEntries(std::span<const TIconEntry> entries);

// A cursor's hot spot: the pixel that points, counted from an entry's top-left corner.
struct THotSpot {
    std::uint16_t X = 0;
    std::uint16_t Y = 0;
};

// Writes the entries as a cursor file: the layout of WriteIconEntries with the file type 2,
// and in each directory entry the hot spot hotSpots[i] where an icon has its planes and bit
// count. Returns as WriteIconEntries; icoMissingData also when the counts differ.
std::int32_t WriteCursorEntries(const std::string& fileName, std::span<const TIconEntry> entries,
                                std::span<const THotSpot> hotSpots);

}  // namespace pictavo
