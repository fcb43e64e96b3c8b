#pragma once
// A picture that is drawn rather than stored (SVG): each icon entry renders it afresh at its
// own side instead of scaling pixels.

#include "raster/rgba_image.h"

#include <cstdint>
#include <span>

namespace pictavo {

class TScalableDrawing {
public:
    virtual ~TScalableDrawing() = default;
    // The drawing's own size in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The drawing stretched to width x height, straight alpha. Throws pictavo::Exception
    // when it cannot be rendered.
    virtual TRgbaImage Render(int width, int height) const = 0;
    // The drawing's own text, uncompressed, for outputs that keep the drawing itself; empty
    // when there is none to keep.
    virtual std::span<const std::uint8_t> Text() const { return {}; }
};

}  // namespace pictavo
