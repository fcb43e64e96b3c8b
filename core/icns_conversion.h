#pragma once
// The .icns file of a picture: its pictures of every side an ICNS file holds, made as the
// 32-bit entries of an icon are.

#include "core/icon_options.h"
#include "core/icon_sources.h"
#include "core/picture_extras.h"
#include "raster/bitmap.h"

#include <QString>

#include <cstdint>
#include <span>

namespace pictavo {

// Writes the ICNS file of the picture to fileName, complete or not at all: one picture of
// each side of kIcnsSides (icons/icns_file.h), each as MakeIconEntryBitmap makes a 32-bit
// entry with options (their Sides, Format and Png aside), so that sides larger than the
// picture are scaled up (drawings rendered at them). Returns the bytes written, cvNoIcon
// for an empty picture, or icoMissingData, icoCreateFailed, icoWriteFailed. Throws as
// MakeIconEntryBitmap does.
std::int32_t ConvertToIcnsFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options);
// The same from several pictures, each side's from the source ChooseIconSource gives for it.
std::int32_t ConvertToIcnsFile(std::span<const TIconSource> sources, const QString& fileName,
                               const TIconOptions& options);

}  // namespace pictavo
