#pragma once
// The pictures the TIFF benchmarks code and load: a photograph-like RGB picture with
// per-pixel noise, a grey document scan with flat areas, and random bytes. Deterministic,
// so every run measures the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace pictavo::bench_pictures {

using Bytes = std::vector<std::uint8_t>;

// A smooth random field (value noise of a few octaves) in 0..1.
class SmoothField {
public:
    SmoothField(std::uint32_t width, std::uint32_t height, unsigned seed) : rng_(seed) {
        for (unsigned cell : {192u, 48u, 12u}) octaves_.push_back(MakeGrid(width / cell + 2, height / cell + 2, cell));
    }
    double At(std::uint32_t x, std::uint32_t y) const {
        double v = 0, weight = 0.6;
        for (const auto& g : octaves_) {
            v += weight * g.At(x, y);
            weight *= 0.45;
        }
        return std::clamp(v / 0.96, 0.0, 1.0);
    }

private:
    struct Grid {
        std::uint32_t w, cell;
        std::vector<double> v;
        double At(std::uint32_t x, std::uint32_t y) const {
            const double fx = double(x) / cell, fy = double(y) / cell;
            const auto ix = std::uint32_t(fx), iy = std::uint32_t(fy);
            const double tx = fx - ix, ty = fy - iy;
            auto g = [&](std::uint32_t i, std::uint32_t j) { return v[j * w + i]; };
            return (g(ix, iy) * (1 - tx) + g(ix + 1, iy) * tx) * (1 - ty) +
                   (g(ix, iy + 1) * (1 - tx) + g(ix + 1, iy + 1) * tx) * ty;
        }
    };
    Grid MakeGrid(std::uint32_t w, std::uint32_t h, std::uint32_t cell) {
        Grid g{w, cell, std::vector<double>(std::size_t{w} * h)};
        std::uniform_real_distribution<double> d(0, 1);
        for (auto& x : g.v) x = d(rng_);
        return g;
    }
    std::mt19937 rng_;
    std::vector<Grid> octaves_;
};

// RGB, 3 bytes a pixel: smooth colour fields with sensor-like noise on every pixel.
inline Bytes PhotoRgb(std::uint32_t width, std::uint32_t height) {
    const SmoothField r(width, height, 1), g(width, height, 2), b(width, height, 3);
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0, 1.2);
    Bytes img(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const double base = r.At(x, y);
            const double channels[3] = {base, 0.7 * base + 0.3 * g.At(x, y), 0.5 * base + 0.5 * b.At(x, y)};
            for (int c = 0; c < 3; ++c)
                img[(std::size_t{y} * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(channels[c] * 255 + noise(rng), 0.0, 255.0));
        }
    return img;
}

// Rows of `samples` samples a pixel, horizontally differenced as TIFF predictor 2 does it.
inline Bytes Differenced(Bytes img, std::uint32_t width, unsigned samples) {
    const std::size_t rowBytes = std::size_t{width} * samples;
    for (std::size_t at = 0; at + rowBytes <= img.size(); at += rowBytes) {
        std::uint8_t* row = img.data() + at;
        for (std::size_t i = rowBytes - 1; i >= samples; --i) row[i] = static_cast<std::uint8_t>(row[i] - row[i - samples]);
    }
    return img;
}

// A grey document scan, 1 byte a pixel: white paper, lines of dark glyph-like marks, a
// flat grey band and a picture inset.
inline Bytes GreyScan(std::uint32_t width, std::uint32_t height) {
    Bytes img(std::size_t{width} * height, 255);
    std::mt19937 rng(5);
    const SmoothField picture(width, height, 6);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = img.data() + std::size_t{y} * width;
        if (y < 120) {
            std::fill(row, row + width, 200);
            continue;
        }
        const bool inPicture = y > height / 2 && y < height / 2 + 400;
        const std::uint32_t lineY = y % 40;
        for (std::uint32_t x = 100; x + 100 < width; ++x) {
            if (inPicture && x > width / 4 && x < 3 * width / 4) {
                row[x] = static_cast<std::uint8_t>(picture.At(x, y) * 220 + rng() % 6);
            } else if (!inPicture && lineY >= 10 && lineY < 28) {
                // glyph cells of 14 pixels: mark pixels by a pattern fixed per cell
                const std::uint32_t cell = x / 14, cx = x % 14;
                const std::uint32_t h = (cell * 2654435761u) ^ (y / 40 * 40503u);
                if ((h >> (cx % 11)) & 1 && cx < 11 && ((h >> 20) % 7) != 0 && (lineY + cx + h) % 5 < 3)
                    row[x] = static_cast<std::uint8_t>(20 + rng() % 40);
            }
        }
    }
    return img;
}

inline Bytes RandomData(std::size_t bytes) {
    std::mt19937 rng(7);
    Bytes b(bytes);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

// The rows of a strip as libtiff's writer chooses them by default: about 8 KB, at least one row.
inline std::uint32_t DefaultStripRows(std::size_t rowBytes) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(8192 / rowBytes));
}

}  // namespace pictavo::bench_pictures
