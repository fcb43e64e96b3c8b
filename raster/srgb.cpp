/*
 * Computes the sRGB table on the first call, once even when threads race for it, and gives later
 * callers the same array.
 */
#include "raster/srgb.h"

#include <cmath>
#include <cstddef>

namespace pictavo {

const std::array<float, 256>& LinearOfSrgb() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double s = i / 255.0;
            t[std::size_t(i)] = float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

}  // namespace pictavo
