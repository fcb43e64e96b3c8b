#pragma once
// pictavo-convert --list and --check: what the icon files hold and what is wrong with them.

#include <string>
#include <vector>

namespace pictavo {

// Exit statuses of the inspection.
constexpr int kInspectionUnreadable = 1;  // some file could not be read as an icon
constexpr int kInspectionFindings = 4;    // --check found something

// Prints each file's entries on standard output: a heading line per file, then one line per
// entry (index, width x height, bits, BMP or PNG, bytes, a cursor's hot spot), or with json
// one JSON document of them all. Files that cannot be read are reported on standard error
// and the others listed. Returns 0, or kInspectionUnreadable.
int ListIcons(const std::vector<std::string>& files, bool json);

// Prints each finding about each file (icons/icon_findings.h, and a picture of another
// format under an icon's name) as "FILE: [entry N: ]reason - effect", or with json one JSON
// document. Returns kInspectionUnreadable when some file could not be read, else
// kInspectionFindings when there was a finding, else 0.
int CheckIcons(const std::vector<std::string>& files, bool json);

}  // namespace pictavo
