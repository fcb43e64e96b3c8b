#pragma once
// Internal to the raster layer (not for other subsystems): the sRGB transfer function.

#include <array>

namespace pictavo {

// Each 8-bit sRGB level's linear light, 0 to 1.
const std::array<float, 256>& LinearOfSrgb();

}  // namespace pictavo
