/*
 * Picks the source for one entry in a single pass that remembers the first drawing, the closest
 * larger raster and the largest raster, then takes the first of these that exists.
 */
#include "core/icon_sources.h"

#include <algorithm>

namespace pictavo {

namespace {

int LongerEdge(const TIconSource& source) { return std::max(source.Image.Width(), source.Image.Height()); }

}  // namespace

TSourceChoice ChooseIconSource(std::span<const TIconSource> sources, int side) {
    if (side <= 0) return {0, sources.front().Extras.Drawing ? suDrawing : suOwnPixels};
    const std::size_t none = sources.size();
    std::size_t drawing = none, larger = none, largest = none;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const TIconSource& source = sources[i];
        if (source.Extras.Drawing) {
            if (drawing == none) drawing = i;
            continue;
        }
        // An exact match returns at once, even after a drawing was seen. A 32 x 20 raster is no
        // match for side 32, and not larger either, so it can only serve as the largest.
        if (source.Image.Width() == side && source.Image.Height() == side) return {i, suOwnPixels};
        const int edge = LongerEdge(source);
        // Strict comparisons let the earlier source win ties. For side 24, rasters of 16, 48 and
        // 256 give 48.
        if (edge > side && (larger == none || edge < LongerEdge(sources[larger]))) larger = i;
        if (largest == none || edge > LongerEdge(sources[largest])) largest = i;
    }
    if (drawing != none) return {drawing, suDrawing};
    if (larger != none) return {larger, suScaledDown};
    return {largest, suScaledUp};
}

std::string SourceChoiceText(std::span<const TIconSource> sources, const TSourceChoice& choice) {
    const char* how = "";
    switch (choice.Use) {
    case suOwnPixels: how = "pixel for pixel"; break;
    case suDrawing: how = "rendered"; break;
    case suScaledDown: how = "scaled down"; break;
    case suScaledUp: how = "scaled up"; break;
    }
    return sources[choice.Index].File + ", " + how;
}

}  // namespace pictavo
