#pragma once
// A drawing made in a test: its red samples tell the side it was rendered at (modulo 256),
// the rest is a straight picture with every kind of alpha; it notes each rendering.

#include "pictures/scalable_drawing.h"
#include "tests/support/straight_pictures.h"

#include <string>
#include <vector>

namespace pictavo::test {

class SideDrawing : public TScalableDrawing {
public:
    explicit SideDrawing(std::string text = {}) : text_(std::move(text)) {}
    int Width() const override { return 100; }
    int Height() const override { return 100; }
    TRgbaImage Render(int width, int height) const override {
        rendered.push_back(width);
        TRgbaImage image = StraightPicture(width, height);
        for (std::size_t i = 0; i < image.Pixels.size(); i += 4) image.Pixels[i] = std::uint8_t(width);
        return image;
    }
    std::span<const std::uint8_t> Text() const override {
        return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
    }
    mutable std::vector<int> rendered;

private:
    std::string text_;
};

}  // namespace pictavo::test
