#pragma once
// The icons inside Windows programs and libraries (PE32 and PE32+ .exe and .dll files):
// each icon group of the resources (and each cursor group) as a complete .ico (or .cur)
// file. The program is only parsed, never loaded or run: every header, section, RVA,
// offset, count and size is checked against the file, and the walk over the resource
// directory is bounded in depth and entries.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

struct TProgramIconGroup {
    // The resource's name as written ("MAINICON"), or "#" and its id ("#101").
    std::string Name;
    bool Cursor = false;  // a cursor group: IconFile is a .cur file with its hot spots
    // A complete .ico (.cur) file: header, directory, the group's images in its order.
    std::vector<std::uint8_t> IconFile;
};

// The icon groups, then the cursor groups, each in the resource directory's order (names,
// then ids). A group in several languages is taken in its first; its images in the same
// language when they have it. A program without icons gives an empty list. Throws pictavo::Exception for a file that is
// not a PE file, or whose resources are damaged.
std::vector<TProgramIconGroup> ReadProgramIconGroups(std::span<const std::uint8_t> file);

}  // namespace pictavo
