// Adaptive colour tables: the picture's distinct colours with their counts, split into
// clusters in OKLab (always the cluster of the largest weighted squared error, along its
// axis of largest variance, where the two halves' errors add up to the least), then a few
// rounds of k-means over the distinct colours. A photo's tens of thousands of colours are
// first gathered into cells of the cube, which are split and refined in their place, and
// the last rounds run on the colours themselves. OKLab spends the entries where eyes see
// differences: dark shades and greens are not lumped together as they are in RGB.
//
// Mapping onto a table goes through TNearestColor (exact, cached per colour); the error
// diffusion is Floyd-Steinberg on the encoded values, in serpentine order.

#include "raster/palette.h"

#include "platform/exception.h"
#include "raster/srgb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

namespace pictavo {

namespace {

struct TLab {
    float L = 0, A = 0, B = 0;
};

TLab LabOf(TColor color) {
    const std::array<float, 256>& lin = LinearOfSrgb();
    const double r = lin[GetRValue(color)], g = lin[GetGValue(color)], b = lin[GetBValue(color)];
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {float(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
            float(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
            float(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

std::uint8_t EncodedOf(double linear) {
    const double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(std::max(linear, 0.0), 1.0 / 2.4) - 0.055;
    return std::uint8_t(std::clamp(std::lround(s * 255.0), 0L, 255L));
}

TColor ColorOf(const TLab& lab) {
    const double l = std::pow(lab.L + 0.3963377774 * lab.A + 0.2158037573 * lab.B, 3.0);
    const double m = std::pow(lab.L - 0.1055613458 * lab.A - 0.0638541728 * lab.B, 3.0);
    const double s = std::pow(lab.L - 0.0894841775 * lab.A - 1.2914855480 * lab.B, 3.0);
    return RGB(EncodedOf(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
               EncodedOf(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
               EncodedOf(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s));
}

float Axis(const TLab& c, int axis) { return axis == 0 ? c.L : axis == 1 ? c.A : c.B; }

float Distance(const TLab& a, const TLab& b) {
    const float dl = a.L - b.L, da = a.A - b.A, db = a.B - b.B;
    return dl * dl + da * da + db * db;
}

// The distinct colours of the picture and how often each occurs.
struct THistogram {
    std::vector<TColor> Colors;
    std::vector<double> Counts;
};

THistogram HistogramOf(std::span<const TColor> pixels) {
    std::vector<TColor> sorted(pixels.begin(), pixels.end());
    for (TColor& c : sorted) c &= 0xFFFFFFu;
    std::sort(sorted.begin(), sorted.end());
    THistogram histogram;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        histogram.Colors.push_back(sorted[i]);
        histogram.Counts.push_back(double(j - i));
        i = j;
    }
    return histogram;
}

// A cluster of distinct colours: Members[First, First + Count) of the split order.
struct TCluster {
    std::size_t First = 0, Count = 0;
    double Error = 0;  // weighted squared distance of its members to their mean
    int Axis = 0;      // the axis of largest variance
};

class TSplitter {
public:
    TSplitter(const std::vector<TLab>& labs, const std::vector<double>& weights)
        : labs_(labs), weights_(weights), members_(labs.size()) {
        std::iota(members_.begin(), members_.end(), std::size_t(0));
    }

    // The means of up to `count` clusters.
    std::vector<TLab> Split(int count) {
        std::vector<TCluster> clusters{Measured(0, members_.size())};
        while (int(clusters.size()) < count) {
            const auto worst = std::max_element(clusters.begin(), clusters.end(),
                                                [](const TCluster& a, const TCluster& b) { return a.Error < b.Error; });
            if (worst->Error <= 0 || worst->Count < 2) break;
            const TCluster cluster = *worst;
            const std::size_t cut = BestCut(cluster);
            *worst = Measured(cluster.First, cut);
            clusters.push_back(Measured(cluster.First + cut, cluster.Count - cut));
        }
        std::vector<TLab> means;
        for (const TCluster& c : clusters) means.push_back(MeanOf(c));
        return means;
    }

private:
    TCluster Measured(std::size_t first, std::size_t count) const {
        TCluster c{first, count, 0, 0};
        double w = 0, sum[3] = {}, square[3] = {};
        for (std::size_t i = first; i < first + count; ++i) {
            const TLab& lab = labs_[members_[i]];
            const double weight = weights_[members_[i]];
            w += weight;
            for (int a = 0; a < 3; ++a) {
                const double v = Axis(lab, a);
                sum[a] += weight * v;
                square[a] += weight * v * v;
            }
        }
        double largest = -1;
        for (int a = 0; a < 3; ++a) {
            const double error = std::max(0.0, square[a] - sum[a] * sum[a] / w);
            c.Error += error;
            if (error > largest) {
                largest = error;
                c.Axis = a;
            }
        }
        return c;
    }

    TLab MeanOf(const TCluster& c) const {
        double w = 0, l = 0, a = 0, b = 0;
        for (std::size_t i = c.First; i < c.First + c.Count; ++i) {
            const TLab& lab = labs_[members_[i]];
            const double weight = weights_[members_[i]];
            w += weight;
            l += weight * lab.L;
            a += weight * lab.A;
            b += weight * lab.B;
        }
        return {float(l / w), float(a / w), float(b / w)};
    }

    // Sorts the cluster's members along its axis and gives the size of the first half of
    // the cut whose two halves have the least squared error along it.
    std::size_t BestCut(const TCluster& c) {
        const auto begin = members_.begin() + std::ptrdiff_t(c.First), end = begin + std::ptrdiff_t(c.Count);
        std::sort(begin, end,
                  [&](std::size_t x, std::size_t y) { return Axis(labs_[x], c.Axis) < Axis(labs_[y], c.Axis); });
        double totalW = 0, totalSum = 0;
        for (auto it = begin; it != end; ++it) {
            totalW += weights_[*it];
            totalSum += weights_[*it] * Axis(labs_[*it], c.Axis);
        }
        double w = 0, sum = 0, best = -1;
        std::size_t cut = 1;
        for (std::size_t i = 0; i + 1 < c.Count; ++i) {
            const std::size_t m = members_[c.First + i];
            w += weights_[m];
            sum += weights_[m] * Axis(labs_[m], c.Axis);
            // The between-halves spread; the larger, the smaller the halves' own errors.
            const double rest = totalW - w;
            if (rest <= 0) break;
            const double spread = sum * sum / w + (totalSum - sum) * (totalSum - sum) / rest;
            if (spread > best) {
                best = spread;
                cut = i + 1;
            }
        }
        return cut;
    }

    const std::vector<TLab>& labs_;
    const std::vector<double>& weights_;
    std::vector<std::size_t> members_;
};

// The nearest of a set of centres, searched outwards from the point's lightness in the
// centres sorted by it: once the lightness alone is farther than the best, no more can win.
class TNearestCentre {
public:
    explicit TNearestCentre(const std::vector<TLab>& centres) : centres_(centres), order_(centres.size()) {
        std::iota(order_.begin(), order_.end(), 0);
        std::sort(order_.begin(), order_.end(),
                  [&](int a, int b) { return centres_[std::size_t(a)].L < centres_[std::size_t(b)].L; });
        for (int i : order_) lightness_.push_back(centres_[std::size_t(i)].L);
    }

    // hint: a centre likely to be near (the last round's), which narrows the search at once.
    int IndexOf(const TLab& p, int hint) const {
        const std::size_t start =
            std::size_t(std::lower_bound(lightness_.begin(), lightness_.end(), p.L) - lightness_.begin());
        float best = std::numeric_limits<float>::infinity();
        int bestIndex = 0;
        if (hint >= 0) Try(hint, p, best, bestIndex);
        std::size_t up = start, down = start;
        bool goUp = up < order_.size(), goDown = down > 0;
        while (goUp || goDown) {
            if (goUp) {
                const float dl = lightness_[up] - p.L;
                if (dl * dl >= best) {
                    goUp = false;
                } else {
                    Try(order_[up], p, best, bestIndex);
                    goUp = ++up < order_.size();
                }
            }
            if (goDown) {
                const float dl = p.L - lightness_[down - 1];
                if (dl * dl >= best) {
                    goDown = false;
                } else {
                    Try(order_[down - 1], p, best, bestIndex);
                    goDown = --down > 0;
                }
            }
        }
        return bestIndex;
    }

private:
    void Try(int index, const TLab& p, float& best, int& bestIndex) const {
        const float d = Distance(p, centres_[std::size_t(index)]);
        if (d < best || (d == best && index < bestIndex)) {
            best = d;
            bestIndex = index;
        }
    }

    const std::vector<TLab>& centres_;
    std::vector<int> order_;
    std::vector<float> lightness_;
};

constexpr int kRefinements = 12;
// Up to this many distinct colours are clustered themselves; beyond, cells of them first.
constexpr std::size_t kExactClustering = 8192;
constexpr int kExactRefinements = 2;
// A round in which fewer than one colour in this many changes its centre is the last.
constexpr std::size_t kSettled = 500;

// Up to `rounds` of Lloyd's: each colour joins its nearest centre, each centre moves to its
// members' weighted mean; a centre left without members takes the colour farthest from its
// own.
void Refine(const std::vector<TLab>& labs, const std::vector<double>& weights, std::vector<TLab>& centres,
            int rounds) {
    std::vector<int> assigned(labs.size(), -1);
    for (int round = 0; round < rounds; ++round) {
        const TNearestCentre nearest(centres);
        std::size_t moved = 0;
        std::vector<double> w(centres.size()), l(centres.size()), a(centres.size()), b(centres.size());
        std::size_t farthest = 0;
        float farthestDistance = -1;
        for (std::size_t i = 0; i < labs.size(); ++i) {
            const int c = nearest.IndexOf(labs[i], assigned[i]);
            moved += c != assigned[i];
            assigned[i] = c;
            const std::size_t k = std::size_t(c);
            w[k] += weights[i];
            l[k] += weights[i] * labs[i].L;
            a[k] += weights[i] * labs[i].A;
            b[k] += weights[i] * labs[i].B;
            const float d = Distance(labs[i], centres[k]) * float(weights[i]);
            if (d > farthestDistance) {
                farthestDistance = d;
                farthest = i;
            }
        }
        if (moved == 0) break;
        for (std::size_t k = 0; k < centres.size(); ++k) {
            if (w[k] > 0) {
                centres[k] = {float(l[k] / w[k]), float(a[k] / w[k]), float(b[k] / w[k])};
            } else {
                centres[k] = labs[farthest];
            }
        }
        // Settled: the last few colours that change sides move their centres by a hair.
        if (moved * kSettled < labs.size()) break;
    }
}

// The centres as 8-bit colours, each once.
TColorTable TableOf(const std::vector<TLab>& centres) {
    TColorTable table;
    for (const TLab& centre : centres) {
        const TColor color = ColorOf(centre);
        if (std::find(table.begin(), table.end(), color) == table.end()) table.push_back(color);
    }
    return table;
}

}  // namespace

TColorTable AdaptivePalette(std::span<const TColor> pixels, int colors) {
    colors = std::clamp(colors, 1, 256);
    const THistogram histogram = HistogramOf(pixels);
    if (histogram.Colors.size() <= std::size_t(colors)) return histogram.Colors;

    std::vector<TLab> exact;
    exact.reserve(histogram.Colors.size());
    for (TColor c : histogram.Colors) exact.push_back(LabOf(c));
    if (histogram.Colors.size() <= kExactClustering) {
        std::vector<TLab> centres = TSplitter(exact, histogram.Counts).Split(colors);
        Refine(exact, histogram.Counts, centres, kRefinements);
        return TableOf(centres);
    }

    // Many colours (a photo): the clusters are found on cells of the cube (5 bits a
    // channel), each the weighted mean of its colours, then refined on the colours
    // themselves.
    std::vector<TLab> labs;
    std::vector<double> weights;
    {
        std::vector<int> cellOf(std::size_t(1) << 15, -1);
        std::vector<double> l, a, b;
        for (std::size_t i = 0; i < histogram.Colors.size(); ++i) {
            const TColor c = histogram.Colors[i];
            const std::size_t cell = std::size_t(GetRValue(c) >> 3) << 10 | std::size_t(GetGValue(c) >> 3) << 5 |
                                     std::size_t(GetBValue(c) >> 3);
            if (cellOf[cell] < 0) {
                cellOf[cell] = int(weights.size());
                weights.push_back(0);
                l.push_back(0);
                a.push_back(0);
                b.push_back(0);
            }
            const std::size_t k = std::size_t(cellOf[cell]);
            const TLab& lab = exact[i];
            const double w = histogram.Counts[i];
            weights[k] += w;
            l[k] += w * lab.L;
            a[k] += w * lab.A;
            b[k] += w * lab.B;
        }
        for (std::size_t k = 0; k < weights.size(); ++k)
            labs.push_back({float(l[k] / weights[k]), float(a[k] / weights[k]), float(b[k] / weights[k])});
    }
    std::vector<TLab> centres = TSplitter(labs, weights).Split(colors);
    Refine(labs, weights, centres, kRefinements);
    Refine(exact, histogram.Counts, centres, kExactRefinements);
    return TableOf(centres);
}

std::vector<std::uint8_t> MapToPalette(std::span<const TColor> pixels, int width, const TColorTable& table,
                                       TDither dither, const std::vector<bool>& skip) {
    if (table.empty() || table.size() > 256) throw Exception("A colour table must hold 1 to 256 colours.");
    std::vector<std::uint8_t> indices(pixels.size(), 0);
    if (pixels.empty()) return indices;
    if (width < 1 || pixels.size() % std::size_t(width) != 0)
        throw Exception("The pixels do not make whole rows of " + std::to_string(width) + ".");
    if (!skip.empty() && skip.size() != pixels.size())
        throw Exception("The pixels to leave out do not match the picture.");
    TNearestColor nearest(table);
    const auto skipped = [&](std::size_t i) { return !skip.empty() && skip[i]; };

    if (dither == diNone) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (!skipped(i)) indices[i] = std::uint8_t(nearest.IndexOf(pixels[i] & 0xFFFFFFu));
        return indices;
    }

    // The errors passed on to this row and the next, three channels a pixel, with a pixel
    // of margin on either side.
    const std::size_t w = std::size_t(width), height = pixels.size() / w;
    std::vector<float> current((w + 2) * 3), next((w + 2) * 3);
    for (std::size_t y = 0; y < height; ++y) {
        std::fill(next.begin(), next.end(), 0.0f);
        const bool leftward = y % 2 == 1;
        for (std::size_t step = 0; step < w; ++step) {
            const std::size_t x = leftward ? w - 1 - step : step;
            const std::size_t i = y * w + x;
            if (skipped(i)) continue;
            const TColor pixel = pixels[i];
            // Kept inside the cube: an error that no colour can make up for would otherwise
            // run on through a whole area of white or black.
            const float* passed = current.data() + (x + 1) * 3;
            float want[3] = {GetRValue(pixel) + passed[0], GetGValue(pixel) + passed[1], GetBValue(pixel) + passed[2]};
            std::uint8_t level[3];
            for (int c = 0; c < 3; ++c) {
                want[c] = std::clamp(want[c], 0.0f, 255.0f);
                level[c] = std::uint8_t(std::lround(want[c]));
            }
            const int index = nearest.IndexOf(RGB(level[0], level[1], level[2]));
            indices[i] = std::uint8_t(index);
            const TColor got = table[std::size_t(index)];
            const float error[3] = {want[0] - GetRValue(got), want[1] - GetGValue(got), want[2] - GetBValue(got)};
            // Forward is the direction of this row's walk; neighbours under the mask take nothing.
            const auto pass = [&](std::vector<float>& row, std::ptrdiff_t dx, bool nextRow, float share) {
                const std::ptrdiff_t tx = std::ptrdiff_t(x) + (leftward ? -dx : dx);
                if (tx < 0 || tx >= std::ptrdiff_t(w)) return;
                if (skipped((y + (nextRow ? 1 : 0)) * w + std::size_t(tx))) return;
                for (int c = 0; c < 3; ++c) row[std::size_t(tx + 1) * 3 + std::size_t(c)] += error[c] * share;
            };
            pass(current, 1, false, 7.0f / 16);
            if (y + 1 < height) {
                pass(next, -1, true, 3.0f / 16);
                pass(next, 0, true, 5.0f / 16);
                pass(next, 1, true, 1.0f / 16);
            }
        }
        std::swap(current, next);
    }
    return indices;
}

}  // namespace pictavo
