#pragma once
// TIFF pictures streamed row by row through the codec's own strip decoder, for conversions
// that need only scaled entries (pictures/picture_rows.h).

#include "pictures/picture_rows.h"

#include <memory>
#include <string>

namespace pictavo {

// The rows TTiffImage::LoadFromTifFile loads, in blue-green-red, one strip in memory at a
// time. Null where the whole-picture loaders must read the file: a kind the codec leaves to
// libtiff (tiles, planar samples, other compressions, alpha), an Orientation other than
// top-left, and an LZW strip too large to hold beside the entries. The header's errors,
// the bounds of what the file can hold and a side above kMaxStreamedSide throw ETiffError
// ("Reading TIFF file failed - ...") before any row.
std::unique_ptr<TPictureRowReader> OpenTiffRows(const std::string& fileName);

}  // namespace pictavo
