/*
 * Checks the resampler against slow reference filters written out in double precision, and against
 * properties a result must have whatever the filter, such as constant pictures staying constant.
 * The references gather source pixels in premultiplied linear light in a TReferencePixel, whose
 * Straight turns the sum into sRGB values that ExpectNearReference compares with the result.
 * Lanczos has two references: a plain one for pictures where nothing overshoots, and one that
 * clamps after each pass, with ClampRange giving the limits. Further tests demand identical bytes
 * for different thread limits, vector units and ways of calling.
 */
#include "raster/resample.h"

#include "platform/exception.h"
#include "tests/support/bitmaps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

using namespace pictavo;

namespace {

// Decodes one sRGB byte to linear light from 0 to 1. The table is filled on the first call, which
// keeps the references affordable, as they decode the same bytes many times. Byte 128 gives about
// 0.216, far below one half.
double Linear(std::uint8_t value) {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double s = i / 255.0;
            t[std::size_t(i)] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table[value];
}

// The inverse of Linear, but left unrounded so that a test can allow for half a level of rounding.
// The clamp takes in overshoot and keeps pow from getting a negative base.
double Srgb255(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055);
}

TRgbaImage RandomRgba(int width, int height, unsigned seed, bool withAlpha = true) {
    std::mt19937 random(seed);
    TRgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // Without alpha no number is drawn for the alpha bytes, so the same seed then gives other
    // colours than with alpha.
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] = (i % 4 == 3 && !withAlpha) ? 255 : std::uint8_t(random());
    return image;
}

// Does no range check: callers must pass a position inside the picture, which is why the Lanczos
// reference clamps its indices first.
const std::uint8_t* PixelAt(const TRgbaImage& image, int x, int y) {
    return image.Pixels.data() + (std::size_t(y) * image.Width + x) * 4;
}

// A target pixel from weighted source pixels, computed in double: premultiplied linear
// light, clamped, back to straight sRGB.
struct TReferencePixel {
    // These are running sums, not yet divided by WeightSum. They may pass outside 0 to 1, because
    // Lanczos weights can be negative.
    double Channel[4] = {0, 0, 0, 0};  // premultiplied linear red, green, blue; alpha
    double WeightSum = 0;

    void Add(const std::uint8_t* p, double weight) {
        const double alpha = p[3] / 255.0;
        // Scaling by alpha makes a transparent pixel add nothing to the colour, while it still
        // adds to WeightSum and so lowers the alpha.
        for (int c = 0; c < 3; ++c) Channel[c] += weight * Linear(p[c]) * alpha;
        Channel[3] += weight * alpha;
        WeightSum += weight;
    }
    // Red, green, blue, alpha on the 0..255 scale, unrounded.
    std::array<double, 4> Straight() const {
        // Needs a WeightSum other than zero. Dividing by it makes the scale of the weights
        // irrelevant, so callers can pass areas, kernel values or plain ones.
        const double alpha = std::clamp(Channel[3] / WeightSum, 0.0, 1.0);
        std::array<double, 4> out{0, 0, 0, alpha * 255.0};
        // An alpha that rounds to 0 is expected as four zero bytes, colour included. Leaving here
        // also avoids dividing by a zero alpha below.
        if (std::lround(alpha * 255.0) == 0) return {0, 0, 0, 0};
        for (int c = 0; c < 3; ++c) out[std::size_t(c)] = Srgb255(Channel[c] / WeightSum / alpha);
        return out;
    }
};

// The size checks come first because PixelAt relies on them. A failed ASSERT leaves only this
// helper, so the calling test goes on with its next size. Callers pass a tolerance of 0.5001: half
// a level for rounding to a byte, and a little for floating-point error.
void ExpectNearReference(const TRgbaImage& result, int width, int height,
                         const std::function<TReferencePixel(int x, int y)>& reference, double tolerance) {
    ASSERT_EQ(result.Width, width);
    ASSERT_EQ(result.Height, height);
    ASSERT_EQ(result.Pixels.size(), std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<double, 4> expected = reference(x, y).Straight();
            const std::uint8_t* got = PixelAt(result, x, y);
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(got[c], expected[std::size_t(c)], tolerance) << "pixel " << x << "," << y << " channel " << c;
        }
}

double Lanczos3(double x) {
    // Both quotients would be 0 / 0 at the centre, where the limit is 1. Between 1 and 2 the
    // kernel is negative, about -0.135 at 1.5, and that is what makes edges overshoot.
    if (x == 0) return 1;
    if (std::abs(x) >= 3) return 0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px * std::sin(px / 3) / (px / 3);
}

// Lanczos-3 evaluated directly in two dimensions over every source pixel, the support
// widened by the reduction factor and positions outside the picture repeating its border.
TReferencePixel LanczosReference(const TRgbaImage& source, int width, int height, int x, int y) {
    const double scaleX = double(source.Width) / width, scaleY = double(source.Height) / height;
    // When reducing, the kernel is stretched to cover the larger area; when enlarging it keeps its
    // width of three source pixels to either side.
    const double fx = std::max(scaleX, 1.0), fy = std::max(scaleY, 1.0);
    const double cx = (x + 0.5) * scaleX, cy = (y + 0.5) * scaleY;
    TReferencePixel pixel;
    // The bounds reach a little past the support, and the weights there are zero. From 90 to 9
    // pixels, target 0 has its centre at 5 and a support of 30, so the indices run from -26 to 36.
    for (int j = int(std::floor(cy - 3 * fy)) - 1; j <= int(std::ceil(cy + 3 * fy)) + 1; ++j)
        for (int i = int(std::floor(cx - 3 * fx)) - 1; i <= int(std::ceil(cx + 3 * fx)) + 1; ++i) {
            const double weight = Lanczos3((i + 0.5 - cx) / fx) * Lanczos3((j + 0.5 - cy) / fy);
            if (weight == 0) continue;
            // Clamping the index repeats the border pixel, which collects the weight of the
            // positions beyond it. Skipping those positions instead would give other values near
            // the borders.
            pixel.Add(PixelAt(source, std::clamp(i, 0, source.Width - 1), std::clamp(j, 0, source.Height - 1)), weight);
        }
    return pixel;
}

// The source indices whose range a Lanczos result along one axis is clamped to: those whose
// centres lie in target pixel i's area, or less than a pixel from its centre.
std::pair<int, int> ClampRange(int sourceSize, int targetSize, int i) {
    // From 13 to 4 pixels the scale is 3.25 and target 0 has its centre at 1.625, so source pixels
    // 0 to 2 count: their centres lie at most 1.125 away, while that of pixel 3 is 1.875 away.
    const double scale = double(sourceSize) / targetSize, centre = (i + 0.5) * scale;
    // The range starts reversed and is always filled, because some pixel centre lies within half a
    // pixel of any position on the source.
    int lo = sourceSize, hi = -1;
    for (int j = int(std::floor(centre - scale)) - 2; j <= int(std::ceil(centre + scale)) + 2; ++j) {
        const double distance = std::abs(j + 0.5 - centre);
        // The first margin takes in centres exactly on the area's border, the second leaves out
        // those exactly one pixel away. At equal sizes the range is therefore the pixel itself,
        // without its neighbours.
        if (distance <= scale / 2 + 1e-9 || distance < 1 - 1e-9) {
            lo = std::min(lo, std::clamp(j, 0, sourceSize - 1));
            hi = std::max(hi, std::clamp(j, 0, sourceSize - 1));
        }
    }
    return {lo, hi};
}

using TLinear = std::array<double, 4>;  // premultiplied linear red, green, blue; alpha

// One pass of the clamped Lanczos filter along a line of premultiplied linear pixels.
std::vector<TLinear> ClampedLanczosLine(const std::vector<TLinear>& line, int targetSize) {
    // The line must not be empty, since border indices are clamped to sourceSize - 1.
    const int sourceSize = int(line.size());
    const double scale = double(sourceSize) / targetSize, support = std::max(scale, 1.0);
    std::vector<TLinear> out(static_cast<std::size_t>(targetSize));
    for (int i = 0; i < targetSize; ++i) {
        const double centre = (i + 0.5) * scale;
        TLinear sum{};
        double weights = 0;
        for (int j = int(std::floor(centre - 3 * support)) - 1; j <= int(std::ceil(centre + 3 * support)) + 1; ++j) {
            const double weight = Lanczos3((j + 0.5 - centre) / support);
            for (int c = 0; c < 4; ++c) sum[std::size_t(c)] += weight * line[std::size_t(std::clamp(j, 0, sourceSize - 1))][std::size_t(c)];
            weights += weight;
        }
        // The limits come from a narrower stretch than the kernel reads: pixels farther out still
        // shape the sum but cannot widen the range it is held to.
        const auto [lo, hi] = ClampRange(sourceSize, targetSize, i);
        for (int c = 0; c < 4; ++c) {
            // Each channel gets its own limits, alpha included. They are taken from premultiplied
            // values, the same form as the sum they limit.
            double low = line[std::size_t(lo)][std::size_t(c)], high = low;
            for (int j = lo; j <= hi; ++j) {
                low = std::min(low, line[std::size_t(j)][std::size_t(c)]);
                high = std::max(high, line[std::size_t(j)][std::size_t(c)]);
            }
            out[std::size_t(i)][std::size_t(c)] = std::clamp(sum[std::size_t(c)] / weights, low, high);
        }
    }
    return out;
}

// Lanczos in two passes, rows then columns, each clamped: every target pixel.
std::vector<TReferencePixel> ClampedLanczosReference(const TRgbaImage& source, int width, int height) {
    // Holds each source row already reduced or enlarged to the target width, still in double and
    // premultiplied, so nothing is rounded between the passes.
    std::vector<std::vector<TLinear>> rows;
    for (int y = 0; y < source.Height; ++y) {
        std::vector<TLinear> line;
        for (int x = 0; x < source.Width; ++x) {
            const std::uint8_t* p = PixelAt(source, x, y);
            const double alpha = p[3] / 255.0;
            line.push_back({Linear(p[0]) * alpha, Linear(p[1]) * alpha, Linear(p[2]) * alpha, alpha});
        }
        rows.push_back(ClampedLanczosLine(line, width));
    }
    std::vector<TReferencePixel> pixels(std::size_t(width) * height);
    // The order of the passes matters: clamping is not linear, so filtering columns first could
    // give other values wherever a clamp takes effect.
    for (int x = 0; x < width; ++x) {
        std::vector<TLinear> column;
        for (int y = 0; y < source.Height; ++y) column.push_back(rows[std::size_t(y)][std::size_t(x)]);
        const std::vector<TLinear> filtered = ClampedLanczosLine(column, height);
        for (int y = 0; y < height; ++y) {
            TReferencePixel& pixel = pixels[std::size_t(y) * width + x];
            for (int c = 0; c < 4; ++c) pixel.Channel[c] = filtered[std::size_t(y)][std::size_t(c)];
            // The filtered values are already divided by their weights, so a sum of 1 makes
            // Straight leave them as they are.
            pixel.WeightSum = 1;
        }
    }
    return pixels;
}

// The exact area of target pixel (x, y) on the source, each source pixel by the share of it
// that lies inside.
TReferencePixel BoxReference(const TRgbaImage& source, int width, int height, int x, int y) {
    const double sx = double(source.Width) / width, sy = double(source.Height) / height;
    TReferencePixel pixel;
    for (int j = 0; j < source.Height; ++j)
        for (int i = 0; i < source.Width; ++i) {
            // Length of the overlap along one axis, negative when the two do not meet. From 11 to
            // 4 pixels, target 1 covers 2.75 to 5.5: pixel 2 counts 0.25, pixels 3 and 4 count 1,
            // and pixel 5 counts 0.5.
            const double ox = std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx);
            const double oy = std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy);
            // Both overlaps must be tested on their own: two negative ones would multiply to a
            // positive weight for a pixel diagonally outside the area.
            if (ox > 1e-9 && oy > 1e-9) pixel.Add(PixelAt(source, i, j), ox * oy);
        }
    return pixel;
}

// A pixel equal to the key gets alpha 0 but keeps its colour bytes, which the comparison for
// scNearest relies on.
TRgbaImage RgbaOfBitmap(const TBitmap& bitmap, TColor key) {
    TRgbaImage image{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.Pixel(x, y);
            image.Pixels.insert(image.Pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c), std::uint8_t(c == key ? 0 : 255)});
        }
    return image;
}

// Only ConstantPicturesStayConstant builds its source from the first two numbers. Elsewhere they
// repeat the size of a picture made separately, so changing them there has no effect.
struct TSizeCase {
    int SourceWidth, SourceHeight, Width, Height;
};

}  // namespace

TEST(ResampleBox, IntegerFactorIsTheBlockMeanInLinearLight) {
    const TRgbaImage source = RandomRgba(12, 9, 1);
    // The factors must divide 12 and 9 without remainder, or the blocks would no longer cover the
    // source. The last pair reduces the whole picture to one pixel.
    for (const auto& [factorX, factorY] : {std::pair{2, 3}, std::pair{3, 3}, std::pair{4, 1}, std::pair{12, 9}}) {
        SCOPED_TRACE(testing::Message() << factorX << " x " << factorY);
        const int width = 12 / factorX, height = 9 / factorY;
        ExpectNearReference(ResampleRgba(source, width, height, scBox), width, height, [&](int x, int y) {
            TReferencePixel pixel;
            for (int j = y * factorY; j < (y + 1) * factorY; ++j)
                for (int i = x * factorX; i < (x + 1) * factorX; ++i) pixel.Add(PixelAt(source, i, j), 1.0);
            return pixel;
        }, 0.5001);
    }
}

TEST(ResampleBox, SrgbIntegerFactorIsThePlainBlockMeanOfTheEncodedValues) {
    // Opaque: the plain mean of the stored values; with alpha: the alpha-weighted mean.
    for (const bool withAlpha : {false, true}) {
        const TRgbaImage source = RandomRgba(12, 9, 5, withAlpha);
        for (const auto& [factorX, factorY] : {std::pair{2, 3}, std::pair{3, 3}, std::pair{4, 1}, std::pair{12, 9}}) {
            SCOPED_TRACE(testing::Message() << factorX << " x " << factorY << (withAlpha ? " with alpha" : ""));
            const int width = 12 / factorX, height = 9 / factorY;
            const TRgbaImage out = ResampleRgba(source, width, height, scBox, liSrgb);
            ASSERT_EQ(out.Pixels.size(), std::size_t(width) * height * 4);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    double sum[3] = {}, alpha = 0;
                    for (int j = y * factorY; j < (y + 1) * factorY; ++j)
                        for (int i = x * factorX; i < (x + 1) * factorX; ++i) {
                            const std::uint8_t* p = PixelAt(source, i, j);
                            // The stored values are averaged without decoding, weighted by alpha.
                            // For an opaque source the weights are all 255 and cancel out in the
                            // division by alpha below.
                            for (int c = 0; c < 3; ++c) sum[c] += p[c] * double(p[3]);
                            alpha += p[3];
                        }
                    const std::uint8_t* got = PixelAt(out, x, y);
                    const double meanAlpha = alpha / (factorX * factorY);
                    ASSERT_NEAR(got[3], meanAlpha, 0.5001) << x << "," << y;
                    // A target whose alpha rounds to 0 has no colour worth comparing, and its
                    // alpha sum may be zero, which the next line divides by.
                    if (got[3] == 0) continue;
                    for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], sum[c] / alpha, 0.5001) << x << "," << y << " " << c;
                }
        }
    }
}

TEST(ResampleBox, SrgbKeepsAThinLineAtItsWeight) {
    // A black line one pixel wide on white, four pixels to one: a quarter darker in the
    // stored values, far lighter in linear light.
    TRgbaImage lines{8, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t v = x % 4 == 1 ? 0 : 255;
            lines.Pixels.insert(lines.Pixels.end(), {v, v, v, 255});
        }
    for (TScaling scaling : {scBox, scLanczos}) {
        const TRgbaImage srgb = ResampleRgba(lines, 2, 1, scaling, liSrgb);
        const TRgbaImage linear = ResampleRgba(lines, 2, 1, scaling, liLinear);
        // Three white pixels of four give 255 * 3 / 4 = 191.25, so the box must return exactly
        // 191. Lanczos does not weigh the four alike and gets 12 levels of room.
        EXPECT_NEAR(srgb.Pixels[0], 191, scaling == scBox ? 0 : 12) << scaling;
        EXPECT_EQ(linear.Pixels, ResampleRgba(lines, 2, 1, scaling).Pixels);
        // Three quarters of full linear light encodes to about 225, which the box filter should
        // give; the limit of 215 leaves room for Lanczos.
        EXPECT_GT(linear.Pixels[0], 215) << scaling;
    }
}

TEST(ResampleBox, FractionalCoverageAtTheEdgesOfEachArea) {
    // 3 -> 2: the middle pixel counts half for each target pixel. Black, white, black in
    // linear light gives 1/3 of white, not the sRGB mean 85.
    TRgbaImage line{3, 1, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}};
    const TRgbaImage two = ResampleRgba(line, 2, 1, scBox);
    // One third of linear light encodes to about 156.2, so both target pixels must hold 156. Index
    // 4 is the red byte of the second one.
    EXPECT_EQ(two.Pixels[0], std::lround(Srgb255(1.0 / 3.0)));
    EXPECT_EQ(two.Pixels[4], std::lround(Srgb255(1.0 / 3.0)));

    const TRgbaImage source = RandomRgba(11, 7, 2);
    // Covers reducing by uneven factors, leaving one axis as it is, enlarging, where a target may
    // lie within a single source pixel, and taking the mean of the whole picture.
    for (const TSizeCase& c : {TSizeCase{11, 7, 4, 3}, TSizeCase{11, 7, 5, 7}, TSizeCase{11, 7, 17, 10},
                               TSizeCase{11, 7, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        ExpectNearReference(ResampleRgba(source, c.Width, c.Height, scBox), c.Width, c.Height,
                            [&](int x, int y) { return BoxReference(source, c.Width, c.Height, x, y); }, 0.5001);
    }
}

TEST(ResampleLanczos, MatchesAClampedEvaluationOfTheKernelInTwoPasses) {
    // Noise rings everywhere, so nearly every pixel meets the clamp of one pass or the other.
    const TRgbaImage source = RandomRgba(13, 10, 3);
    // The sizes mix the cases of the two passes: 6 by 10 leaves the height alone, 3 by 21 reduces
    // one axis while enlarging the other, and 13 by 10 must reproduce the source.
    for (const TSizeCase& c : {TSizeCase{13, 10, 4, 3}, TSizeCase{13, 10, 6, 10}, TSizeCase{13, 10, 1, 1},
                               TSizeCase{13, 10, 20, 17}, TSizeCase{13, 10, 13, 10}, TSizeCase{13, 10, 3, 21},
                               TSizeCase{13, 10, 5, 4}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        // Computed once for the whole target, because the columns share the filtered rows; doing
        // it per pixel would repeat the first pass each time.
        const std::vector<TReferencePixel> reference = ClampedLanczosReference(source, c.Width, c.Height);
        ExpectNearReference(ResampleRgba(source, c.Width, c.Height, scLanczos), c.Width, c.Height,
                            [&](int x, int y) { return reference[std::size_t(y) * c.Width + x]; }, 0.5001);
    }
}

TEST(ResampleLanczos, SmoothRampIsPlainLanczos) {
    // Nothing overshoots on a gradient, so the clamp leaves the sharp kernel's values alone.
    TRgbaImage ramp{90, 60, {}};
    // Red runs from 20 to 198 and green from 230 down to 53, so no value wraps in its byte or
    // reaches the ends of the range, where a clamp to 0 or 255 would take effect.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x)
            ramp.Pixels.insert(ramp.Pixels.end(), {std::uint8_t(20 + 2 * x), std::uint8_t(230 - 3 * y), 128, 255});
    for (const TSizeCase& c : {TSizeCase{90, 60, 16, 16}, TSizeCase{90, 60, 48, 48}, TSizeCase{90, 60, 9, 40},
                               TSizeCase{90, 60, 256, 128}, TSizeCase{90, 60, 31, 7}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        ExpectNearReference(ResampleRgba(ramp, c.Width, c.Height, scLanczos), c.Width, c.Height,
                            [&](int x, int y) { return LanczosReference(ramp, c.Width, c.Height, x, y); }, 0.5001);
    }
}

TEST(ResampleLanczos, EdgesAndThinLinesStayInsideTheLocalRange) {
    // Without the clamp both ring: a dark band beside the bright side, in linear light
    // often down to black. Each target pixel stays within the levels of the source pixels in
    // its area (the nearest ones when enlarging), so a side away from the edge keeps its
    // level exactly; the line is not clamped away.
    struct TPictureCase {
        const char* Name;
        // Gives red and blue; green gets 255 minus this level. One picture thus tests a rise and a
        // fall at the same edge, and overshoot in either direction shows up.
        std::function<std::uint8_t(int x, int y)> Level;
    };
    const std::vector<TPictureCase> pictures = {
        {"vertical edge", [](int x, int) { return std::uint8_t(x < 37 ? 30 : 250); }},
        {"horizontal edge", [](int, int y) { return std::uint8_t(y < 20 ? 250 : 12); }},
        {"bright line", [](int x, int) { return std::uint8_t(x == 40 ? 255 : 40); }},
        {"dark line", [](int, int y) { return std::uint8_t(y == 33 ? 0 : 200); }},
    };
    for (const TPictureCase& picture : pictures) {
        TRgbaImage source{80, 64, {}};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 80; ++x) {
                const std::uint8_t level = picture.Level(x, y);
                source.Pixels.insert(source.Pixels.end(), {level, std::uint8_t(255 - level), level, 255});
            }
        for (const TSizeCase& c : {TSizeCase{80, 64, 16, 16}, TSizeCase{80, 64, 20, 16}, TSizeCase{80, 64, 24, 24},
                                   TSizeCase{80, 64, 48, 48}, TSizeCase{80, 64, 7, 5}, TSizeCase{80, 64, 200, 150}}) {
            SCOPED_TRACE(testing::Message() << picture.Name << " to " << c.Width << " x " << c.Height);
            const TRgbaImage out = ResampleRgba(source, c.Width, c.Height, scLanczos);
            const TRgbaImage plain = ResampleRgba(source, c.Width, c.Height, scBox);
            int farthest = 0;  // how far the line stands out from its background, in levels
            for (int y = 0; y < c.Height; ++y)
                for (int x = 0; x < c.Width; ++x) {
                    // The limits along x and y are found separately and span a rectangle of source
                    // pixels. The result, clamped along each axis in turn, must stay within the
                    // levels found there.
                    const auto [x0, x1] = ClampRange(80, c.Width, x);
                    const auto [y0, y1] = ClampRange(64, c.Height, y);
                    for (int ch = 0; ch < 3; ++ch) {
                        int low = 255, high = 0;
                        for (int j = y0; j <= y1; ++j)
                            for (int i = x0; i <= x1; ++i) {
                                low = std::min<int>(low, PixelAt(source, i, j)[ch]);
                                high = std::max<int>(high, PixelAt(source, i, j)[ch]);
                            }
                        const int got = PixelAt(out, x, y)[ch];
                        ASSERT_GE(got, low) << x << "," << y << " channel " << ch;
                        ASSERT_LE(got, high) << x << "," << y << " channel " << ch;
                    }
                    ASSERT_EQ(PixelAt(out, x, y)[3], 255);
                    // Measured against the top left pixel, which is background in both line
                    // pictures. Without this check, a filter that wiped out the line would still
                    // pass the range tests above.
                    farthest = std::max(farthest, std::abs(PixelAt(out, x, y)[0] - int(PixelAt(source, 0, 0)[0])));
                }
            // The line still shows, at least half as strongly as in the area average (Lanczos
            // weighs a line at the border of an area less than the average does).
            int farthestBox = 0;
            // Steps by four bytes to look at red only, the same channel that farthest is taken
            // from.
            for (std::size_t i = 0; i < plain.Pixels.size(); i += 4)
                farthestBox = std::max(farthestBox, std::abs(plain.Pixels[i] - int(source.Pixels[0])));
            EXPECT_GE(2 * farthest, farthestBox);
        }
    }
}

TEST(ResampleLanczos, OpaqueShapeOnTransparencyHasNoFringe) {
    // A disc on transparent red: ringing in alpha would leave faint pixels around it and
    // holes of less than full alpha inside, and the premultiplied colour would darken them.
    TRgbaImage source{70, 50, {}};
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x) {
            // The disc spans about 15 to 52 across and 8 to 44 down, so transparent pixels
            // surround it on all sides and the picture's border plays no part.
            const bool inside = (x - 33.5) * (x - 33.5) + (y - 26) * (y - 26) < 18 * 18;
            source.Pixels.insert(source.Pixels.end(), inside ? std::initializer_list<std::uint8_t>{30, 160, 220, 255}
                                                             : std::initializer_list<std::uint8_t>{255, 0, 0, 0});
        }
    for (const TSizeCase& c : {TSizeCase{70, 50, 16, 16}, TSizeCase{70, 50, 24, 24}, TSizeCase{70, 50, 32, 20},
                               TSizeCase{70, 50, 48, 48}, TSizeCase{70, 50, 160, 100}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        const TRgbaImage out = ResampleRgba(source, c.Width, c.Height, scLanczos);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                const auto [x0, x1] = ClampRange(70, c.Width, x);
                const auto [y0, y1] = ClampRange(50, c.Height, y);
                int low = 255, high = 0;
                for (int j = y0; j <= y1; ++j)
                    for (int i = x0; i <= x1; ++i) {
                        low = std::min<int>(low, PixelAt(source, i, j)[3]);
                        high = std::max<int>(high, PixelAt(source, i, j)[3]);
                    }
                const std::uint8_t* p = PixelAt(out, x, y);
                ASSERT_GE(p[3], low) << x << "," << y;
                ASSERT_LE(p[3], high) << x << "," << y;
                if (p[3] == 0) continue;
                // Each premultiplied channel is alpha times one constant, as the transparent red
                // adds nothing. Filter and clamp keep that ratio, so dividing by alpha must return
                // the disc's colour to within a level.
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(p[ch], (std::array<int, 3>{30, 160, 220}[std::size_t(ch)]), 1) << x << "," << y;
            }
    }
}

TEST(ResampleLanczos, ResultDoesNotDependOnTheNumberOfThreads) {
    // Several chunks of rows, with clamp ranges and kernels that cross from one to the next.
    const TRgbaImage source = RandomRgba(97, 530, 11);
    const std::vector<TSize> sizes = {{48, 48}, {16, 16}, {97, 530}, {130, 700}, {5, 3}};
    for (TLight light : {liLinear, liSrgb})
        for (TScaling scaling : {scBox, scLanczos}) {
            // The limit is set right before each run, and the results are compared byte for byte,
            // without a tolerance.
            SetResampleThreadLimit(1);
            const std::vector<TRgbaImage> one = ResampleRgbaSizes(source, sizes, scaling, light);
            SetResampleThreadLimit(8);
            const std::vector<TRgbaImage> eight = ResampleRgbaSizes(source, sizes, scaling, light);
            for (std::size_t i = 0; i < sizes.size(); ++i)
                EXPECT_EQ(one[i].Pixels, eight[i].Pixels) << scaling << " " << light << " " << i;
        }
}

TEST(ResampleLanczos, ResultDoesNotDependOnTheVectorUnits) {
    // Odd and even tap counts, neighbouring targets of different lengths, enlarging too;
    // enough pixels that adding in another order would change some of them.
    const TRgbaImage source = RandomRgba(641, 479, 5);
    const std::vector<TSize> sizes = {{320, 240}, {213, 161}, {7, 3}, {1, 1}, {700, 90}, {33, 17}};
    for (TLight light : {liLinear, liSrgb})
        for (TScaling scaling : {scBox, scLanczos}) {
            // The Sse results serve as the yardstick for the wider units. Floating-point sums
            // depend on the order of adding, so equal bytes require the wider units to add up in a
            // matching way.
            SetResampleVectorLimit(TVectorUnits::Sse);
            const std::vector<TRgbaImage> sse = ResampleRgbaSizes(source, sizes, scaling, light);
            for (TVectorUnits units : {TVectorUnits::Avx, TVectorUnits::Avx512}) {
                SetResampleVectorLimit(units);
                const std::vector<TRgbaImage> wide = ResampleRgbaSizes(source, sizes, scaling, light);
                for (std::size_t i = 0; i < sizes.size(); ++i)
                    EXPECT_EQ(sse[i].Pixels, wide[i].Pixels) << scaling << " " << light << " " << int(units) << " " << i;
            }
        }
    // Raises the limit to the widest units again, so that tests running later in the same process
    // are not held to a narrower one set here.
    SetResampleVectorLimit(TVectorUnits::Avx512);
}

TEST(ResampleLanczos, SameSizeKeepsEveryPixel) {
    // Made opaque on purpose: a pixel with alpha 0 is expected to come out as four zero bytes and
    // would lose its random colour. At equal sizes the clamp range is one pixel, so Lanczos must
    // return that pixel.
    const TRgbaImage source = RandomRgba(9, 8, 4, false);
    EXPECT_EQ(ResampleRgba(source, 9, 8, scLanczos).Pixels, source.Pixels);
    EXPECT_EQ(ResampleRgba(source, 9, 8, scBox).Pixels, source.Pixels);
}

TEST(ResampleLanczos, RingingIsClampedNotWrapped) {
    // A hard black-white edge overshoots past white and below black; the results stay at
    // the ends of the range instead of wrapping around, and alpha stays opaque.
    TRgbaImage edge{8, 1, {}};
    for (int x = 0; x < 8; ++x) {
        const std::uint8_t value = x < 4 ? 0 : 255;
        edge.Pixels.insert(edge.Pixels.end(), {value, value, value, 255});
    }
    const TRgbaImage wide = ResampleRgba(edge, 29, 1, scLanczos);
    std::uint8_t lowest = 255, highest = 0;
    for (int x = 0; x < 29; ++x) {
        const std::uint8_t* p = PixelAt(wide, x, 0);
        // The edge lies at 4 * 29 / 8 = 14.5 in the target, in the middle of pixel 14. Pixels 13
        // to 15 are left out, as they may fall on either side of 128.
        if (x < 13) {
            EXPECT_LT(p[0], 128) << x;
        } else if (x > 15) {
            EXPECT_GT(p[0], 128) << x;
        }
        EXPECT_EQ(p[3], 255) << x;
        lowest = std::min(lowest, p[0]);
        highest = std::max(highest, p[0]);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
}

TEST(ResampleNearest, PicksThePixelStretchDrawPicks) {
    std::mt19937 random(5);
    const TBitmap source = test::PaintedBitmap(9, 7, [&](int, int) { return TColor(random() & 0xFFFFFF); });
    for (const TSizeCase& c : {TSizeCase{9, 7, 4, 3}, TSizeCase{9, 7, 16, 16}, TSizeCase{9, 7, 1, 1},
                               TSizeCase{9, 7, 9, 7}, TSizeCase{9, 7, 25, 2}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        TBitmap drawn;
        drawn.SetSize(c.Width, c.Height);
        drawn.StretchDraw(TRect{0, 0, c.Width, c.Height}, source);
        // Taken from the picture itself, so that at least one source pixel is transparent; whether
        // it reaches a given target depends on the size.
        const TColor key = source.Pixel(3, 2);
        const TRgbaImage fromBitmap = ResampleBitmap(source, key, c.Width, c.Height, scNearest);
        const TRgbaImage fromRgba = ResampleRgba(RgbaOfBitmap(source, key), c.Width, c.Height, scNearest);
        EXPECT_EQ(fromRgba.Pixels, fromBitmap.Pixels);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                const TColor expected = drawn.Pixel(x, y);
                const std::uint8_t* got = PixelAt(fromBitmap, x, y);
                // Holds for keyed pixels too: unlike the averaging filters, scNearest hands on the
                // colour bytes of a transparent pixel.
                EXPECT_EQ(RGB(got[0], got[1], got[2]), expected) << x << "," << y;
                EXPECT_EQ(got[3], expected == key ? 0 : 255) << x << "," << y;
            }
    }
}

TEST(ResampleBitmap, GivesWhatTheSameRgbaPictureGives) {
    std::mt19937 random(6);
    const TColor key = RGB(10, 20, 30);
    const TBitmap source =
        test::PaintedBitmap(23, 17, [&](int x, int y) { return (x + y) % 5 == 0 ? key : TColor(random() & 0xFFFFFF); });
    TBitmap eightBit(source);
    // The conversion can change colours, so the expected picture below is read back from eightBit
    // and not from source.
    eightBit.SetPixelFormat(pf8bit);
    for (TScaling scaling : {scBox, scLanczos}) {
        EXPECT_EQ(ResampleBitmap(source, key, 7, 5, scaling).Pixels,
                  ResampleRgba(RgbaOfBitmap(source, key), 7, 5, scaling).Pixels);
        EXPECT_EQ(ResampleBitmap(eightBit, clNone, 30, 9, scaling).Pixels,
                  ResampleRgba(RgbaOfBitmap(eightBit, clNone), 30, 9, scaling).Pixels);
    }
}

TEST(ResampleBitmap, AlphaBitmapGivesItsOwnAlphaAndIgnoresTheKey) {
    // 32-bit premultiplied: left column opaque blue, right column fully transparent.
    TBitmap alpha;
    alpha.SetPixelFormat(pf32bit);
    alpha.SetSize(2, 2);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = alpha.ScanLine(y);
        // The bytes of a row are in the order blue, green, red, alpha, so 255, 0, 0, 255 is opaque
        // blue and must come out as 0, 0, 255, 255.
        const std::uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 0, 0};
        std::copy(pixels, pixels + 8, row);
    }
    alpha.SetHasAlpha(true);
    for (TScaling scaling : {scNearest, scBox, scLanczos}) {
        // The key is the very blue of the left column. If it were applied, that column would turn
        // transparent and the comparison would fail.
        const TRgbaImage out = ResampleBitmap(alpha, RGB(0, 0, 255), 2, 2, scaling);
        EXPECT_EQ(std::vector<std::uint8_t>(out.Pixels.begin(), out.Pixels.begin() + 8),
                  (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 0, 0}));
    }
}

TEST(ResampleScalings, TransparentPixelsDoNotBleedTheirColour) {
    // Transparent red beside opaque green: no visible target pixel takes any red.
    TRgbaImage source{20, 12, {}};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            source.Pixels.insert(source.Pixels.end(), x < 9 ? std::initializer_list<std::uint8_t>{255, 0, 0, 0}
                                                             : std::initializer_list<std::uint8_t>{0, 200, 0, 255});
    // The same picture as a bitmap, with red as the key in place of alpha, so both ways of marking
    // transparency go through the checks below.
    const TBitmap keyed = test::PaintedBitmap(20, 12, [](int x, int) { return x < 9 ? test::kRed : RGB(0, 200, 0); });
    for (TScaling scaling : {scBox, scLanczos})
        for (int side : {3, 7, 16, 40}) {
            SCOPED_TRACE(testing::Message() << scaling << " " << side);
            for (const TRgbaImage& out : {ResampleRgba(source, side, side, scaling),
                                          ResampleBitmap(keyed, test::kRed, side, side, scaling)}) {
                // The colour checks skip transparent pixels, so a result with none visible would
                // pass them unseen. Both kinds must occur at each size.
                bool someVisible = false, someTransparent = false;
                for (std::size_t i = 0; i < out.Pixels.size(); i += 4) {
                    if (out.Pixels[i + 3] == 0) someTransparent = true;
                    if (out.Pixels[i + 3] == 0) continue;
                    someVisible = true;
                    EXPECT_EQ(out.Pixels[i], 0);
                    // Lanczos's ringing in alpha is clamped with the colour, so no pixel is lifted.
                    EXPECT_EQ(out.Pixels[i + 1], 200);
                }
                EXPECT_TRUE(someVisible);
                EXPECT_TRUE(someTransparent);
            }
        }
}

TEST(ResampleScalings, ConstantPicturesStayConstant) {
    // The last colour has an alpha of 1: its premultiplied values are tiny, and still dividing by
    // alpha must bring back exactly 17.
    const std::vector<std::array<std::uint8_t, 4>> colours = {{0, 0, 0, 255}, {255, 255, 255, 255}, {1, 128, 254, 255},
                                                              {200, 30, 90, 128}, {17, 17, 17, 1}};
    for (const TSizeCase& c : {TSizeCase{10, 10, 3, 3}, TSizeCase{7, 13, 16, 16}, TSizeCase{1, 1, 5, 5},
                               TSizeCase{1, 40, 4, 4}, TSizeCase{300, 2, 7, 9}})
        for (const auto& colour : colours)
            for (TScaling scaling : {scNearest, scBox, scLanczos})
                for (TLight light : {liLinear, liSrgb}) {
                    TRgbaImage source{c.SourceWidth, c.SourceHeight, {}};
                    for (int i = 0; i < c.SourceWidth * c.SourceHeight; ++i)
                        source.Pixels.insert(source.Pixels.end(), colour.begin(), colour.end());
                    const TRgbaImage out = ResampleRgba(source, c.Width, c.Height, scaling, light);
                    ASSERT_EQ(out.Pixels.size(), std::size_t(c.Width) * c.Height * 4);
                    for (std::size_t i = 0; i < out.Pixels.size(); i += 4)
                        ASSERT_TRUE(std::equal(colour.begin(), colour.end(), out.Pixels.begin() + std::ptrdiff_t(i)))
                            << int(colour[0]) << " scaling " << scaling << " light " << light << " to " << c.Width
                            << "x" << c.Height;
                }
}

TEST(ResampleScalings, OnePixelAndExtremeRatios) {
    const TRgbaImage dot{1, 1, {9, 99, 199, 255}};
    for (TScaling scaling : {scNearest, scBox, scLanczos}) {
        const TRgbaImage big = ResampleRgba(dot, 256, 256, scaling);
        ASSERT_EQ(big.Pixels.size(), 256u * 256u * 4u);
        // Looks at the last pixel, the one farthest from the start of the enlarged picture, where
        // a wrong source index or a short fill would show.
        EXPECT_EQ(std::vector<std::uint8_t>(big.Pixels.end() - 4, big.Pixels.end()), dot.Pixels);
    }
    // A 4000-pixel line to one pixel: the area mean of the whole line.
    TRgbaImage line{4000, 1, {}};
    TReferencePixel mean;
    for (int x = 0; x < 4000; ++x) {
        // Climbs from 0 to exactly 255 at x = 3999; the product stays near one million and fits an
        // int.
        const std::uint8_t value = std::uint8_t(x * 255 / 3999);
        line.Pixels.insert(line.Pixels.end(), {value, std::uint8_t(255 - value), 0, 255});
    }
    for (int x = 0; x < 4000; ++x) mean.Add(PixelAt(line, x, 0), 1.0);
    ExpectNearReference(ResampleRgba(line, 1, 1, scBox), 1, 1, [&](int, int) { return mean; }, 0.5001);
    // The source has a single row, so each vertical tap falls on it and the height of 20 only
    // repeats the result. The plain reference will do, since the line is a smooth ramp.
    ExpectNearReference(ResampleRgba(line, 3, 20, scLanczos), 3, 20,
                        [&](int x, int y) { return LanczosReference(line, 3, 20, x, y); }, 0.5001);
}

TEST(ResampleSizes, EachSizeAsMadeAlone) {
    std::mt19937 random(7);
    const TBitmap source = test::PaintedBitmap(150, 203, [&](int, int) { return TColor(random() & 0xFFFFFF); });
    const TRgbaImage rgba = RandomRgba(150, 203, 8);
    // The sizes are neither sorted nor alike in proportion, and the last one is empty. It must
    // still get its place in the result, so that images and sizes share their indices.
    const std::vector<TSize> sizes = {{256, 256}, {128, 128}, {64, 64}, {48, 33}, {32, 32}, {7, 24}, {16, 16}, {0, 0}};
    for (TScaling scaling : {scNearest, scBox, scLanczos}) {
        const std::vector<TRgbaImage> images = ResampleBitmapSizes(source, clNone, sizes, scaling);
        const std::vector<TRgbaImage> rgbaImages = ResampleRgbaSizes(rgba, sizes, scaling);
        ASSERT_EQ(images.size(), sizes.size());
        ASSERT_EQ(rgbaImages.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const TSize size = sizes[i];
            // Compared byte for byte: making several sizes in one call must not round differently,
            // nor let one size affect another.
            EXPECT_EQ(images[i].Pixels, ResampleBitmap(source, clNone, size.Width, size.Height, scaling).Pixels);
            EXPECT_EQ(rgbaImages[i].Pixels, ResampleRgba(rgba, size.Width, size.Height, scaling).Pixels);
            EXPECT_EQ(images[i].Width, size.Width);
            EXPECT_EQ(images[i].Height, size.Height);
        }
        EXPECT_TRUE(images.back().Empty());
    }
}

TEST(ResampleErrors, EmptyInputsAndBadSizes) {
    EXPECT_TRUE(ResampleRgba(TRgbaImage{}, 16, 16, scBox).Empty());
    EXPECT_TRUE(ResampleBitmap(TBitmap{}, clNone, 16, 16, scLanczos).Empty());
    const TRgbaImage dot{1, 1, {1, 2, 3, 4}};
    // A zero or negative target size gives an empty picture, not an exception.
    EXPECT_TRUE(ResampleRgba(dot, 0, 16, scBox).Empty());
    EXPECT_TRUE(ResampleRgba(dot, 16, -1, scNearest).Empty());
    // 2^15 by 2^15 pixels at four bytes each are 2^32 bytes, one more than an unsigned 32-bit
    // number can hold.
    EXPECT_THROW(ResampleRgba(dot, 1 << 15, 1 << 15, scBox), Exception);
    const TRgbaImage damaged{4, 4, {1, 2, 3}};
    // A 4 by 4 picture needs 64 bytes and this one has 3. The filtering path and the nearest path
    // are both tried, as each reads the pixels.
    EXPECT_THROW(ResampleRgba(damaged, 2, 2, scLanczos), Exception);
    EXPECT_THROW(ResampleRgba(damaged, 2, 2, scNearest), Exception);
}
