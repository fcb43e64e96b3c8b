#pragma once
// Mending and extending an icon the user has: its sound entries kept byte for byte under a
// directory rebuilt from their own headers, and the sides it lacks made from its best entry.

#include "core/conversion.h"
#include "icons/icon_file_reader.h"

#include <vector>

namespace pictavo {

// The entries of the mended icon: every sound entry of icon up to 256 x 256 in its order
// (the first of several with the same size and depth), with the directory fields its data
// gives, then an entry for each side of options.Sides that none of them has, made from
// image and extras (the loaded icon's best entry) as MakeIconEntries makes it. Returns the
// number of entries, cvNoIcon when icon has no sound entry or a side is out of range, or
// the negative result of an entry's encoding (entries empty then). Throws as
// MakeIconEntries does.
std::int32_t MendIconEntries(const TIconFile& icon, const TBitmap& image, const TPictureExtras& extras,
                             const TIconOptions& options, std::vector<TIconEntry>& entries);

}  // namespace pictavo
