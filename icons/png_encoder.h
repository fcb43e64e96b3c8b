#pragma once
// PNG files of straight RGBA pixels, as PNG-compressed icon entries and .png outputs hold
// them. Failures give an empty result; nothing here throws or shows anything.

#include "raster/rgba_image.h"

#include <cstdint>
#include <vector>

namespace pictavo {

// The pixels as a PNG file (8-bit RGBA, straight alpha), as a PNG-compressed entry holds
// them; empty for an empty image or when libpng fails.
std::vector<std::uint8_t> EncodePng(const TRgbaImage& image);

}  // namespace pictavo
