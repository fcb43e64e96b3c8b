#pragma once
// What is wrong with an icon or cursor file as Windows and other readers see it: missing
// sides, sides stored wrongly, PNG entries too small for old readers, alpha cut to a mask,
// a directory that disagrees with its entries, overlapping, trailing and repeated data;
// and with an ICNS file as macOS sees it.

#include "icons/icns_reader.h"
#include "icons/icon_file_reader.h"

#include <string>
#include <vector>

namespace pictavo {

struct TIconFinding {
    std::string Code;    // short and stable, for scripts: "missing-size", "small-png", ...
    int Entry = 0;       // the entry it is about, counted from 1; 0 for the whole file
    std::string Reason;  // one line: what is wrong
    std::string Effect;  // one line: what it causes
};

// The findings about a file, the file's own first, then entry by entry. None for a sound
// icon with every side Windows asks for (16, 20, 32, 40, 48 and 256; cursors are not asked
// for sides).
std::vector<TIconFinding> FindIconProblems(const TIconFile& file);

// The findings about an ICNS file's elements (Entry counts the elements from 1): PNG data in
// icp4, icp5 and icp6, elements whose pixels are not their type's size, and the retina
// types missing beside their 1x types.
std::vector<TIconFinding> FindIcnsProblems(const std::vector<TIcnsElement>& elements);

}  // namespace pictavo
