#pragma once
// Internal to the drawing code: renderers antialias each shape on its own, so shapes that
// abut let the background through along their shared edges. Rendering at a whole multiple
// of the size and area-averaging down closes those seams, and a whole factor keeps the
// edges of a pixel-aligned drawing exactly where they were.

#include <cstddef>
#include <functional>
#include <vector>

#include "raster/resample.h"
#include "raster/rgba_image.h"

namespace pictavo {

// One rendering and the requested sizes (indexes into them) it is averaged down to.
struct TSupersampledRendering {
    TSize Size;
    std::vector<std::size_t> Targets;
};

// The renderings that serve sizes: each size gets a whole multiple of itself, small sides
// more times than large ones, within a bound on the pixels of one rendering; sizes whose
// multiples agree share one. The largest rendering comes first.
std::vector<TSupersampledRendering> PlanSupersampling(const std::vector<TSize>& sizes);

// Receives each rendering, in the plan's order.
using TRenderingSink = std::function<void(TRgbaImage&&)>;
// Renders each of the plan's sizes, in order, into the sink.
using TRenderSizes = std::function<void(const std::vector<TSize>& renderings, const TRenderingSink& take)>;

// The drawing at each of sizes (straight alpha), from renderings made by render and
// area-averaged down as light says. Every side must be at least 1. Throws
// pictavo::Exception when a rendering does not come back at its size, and passes on what
// render throws.
std::vector<TRgbaImage> RenderSupersampled(const std::vector<TSize>& sizes, TLight light, const TRenderSizes& render);

}  // namespace pictavo
