#pragma once
// The Orientation tag of a JPEG's EXIF data, read by a small parser of our own: only the
// first directory of the APP1 segment is looked at, and every read stays inside the
// segment.

#include <cstdint>
#include <span>

namespace pictavo {

// The payload of an APP1 marker segment (after its length bytes): "Exif\0\0" and a TIFF
// structure in either byte order. Gives the Orientation (tag 274) of its first directory,
// 1 to 8; 1 (as stored) for a segment that is no EXIF segment, has no such tag, or whose
// tag or structure is broken.
int ExifOrientation(std::span<const std::uint8_t> app1);

}  // namespace pictavo
