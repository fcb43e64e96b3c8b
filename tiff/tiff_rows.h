#pragma once
// TIFF pictures streamed row by row through the codec's own strip decoder or libtiff, for
// conversions that need only scaled entries (pictures/picture_rows.h).

#include "pictures/picture_rows.h"

#include <memory>
#include <string>

namespace pictavo {

// The rows the whole-picture loaders load, one strip (or row of tiles) in memory at a
// time: the own codec's kinds as TTiffImage::LoadFromTifFile gives them, in blue-green-red;
// the kinds it leaves to libtiff as LoadTiffWithLibtiff does, straight red-green-blue-alpha
// with alpha. Neither loader applies the Orientation tag, so Info().Orientation is 1 and the
// rows come as stored. Null where the whole-picture loaders must read the file: an LZW strip
// of the own codec, or a strip or row of tiles through libtiff, too large to hold beside the
// entries. The header's errors, the bounds of what the file can hold and a side above
// kMaxStreamedSide throw ETiffError ("Reading TIFF file failed - ...") before any row.
std::unique_ptr<TPictureRowReader> OpenTiffRows(const std::string& fileName);

}  // namespace pictavo
