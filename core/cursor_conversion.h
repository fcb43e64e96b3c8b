#pragma once
// The .cur file of a picture: the icon of ConvertToIconFile as a cursor, its hot spot given
// in the picture's pixels and scaled into each entry.

#include "core/icon_options.h"
#include "core/picture_extras.h"
#include "icons/ico_file.h"
#include "icons/icon_entries.h"
#include "raster/bitmap.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pictavo {

// A point of the picture in its own pixels (a drawing's: the working bitmap of its own size).
struct TPicturePoint {
    int X = 0;
    int Y = 0;
};

// Whether point is one of the picture's pixels.
bool IsInsidePicture(const TBitmap& image, TPicturePoint point);

// The pixel of an entry of width x height pixels (the picture's own size, or a square side
// of options) that the picture's pixel point falls in: the entry pixel under its centre.
THotSpot EntryHotSpot(const TBitmap& image, const TIconOptions& options, int width, int height,
                      TPicturePoint point);

// Writes the cursor of the entries ConvertToIconFile makes for options, each with the hot
// spot EntryHotSpot gives for its size, complete or not at all. Returns as
// ConvertToIconFile does; cvNoIcon also for a hot spot outside the picture. With
// `written`, the entries are left there when the file was written (cleared otherwise).
std::int32_t ConvertToCursorFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                                 const TIconOptions& options, TPicturePoint hotSpot,
                                 std::vector<TIconEntry>* written = nullptr);

}  // namespace pictavo
