#pragma once
// A picture that is drawn rather than stored (SVG): each icon entry renders it afresh at its
// own side instead of scaling pixels.

#include "raster/resample.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

class TScalableDrawing {
public:
    virtual ~TScalableDrawing() = default;
    // The drawing's own size in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The drawing stretched to each of sizes, straight alpha, all from one reading of it. Each
    // is rendered at a whole multiple of its size and area-averaged down, so that shapes that
    // abut show no seam and pixel-aligned edges stay sharp; light says what is averaged.
    // Throws pictavo::Exception when a size has a side below 1 or too many pixels, or when
    // the drawing cannot be rendered.
    virtual std::vector<TRgbaImage> RenderSizes(const std::vector<TSize>& sizes, TLight light) const = 0;

    // One size of RenderSizes, averaged in linear light.
    TRgbaImage Render(int width, int height) const {
        return std::move(RenderSizes({TSize{width, height}}, liLinear).front());
    }

    // The drawing's own text, uncompressed, for outputs that keep the drawing itself; empty
    // when there is none to keep.
    virtual std::span<const std::uint8_t> Text() const { return {}; }
};

}  // namespace pictavo
