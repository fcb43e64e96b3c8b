#pragma once
// A drawing made in a test: its red samples tell the side it was rendered at (modulo 256),
// the rest is a straight picture with every kind of alpha; it notes each rendering.

#include "pictures/scalable_drawing.h"
#include "tests/support/straight_pictures.h"

#include <string>
#include <utility>
#include <vector>

namespace pictavo::test {

class SideDrawing : public TScalableDrawing {
public:
    explicit SideDrawing(std::string text = {}) : text_(std::move(text)) {}
    int Width() const override { return 100; }
    int Height() const override { return 100; }
    std::vector<TRgbaImage> RenderSizes(const std::vector<TSize>& sizes, TLight) const override {
        std::vector<TRgbaImage> images;
        for (const TSize size : sizes) {
            rendered.push_back(size.Width);
            TRgbaImage image = StraightPicture(size.Width, size.Height);
            for (std::size_t i = 0; i < image.Pixels.size(); i += 4) image.Pixels[i] = std::uint8_t(size.Width);
            images.push_back(std::move(image));
        }
        return images;
    }
    std::span<const std::uint8_t> Text() const override {
        return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
    }
    mutable std::vector<int> rendered;

private:
    std::string text_;
};

}  // namespace pictavo::test
