#pragma once
// The .icns file of macOS: a header, a table of contents, then one element per picture
// type, every number big-endian. Nothing here throws for bad input or shows anything.

#include "raster/rgba_image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

// The side in pixels of each picture an ICNS file is made from, smallest first.
inline constexpr int kIcnsSides[] = {16, 32, 64, 128, 256, 512, 1024};
// The ICNS file Apple's iconutil would write: ic04 (16) and ic05 (32) as ARGB with each plane
// run-length coded; ic07 128, ic08 256, ic09 512, ic10 1024, ic11 32, ic12 64, ic13 256, ic14 512
// as PNG. pictures[i] is the straight RGBA picture of side kIcnsSides[i]. Empty when a picture
// is missing or of the wrong size.
std::vector<std::uint8_t> EncodeIcnsFile(std::span<const TRgbaImage> pictures);

// Writes EncodeIcnsFile's file to fileName (UTF-8), complete or not at all. Returns the bytes
// written, or icoMissingData (pictures as EncodeIcnsFile refuses them, or no PNG could be
// made), icoCreateFailed or icoWriteFailed (icons/icon_results.h).
std::int32_t WriteIcnsFile(const std::string& fileName, std::span<const TRgbaImage> pictures);

}  // namespace pictavo
