#pragma once
// Straight (not premultiplied) 8-bit RGBA pixels, as a picture with alpha carries them
// beside the premultiplied working bitmap, and drawings that can be rendered afresh at
// any size. The 32-bit icon entries are made from these, so that no precision is lost
// to premultiplication.

#include <cstdint>
#include <vector>

namespace pictavo {

struct TRgbaImage {
    int Width = 0;
    int Height = 0;
    // Red, green, blue, alpha per pixel; rows top-down, 4 * Width bytes each, no padding.
    std::vector<std::uint8_t> Pixels;

    bool Empty() const { return Width <= 0 || Height <= 0; }
};

// A picture that is drawn rather than stored (SVG): each icon entry renders it at its own
// side instead of scaling pixels.
class TScalableDrawing {
public:
    virtual ~TScalableDrawing() = default;
    // The drawing's own size in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The drawing stretched to width x height, straight alpha. Throws pictavo::Exception
    // when it cannot be rendered.
    virtual TRgbaImage Render(int width, int height) const = 0;
};

}  // namespace pictavo
