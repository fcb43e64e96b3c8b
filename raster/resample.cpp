#include "raster/resample.h"

#include "platform/exception.h"
#include "raster/row_stream.h"
#include "raster/srgb.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

// Box and Lanczos are one separable filter with two weight tables. Each source row is decoded
// once into premultiplied floats (linear light, or the encoded values scaled to 0..1),
// filtered horizontally for every target and added into the target rows it contributes to;
// the full-size picture is never copied. Rows are handled in fixed chunks, in parallel, and
// the chunks' sums are added in chunk order, so the result does not depend on the number
// of threads.
// Lanczos clamps each pass's output to the range of the input samples inside the target
// pixel's own area (when enlarging: the one or two nearest): negative lobes would otherwise
// ring past an edge, and in linear light a dip towards a dark side encodes as black. The
// whole central lobe (twice as wide) still lets dark halos through where a dark pixel lies
// within it.

namespace pictavo {
namespace {

// Red, green, blue, alpha; GCC and clang turn the arithmetic into one vector instruction.
using TVec4 = float __attribute__((vector_size(16)));

constexpr int kChunkRows = 64;
// Streamed rows: a picture up to this wide is filtered a chunk at a time on up to four
// threads (the decoder is the pace: more would only cost memory); a wider one a quarter
// chunk at a time on up to kMaxThreads, which holds no more rows, as its filtering is slower.
constexpr int kStreamThreads = 4;
constexpr int kWideStreamWidth = 8192;

int StreamBlockRows(int width) { return width > kWideStreamWidth ? kChunkRows / 4 : kChunkRows; }
constexpr unsigned kMaxThreads = 8;

void CheckTarget(int width, int height) {
    if (std::int64_t(width) * height > kMaxBitmapPixels)
        throw Exception("The picture cannot be scaled to " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels: that is too large.");
}

void CheckRgba(const TRgbaImage& image) {
    if (image.Empty()) return;
    const std::int64_t bytes = std::int64_t(image.Width) * image.Height * 4;
    if (bytes != std::int64_t(image.Pixels.size()))
        throw Exception("The picture's pixels do not match its size of " + std::to_string(image.Width) +
                        " x " + std::to_string(image.Height) + ".");
}

// ---- sRGB ----------------------------------------------------------------------------

// The encoded values themselves, scaled to 0..1: the table of liSrgb.
const std::array<float, 256>& EncodedValues() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = float(i / 255.0);
        return t;
    }();
    return table;
}

const std::array<float, 256>& ValuesOf(TLight light) { return light == liSrgb ? EncodedValues() : LinearOfSrgb(); }

// The linear values halfway between neighbouring 8-bit sRGB levels.
const std::array<float, 255>& SrgbThresholds() {
    static const std::array<float, 255> table = [] {
        std::array<float, 255> t{};
        for (int i = 0; i < 255; ++i) {
            const double s = (i + 0.5) / 255.0;
            t[std::size_t(i)] = float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// The level at the start of each of 4096 equal steps of linear light, where the search for
// a value in that step starts: near black one step spans about one level, elsewhere less.
constexpr int kSrgbSteps = 4096;
const std::array<std::uint8_t, kSrgbSteps + 1>& SrgbStepStarts() {
    static const std::array<std::uint8_t, kSrgbSteps + 1> table = [] {
        const std::array<float, 255>& thresholds = SrgbThresholds();
        std::array<std::uint8_t, kSrgbSteps + 1> t{};
        for (int i = 0; i <= kSrgbSteps; ++i)
            t[std::size_t(i)] = std::uint8_t(
                std::upper_bound(thresholds.begin(), thresholds.end(), float(i) / kSrgbSteps) - thresholds.begin());
        return t;
    }();
    return table;
}

// The nearest 8-bit sRGB level of a linear value (the number of halfway values at or below
// it); below 0 and above 1 give the ends.
std::uint8_t SrgbOfLinear(float linear) {
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    const std::array<float, 255>& thresholds = SrgbThresholds();
    unsigned level = SrgbStepStarts()[std::size_t(linear * kSrgbSteps)];
    while (level < 255 && thresholds[level] <= linear) ++level;
    return std::uint8_t(level);
}

// The nearest 8-bit level of an encoded value scaled to 0..1.
std::uint8_t LevelOfEncoded(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return std::uint8_t(std::lround(value * 255.0f));
}

// Straight 8-bit colour and alpha of one pixel to the values of lut, premultiplied.
inline TVec4 Premultiplied(const std::array<float, 256>& lut, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b, std::uint8_t a) {
    const float alpha = float(a) * (1.0f / 255.0f);
    return TVec4{lut[r] * alpha, lut[g] * alpha, lut[b] * alpha, alpha};
}

// A row of straight RGBA bytes as premultiplied pixels of lut's values: pixel x to
// out[x * stride].
void StraightRowValues(const std::uint8_t* in, int width, const std::array<float, 256>& lut, TVec4* out,
                       std::size_t stride) {
    for (int x = 0; x < width; ++x, in += 4)
        out[std::size_t(x) * stride] = Premultiplied(lut, in[0], in[1], in[2], in[3]);
}

// A row of blue-green-red bytes the same way; with keyed, pixels of key (red, green, blue)
// are transparent.
void BgrRowValues(const std::uint8_t* in, int width, bool keyed, const std::array<std::uint8_t, 3>& key,
                  const std::array<float, 256>& lut, TVec4* out, std::size_t stride) {
    for (int x = 0; x < width; ++x, in += 3) {
        if (keyed && in[2] == key[0] && in[1] == key[1] && in[0] == key[2])
            out[std::size_t(x) * stride] = TVec4{0.0f, 0.0f, 0.0f, 0.0f};
        else
            out[std::size_t(x) * stride] = TVec4{lut[in[2]], lut[in[1]], lut[in[0]], 1.0f};
    }
}

// A colour channel of a 32-bit premultiplied bitmap pixel back to straight.
inline std::uint8_t Unpremultiplied(std::uint8_t value, std::uint8_t alpha) {
    if (alpha == 0) return 0;
    return std::uint8_t(std::min(255u, (unsigned(value) * 255u + alpha / 2u) / alpha));
}

// ---- weights -----------------------------------------------------------------------

// For each target index along one axis: the source indices [First, First + Count) and their
// weights, which add up to 1; for Lanczos also [ClampFirst, ClampFirst + ClampCount), those
// whose centres lie in the target pixel's area or less than a pixel from its centre, whose
// range the result is clamped to (empty for box: no clamp).
struct TAxisTaps {
    std::vector<int> First;
    std::vector<int> Count;
    std::vector<std::size_t> Offset;
    std::vector<float> Weights;
    std::vector<int> ClampFirst;
    std::vector<int> ClampCount;
};

double Lanczos3(double x) {
    if (x == 0.0) return 1.0;
    if (std::abs(x) >= 3.0) return 0.0;
    // sin(pi x) from sin(pi x / 3) by the triple-angle formula: one sine a tap, not two.
    const double px = std::numbers::pi * x, third = std::sin(px / 3.0);
    return 3.0 * (3.0 * third - 4.0 * third * third * third) * third / (px * px);
}

TAxisTaps MakeTaps(int sourceSize, int targetSize, TScaling scaling) {
    TAxisTaps taps;
    taps.First.resize(std::size_t(targetSize));
    taps.Count.resize(std::size_t(targetSize));
    taps.Offset.resize(std::size_t(targetSize));
    if (scaling == scLanczos) {
        taps.ClampFirst.resize(std::size_t(targetSize));
        taps.ClampCount.resize(std::size_t(targetSize));
    }
    std::vector<double> weights;
    for (int i = 0; i < targetSize; ++i) {
        int first = 0, clampFirst = sourceSize, clampLast = -1;
        if (scaling == scBox) {
            // Measured in 1/targetSize of a source pixel: target pixel i covers
            // [i * sourceSize, (i + 1) * sourceSize), source pixel j [j * targetSize, (j + 1) * targetSize).
            const std::int64_t lo = std::int64_t(i) * sourceSize, hi = lo + sourceSize;
            first = int(lo / targetSize);
            const int last = int((hi - 1) / targetSize);
            weights.assign(std::size_t(last - first + 1), 0.0);
            for (int j = first; j <= last; ++j) {
                const std::int64_t overlap =
                    std::min(hi, std::int64_t(j + 1) * targetSize) - std::max(lo, std::int64_t(j) * targetSize);
                weights[std::size_t(j - first)] = double(overlap) / double(sourceSize);
            }
        } else {
            const double scale = double(sourceSize) / targetSize, filterScale = std::max(scale, 1.0);
            const double centre = (i + 0.5) * scale, support = 3.0 * filterScale;
            const std::int64_t lo = std::int64_t(std::floor(centre - support - 0.5));
            const std::int64_t hi = std::int64_t(std::ceil(centre + support - 0.5));
            first = int(std::clamp<std::int64_t>(lo, 0, sourceSize - 1));
            const int last = int(std::clamp<std::int64_t>(hi, 0, sourceSize - 1));
            weights.assign(std::size_t(last - first + 1), 0.0);
            double sum = 0.0;
            // Distances in units of 1 / (2 targetSize) of a source pixel, so that the test is
            // exact: within the area is at most sourceSize, within a pixel below 2 targetSize.
            // Every source pixel is in some target's range, so no detail is clamped away.
            const std::int64_t twiceCentre = (2 * std::int64_t(i) + 1) * sourceSize;
            for (std::int64_t j = lo; j <= hi; ++j) {
                const std::int64_t distance = std::abs((2 * j + 1) * targetSize - twiceCentre);
                if (distance <= sourceSize || distance < 2 * std::int64_t(targetSize)) {
                    const int index = int(std::clamp<std::int64_t>(j, 0, sourceSize - 1));
                    clampFirst = std::min(clampFirst, index);
                    clampLast = std::max(clampLast, index);
                }
                double k = Lanczos3((double(j) + 0.5 - centre) / filterScale);
                if (std::abs(k) < 1e-12) continue;  // the kernel's zeros, which sin() misses by a hair
                weights[std::size_t(std::clamp<std::int64_t>(j, 0, sourceSize - 1) - first)] += k;
                sum += k;
            }
            for (double& w : weights) w /= sum;
        }
        // Zero weights at the ends cost time and add nothing; the clamp's range stays inside.
        std::size_t begin = 0, end = weights.size();
        const std::size_t keepFrom = clampLast < 0 ? end : std::size_t(clampFirst - first);
        const std::size_t keepTo = clampLast < 0 ? 0 : std::size_t(clampLast - first + 1);
        while (end - begin > 1 && begin < keepFrom && weights[begin] == 0.0) ++begin;
        while (end - begin > 1 && end > keepTo && weights[end - 1] == 0.0) --end;
        if (scaling == scLanczos) {
            taps.ClampFirst[std::size_t(i)] = clampFirst;
            taps.ClampCount[std::size_t(i)] = clampLast - clampFirst + 1;
        }
        taps.First[std::size_t(i)] = first + int(begin);
        taps.Count[std::size_t(i)] = int(end - begin);
        taps.Offset[std::size_t(i)] = taps.Weights.size();
        for (std::size_t k = begin; k < end; ++k) taps.Weights.push_back(float(weights[k]));
    }
    return taps;
}

// ---- the separable filter ----------------------------------------------------------

// Writes source row y as premultiplied pixels (linear or encoded): pixel x to out[x * stride].
using TRowDecoder = std::function<void(int y, TVec4* out, std::size_t stride)>;

struct TPlan {
    TSize Size;
    TAxisTaps X, Y;
};

// The sums of one chunk of source rows for one target: its rows [FirstRow, FirstRow + Rows);
// for Lanczos also the lowest and highest of the chunk's rows in each clamp range.
struct TPartial {
    int FirstRow = 0;
    int Rows = 0;
    std::vector<TVec4> Sums;
    std::vector<TVec4> Low, High;
};

std::atomic<int>& ThreadLimit() {
    static std::atomic<int> limit{int(kMaxThreads)};
    return limit;
}

// How many threads work on count items.
int WorkerCount(int count) {
    const unsigned limit = unsigned(std::max(ThreadLimit().load(), 1));
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, std::min(kMaxThreads, limit));
    return int(std::min<unsigned>(cores, unsigned(std::max(count, 1))));
}

int StreamWorkers(int width, int blocks) {
    const int workers = WorkerCount(blocks);
    return width > kWideStreamWidth ? workers : std::min(workers, kStreamThreads);
}

// Runs work(item, worker) for items 0 .. count - 1 on `workers` threads (worker 0 is this
// one); the first exception is passed on.
void ForEachInParallel(int count, int workers, const std::function<void(int item, int worker)>& work) {
    std::atomic<int> next{0};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&](int worker) {
        for (int i = next++; i < count; i = next++) {
            try {
                work(i, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorLock);
                if (!error) error = std::current_exception();
                next = count;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (int t = 1; t < workers; ++t) pool.emplace_back(run, t);
        run(0);
    }
    if (error) std::rethrow_exception(error);
}

constexpr int kRowBlock = 4;

// Each target pixel is a long dot product (Lanczos reducing 4000 pixels to 16 takes over a
// thousand taps). Four rows are filtered at once, their pixels interleaved (pixel x of row r
// at in[4 * x + r]), so that each weight serves four rows; two sums a row (even and odd
// taps) keep the vector units from waiting on one chain of additions. The AVX variant adds
// in exactly the same order (no fused multiply-add), so every processor gives the same
// result.
void FilterBlocksSse(const TVec4* in, const TAxisTaps& taps, TVec4* out, int count) {
    for (int i = 0; i < count; ++i) {
        const float* w = taps.Weights.data() + taps.Offset[std::size_t(i)];
        const TVec4* p = in + std::size_t(taps.First[std::size_t(i)]) * kRowBlock;
        const int n = taps.Count[std::size_t(i)];
        TVec4 even0{}, even1{}, even2{}, even3{}, odd0{}, odd1{}, odd2{}, odd3{};
        int k = 0;
        for (; k + 2 <= n; k += 2, p += 2 * kRowBlock) {
            const float we = w[k], wo = w[k + 1];
            even0 += p[0] * we;
            even1 += p[1] * we;
            even2 += p[2] * we;
            even3 += p[3] * we;
            odd0 += p[4] * wo;
            odd1 += p[5] * wo;
            odd2 += p[6] * wo;
            odd3 += p[7] * wo;
        }
        if (k < n) {
            const float we = w[k];
            even0 += p[0] * we;
            even1 += p[1] * we;
            even2 += p[2] * we;
            even3 += p[3] * we;
        }
        TVec4* o = out + std::size_t(i) * kRowBlock;
        o[0] = even0 + odd0;
        o[1] = even1 + odd1;
        o[2] = even2 + odd2;
        o[3] = even3 + odd3;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define PICTAVO_RESAMPLE_AVX 1
// Two rows' pixels in one register; 16-byte alignment is all the rows guarantee.
typedef float TVec8 __attribute__((vector_size(32), aligned(16)));

// The four chains of one target pixel: even and odd taps of rows 0-1 and of rows 2-3.
struct TAvxSums {
    TVec8 Even01{}, Even23{}, Odd01{}, Odd23{};
};

// Taps [k, n) of w over p (p at tap k) into sums, two at a time, then an odd last one.
__attribute__((target("avx"), always_inline)) inline void AddTapsAvx(const float* w, const TVec8* p, int k, int n,
                                                                     TAvxSums& s) {
    for (; k + 2 <= n; k += 2, p += 4) {
        const float we = w[k], wo = w[k + 1];
        s.Even01 += p[0] * we;
        s.Even23 += p[1] * we;
        s.Odd01 += p[2] * wo;
        s.Odd23 += p[3] * wo;
    }
    if (k < n) {
        s.Even01 += p[0] * w[k];
        s.Even23 += p[1] * w[k];
    }
}

// Two neighbouring target pixels are summed side by side: their eight chains are
// independent, so the additions no longer wait on each other, and each pixel's sums are
// taken in the same order as alone.
__attribute__((target("avx"))) void FilterBlocksAvx(const TVec4* in, const TAxisTaps& taps, TVec4* out, int count) {
    auto start = [&](int i) {
        return reinterpret_cast<const TVec8*>(in + std::size_t(taps.First[std::size_t(i)]) * kRowBlock);
    };
    auto store = [&](int i, const TAvxSums& s) {
        TVec8* o = reinterpret_cast<TVec8*>(out + std::size_t(i) * kRowBlock);
        o[0] = s.Even01 + s.Odd01;
        o[1] = s.Even23 + s.Odd23;
    };
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const float* wa = taps.Weights.data() + taps.Offset[std::size_t(i)];
        const float* wb = taps.Weights.data() + taps.Offset[std::size_t(i) + 1];
        const TVec8* pa = start(i);
        const TVec8* pb = start(i + 1);
        const int na = taps.Count[std::size_t(i)], nb = taps.Count[std::size_t(i) + 1];
        const int both = std::min(na, nb) & ~1;
        TAvxSums a, b;
        for (int k = 0; k < both; k += 2, pa += 4, pb += 4) {
            const float wae = wa[k], wao = wa[k + 1], wbe = wb[k], wbo = wb[k + 1];
            a.Even01 += pa[0] * wae;
            a.Even23 += pa[1] * wae;
            b.Even01 += pb[0] * wbe;
            b.Even23 += pb[1] * wbe;
            a.Odd01 += pa[2] * wao;
            a.Odd23 += pa[3] * wao;
            b.Odd01 += pb[2] * wbo;
            b.Odd23 += pb[3] * wbo;
        }
        AddTapsAvx(wa, pa, both, na, a);
        AddTapsAvx(wb, pb, both, nb, b);
        store(i, a);
        store(i + 1, b);
    }
    if (i < count) {
        TAvxSums s;
        AddTapsAvx(taps.Weights.data() + taps.Offset[std::size_t(i)], start(i), 0, taps.Count[std::size_t(i)], s);
        store(i, s);
    }
}

// Four rows' pixels in one register: the same sums as FilterBlocksAvx, half the instructions.
typedef float TVec16 __attribute__((vector_size(64), aligned(16)));

__attribute__((target("avx512f"))) void FilterBlocksAvx512(const TVec4* in, const TAxisTaps& taps, TVec4* out,
                                                          int count) {
    auto start = [&](int i) {
        return reinterpret_cast<const TVec16*>(in + std::size_t(taps.First[std::size_t(i)]) * kRowBlock);
    };
    auto finish = [](const float* w, const TVec16* p, int k, int n, TVec16& even, TVec16& odd) {
        for (; k + 2 <= n; k += 2, p += 2) {
            even += p[0] * w[k];
            odd += p[1] * w[k + 1];
        }
        if (k < n) even += p[0] * w[k];
    };
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const float* wa = taps.Weights.data() + taps.Offset[std::size_t(i)];
        const float* wb = taps.Weights.data() + taps.Offset[std::size_t(i) + 1];
        const TVec16* pa = start(i);
        const TVec16* pb = start(i + 1);
        const int na = taps.Count[std::size_t(i)], nb = taps.Count[std::size_t(i) + 1];
        const int both = std::min(na, nb) & ~1;
        TVec16 ae{}, ao{}, be{}, bo{};
        for (int k = 0; k < both; k += 2, pa += 2, pb += 2) {
            ae += pa[0] * wa[k];
            be += pb[0] * wb[k];
            ao += pa[1] * wa[k + 1];
            bo += pb[1] * wb[k + 1];
        }
        finish(wa, pa, both, na, ae, ao);
        finish(wb, pb, both, nb, be, bo);
        *reinterpret_cast<TVec16*>(out + std::size_t(i) * kRowBlock) = ae + ao;
        *reinterpret_cast<TVec16*>(out + std::size_t(i + 1) * kRowBlock) = be + bo;
    }
    if (i < count) {
        TVec16 e{}, o{};
        finish(taps.Weights.data() + taps.Offset[std::size_t(i)], start(i), 0, taps.Count[std::size_t(i)], e, o);
        *reinterpret_cast<TVec16*>(out + std::size_t(i) * kRowBlock) = e + o;
    }
}
#endif

std::atomic<TVectorUnits>& VectorLimit() {
    static std::atomic<TVectorUnits> limit{TVectorUnits::Avx512};
    return limit;
}

// The widest units both the processor and the limit allow.
TVectorUnits VectorUnits() {
#ifdef PICTAVO_RESAMPLE_AVX
    static const TVectorUnits own = __builtin_cpu_supports("avx512f") ? TVectorUnits::Avx512
                                    : __builtin_cpu_supports("avx")   ? TVectorUnits::Avx
                                                                      : TVectorUnits::Sse;
    return std::min(own, VectorLimit().load(std::memory_order_relaxed));
#else
    return TVectorUnits::Sse;
#endif
}

void FilterBlocks(const TVec4* in, const TAxisTaps& taps, TVec4* out, int count) {
#ifdef PICTAVO_RESAMPLE_AVX
    switch (VectorUnits()) {
    case TVectorUnits::Avx512: return FilterBlocksAvx512(in, taps, out, count);
    case TVectorUnits::Avx: return FilterBlocksAvx(in, taps, out, count);
    case TVectorUnits::Sse: break;
    }
#endif
    FilterBlocksSse(in, taps, out, count);
}

// Exact in every lane, so any vector width gives the same result.
inline TVec4 Min(TVec4 a, TVec4 b) { return a < b ? a : b; }
inline TVec4 Max(TVec4 a, TVec4 b) { return a > b ? a : b; }

// Clamps the four rows' filtered pixels (out, as FilterBlocks wrote them) to the range of
// each target's clamp inputs.
void ClampBlocksSse(const TVec4* in, const TAxisTaps& taps, TVec4* out, int count) {
    for (int i = 0; i < count; ++i) {
        const TVec4* p = in + std::size_t(taps.ClampFirst[std::size_t(i)]) * kRowBlock;
        const int n = taps.ClampCount[std::size_t(i)];
        TVec4 lo0 = p[0], lo1 = p[1], lo2 = p[2], lo3 = p[3];
        TVec4 hi0 = lo0, hi1 = lo1, hi2 = lo2, hi3 = lo3;
        for (int k = 1; k < n; ++k) {
            p += kRowBlock;
            lo0 = Min(lo0, p[0]);
            lo1 = Min(lo1, p[1]);
            lo2 = Min(lo2, p[2]);
            lo3 = Min(lo3, p[3]);
            hi0 = Max(hi0, p[0]);
            hi1 = Max(hi1, p[1]);
            hi2 = Max(hi2, p[2]);
            hi3 = Max(hi3, p[3]);
        }
        TVec4* o = out + std::size_t(i) * kRowBlock;
        o[0] = Max(lo0, Min(hi0, o[0]));
        o[1] = Max(lo1, Min(hi1, o[1]));
        o[2] = Max(lo2, Min(hi2, o[2]));
        o[3] = Max(lo3, Min(hi3, o[3]));
    }
}

#ifdef PICTAVO_RESAMPLE_AVX
__attribute__((target("avx"))) void ClampBlocksAvx(const TVec4* in, const TAxisTaps& taps, TVec4* out, int count) {
    for (int i = 0; i < count; ++i) {
        const TVec8* p = reinterpret_cast<const TVec8*>(in + std::size_t(taps.ClampFirst[std::size_t(i)]) * kRowBlock);
        const int n = taps.ClampCount[std::size_t(i)];
        TVec8 lo01 = p[0], lo23 = p[1], hi01 = lo01, hi23 = lo23;
        for (int k = 1; k < n; ++k) {
            p += 2;
            lo01 = lo01 < p[0] ? lo01 : p[0];
            lo23 = lo23 < p[1] ? lo23 : p[1];
            hi01 = hi01 > p[0] ? hi01 : p[0];
            hi23 = hi23 > p[1] ? hi23 : p[1];
        }
        TVec8* o = reinterpret_cast<TVec8*>(out + std::size_t(i) * kRowBlock);
        const TVec8 o01 = hi01 < o[0] ? hi01 : o[0], o23 = hi23 < o[1] ? hi23 : o[1];
        o[0] = lo01 > o01 ? lo01 : o01;
        o[1] = lo23 > o23 ? lo23 : o23;
    }
}

__attribute__((target("avx512f"))) void ClampBlocksAvx512(const TVec4* in, const TAxisTaps& taps, TVec4* out,
                                                         int count) {
    for (int i = 0; i < count; ++i) {
        const TVec16* p = reinterpret_cast<const TVec16*>(in + std::size_t(taps.ClampFirst[std::size_t(i)]) * kRowBlock);
        const int n = taps.ClampCount[std::size_t(i)];
        TVec16 lo = p[0], hi = lo;
        for (int k = 1; k < n; ++k) {
            lo = lo < p[k] ? lo : p[k];
            hi = hi > p[k] ? hi : p[k];
        }
        TVec16& o = *reinterpret_cast<TVec16*>(out + std::size_t(i) * kRowBlock);
        const TVec16 below = hi < o ? hi : o;
        o = lo > below ? lo : below;
    }
}
#endif

void ClampBlocks(const TVec4* in, const TAxisTaps& taps, TVec4* out, int count) {
#ifdef PICTAVO_RESAMPLE_AVX
    switch (VectorUnits()) {
    case TVectorUnits::Avx512: return ClampBlocksAvx512(in, taps, out, count);
    case TVectorUnits::Avx: return ClampBlocksAvx(in, taps, out, count);
    case TVectorUnits::Sse: break;
    }
#endif
    ClampBlocksSse(in, taps, out, count);
}

// What one thread reuses from chunk to chunk.
struct TScratch {
    std::vector<TVec4> Lines;                  // kRowBlock decoded source rows, interleaved
    std::vector<TVec4> Blocks;                 // their horizontal sums at one target's width
    std::vector<std::vector<TVec4>> Filtered;  // per target: the chunk's rows at its width
};

// The horizontal pass of rows [y, y + count) (count at most kRowBlock, rows of one chunk
// starting at y0): row y + r of each target into filtered[t] at row y + r - y0.
void FilterRowBlock(int y, int count, int y0, const TRowDecoder& decode, const std::vector<TPlan>& plans,
                    TScratch& scratch, std::vector<std::vector<TVec4>>& filtered) {
    TVec4* lines = scratch.Lines.data();
    for (int r = 0; r < count; ++r) decode(y + r, lines + r, kRowBlock);
    for (std::size_t t = 0; t < plans.size(); ++t) {
        const std::size_t width = std::size_t(plans[t].Size.Width);
        FilterBlocks(lines, plans[t].X, scratch.Blocks.data(), int(width));
        if (!plans[t].X.ClampCount.empty()) ClampBlocks(lines, plans[t].X, scratch.Blocks.data(), int(width));
        const TVec4* sums = scratch.Blocks.data();
        for (int r = 0; r < count; ++r) {
            TVec4* row = filtered[t].data() + std::size_t(y + r - y0) * width;
            for (std::size_t x = 0; x < width; ++x) row[x] = sums[x * kRowBlock + std::size_t(r)];
        }
    }
}

// The scratch of a thread filtering rows sourceWidth wide; with chunkRows, room for the
// horizontal pass of that many rows of each target.
void PrepareScratch(int sourceWidth, const std::vector<TPlan>& plans, int chunkRows, TScratch& scratch) {
    if (!scratch.Lines.empty()) return;
    scratch.Lines.resize(std::size_t(sourceWidth) * kRowBlock);
    int widest = 0;
    for (const TPlan& plan : plans) widest = std::max(widest, plan.Size.Width);
    scratch.Blocks.resize(std::size_t(widest) * kRowBlock);
    scratch.Filtered.resize(plans.size());
    for (std::size_t t = 0; t < plans.size(); ++t)
        scratch.Filtered[t].resize(std::size_t(chunkRows) * std::size_t(plans[t].Size.Width));
}

// The vertical sums of one chunk for each target, from the horizontal pass of its rows.
void ChunkPartials(int chunk, int sourceHeight, const std::vector<TPlan>& plans,
                   const std::vector<std::vector<TVec4>>& filtered, TPartial* partials) {
    const int y0 = chunk * kChunkRows, y1 = std::min(sourceHeight, y0 + kChunkRows);
    for (std::size_t t = 0; t < plans.size(); ++t) {
        const TPlan& plan = plans[t];
        const TAxisTaps& taps = plan.Y;
        const int width = plan.Size.Width;
        int firstRow = plan.Size.Height, lastRow = -1;
        for (int r = 0; r < plan.Size.Height; ++r) {
            const int a = taps.First[std::size_t(r)], b = a + taps.Count[std::size_t(r)];
            if (a < y1 && b > y0) {
                firstRow = std::min(firstRow, r);
                lastRow = r;
            }
        }
        TPartial& partial = partials[t];
        if (lastRow < firstRow) continue;
        partial.FirstRow = firstRow;
        partial.Rows = lastRow - firstRow + 1;
        partial.Sums.assign(std::size_t(partial.Rows) * std::size_t(width), TVec4{0.0f, 0.0f, 0.0f, 0.0f});
        for (int r = firstRow; r <= lastRow; ++r) {
            const int a = taps.First[std::size_t(r)], b = a + taps.Count[std::size_t(r)];
            const float* w = taps.Weights.data() + taps.Offset[std::size_t(r)];
            TVec4* out = partial.Sums.data() + std::size_t(r - firstRow) * std::size_t(width);
            for (int y = std::max(a, y0); y < std::min(b, y1); ++y) {
                const float weight = w[y - a];
                const TVec4* in = filtered[t].data() + std::size_t(y - y0) * std::size_t(width);
                for (int x = 0; x < width; ++x) out[x] += in[x] * weight;
            }
        }
        if (taps.ClampCount.empty()) continue;
        const float inf = std::numeric_limits<float>::infinity();
        partial.Low.assign(partial.Sums.size(), TVec4{inf, inf, inf, inf});
        partial.High.assign(partial.Sums.size(), TVec4{-inf, -inf, -inf, -inf});
        for (int r = firstRow; r <= lastRow; ++r) {
            const int a = taps.ClampFirst[std::size_t(r)], b = a + taps.ClampCount[std::size_t(r)];
            TVec4* low = partial.Low.data() + std::size_t(r - firstRow) * std::size_t(width);
            TVec4* high = partial.High.data() + std::size_t(r - firstRow) * std::size_t(width);
            for (int y = std::max(a, y0); y < std::min(b, y1); ++y) {
                const TVec4* in = filtered[t].data() + std::size_t(y - y0) * std::size_t(width);
                for (int x = 0; x < width; ++x) {
                    low[x] = Min(low[x], in[x]);
                    high[x] = Max(high[x], in[x]);
                }
            }
        }
    }
}

void FilterChunk(int chunk, int sourceWidth, int sourceHeight, const TRowDecoder& decode,
                 const std::vector<TPlan>& plans, TScratch& scratch, TPartial* partials) {
    const int y0 = chunk * kChunkRows, y1 = std::min(sourceHeight, y0 + kChunkRows);
    PrepareScratch(sourceWidth, plans, kChunkRows, scratch);
    for (int y = y0; y < y1; y += kRowBlock)
        FilterRowBlock(y, std::min(kRowBlock, y1 - y), y0, decode, plans, scratch, scratch.Filtered);
    ChunkPartials(chunk, sourceHeight, plans, scratch.Filtered, partials);
}

// Premultiplied sums as straight bytes, 4 a pixel, each value's level by Level.
template <std::uint8_t (*Level)(float)>
void EncodeStraightPixels(const TVec4* sums, std::size_t count, std::uint8_t* out) {
    for (const TVec4* end = sums + count; sums != end; ++sums) {
        const TVec4& p = *sums;
        const float alpha = std::clamp(p[3], 0.0f, 1.0f);
        const long alphaByte = std::lround(alpha * 255.0f);
        if (alphaByte > 0) {
            out[0] = Level(p[0] / alpha);
            out[1] = Level(p[1] / alpha);
            out[2] = Level(p[2] / alpha);
            out[3] = std::uint8_t(alphaByte);
        } else {
            std::memset(out, 0, 4);
        }
        out += 4;
    }
}

void EncodeStraightPixels(const TVec4* sums, std::size_t count, std::uint8_t* out, TLight light) {
    if (light == liSrgb) EncodeStraightPixels<LevelOfEncoded>(sums, count, out);
    else EncodeStraightPixels<SrgbOfLinear>(sums, count, out);
}

// One target's sums, clamped to the range of its samples (Lanczos), as straight pixels.
TRgbaImage FinishTarget(std::vector<TVec4>& sums, const std::vector<TVec4>& low, const std::vector<TVec4>& high,
                        TSize size, TLight light) {
    for (std::size_t i = 0; i < low.size(); ++i) sums[i] = Max(low[i], Min(high[i], sums[i]));
    TRgbaImage image;
    image.Width = size.Width;
    image.Height = size.Height;
    image.Pixels.resize(sums.size() * 4);
    EncodeStraightPixels(sums.data(), sums.size(), image.Pixels.data(), light);
    return image;
}

// The weights of both axes of every size, on several threads: a large picture's take a
// sine for each of many taps.
std::vector<TPlan> MakePlans(int sourceWidth, int sourceHeight, const std::vector<TSize>& sizes, TScaling scaling) {
    std::vector<TPlan> plans(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) plans[i].Size = sizes[i];  // before the threads read it
    const int axes = int(2 * sizes.size());
    ForEachInParallel(axes, WorkerCount(axes), [&](int item, int) {
        TPlan& plan = plans[std::size_t(item / 2)];
        if (item % 2 == 0) plan.X = MakeTaps(sourceWidth, plan.Size.Width, scaling);
        else plan.Y = MakeTaps(sourceHeight, plan.Size.Height, scaling);
    });
    return plans;
}

std::vector<TRgbaImage> Filter(int sourceWidth, int sourceHeight, const TRowDecoder& decode,
                               const std::vector<TSize>& sizes, TScaling scaling, TLight light) {
    const std::vector<TPlan> plans = MakePlans(sourceWidth, sourceHeight, sizes, scaling);
    const int chunks = (sourceHeight + kChunkRows - 1) / kChunkRows;
    // Each target's sums and clamp ranges; the chunks' are added in chunk order as they come
    // in, so that only the few chunks that finish early wait.
    struct TTarget {
        std::vector<TVec4> Sums, Low, High;
    };
    std::vector<TTarget> targets(plans.size());
    const float inf = std::numeric_limits<float>::infinity();
    for (std::size_t t = 0; t < plans.size(); ++t) {
        const std::size_t pixels = std::size_t(plans[t].Size.Width) * std::size_t(plans[t].Size.Height);
        const bool clamped = !plans[t].Y.ClampCount.empty();
        targets[t].Sums.assign(pixels, TVec4{0.0f, 0.0f, 0.0f, 0.0f});
        targets[t].Low.assign(clamped ? pixels : 0, TVec4{inf, inf, inf, inf});
        targets[t].High.assign(clamped ? pixels : 0, TVec4{-inf, -inf, -inf, -inf});
    }
    std::map<int, std::vector<TPartial>> waiting;
    int nextChunk = 0;
    std::mutex mergeLock;
    const auto add = [&](const std::vector<TPartial>& partials) {
        for (std::size_t t = 0; t < plans.size(); ++t) {
            const TPartial& partial = partials[t];
            const std::size_t start = std::size_t(partial.FirstRow) * std::size_t(plans[t].Size.Width);
            TVec4* out = targets[t].Sums.data() + start;
            for (std::size_t i = 0; i < partial.Sums.size(); ++i) out[i] += partial.Sums[i];
            TVec4* low = targets[t].Low.data() + start;
            TVec4* high = targets[t].High.data() + start;
            for (std::size_t i = 0; i < partial.Low.size(); ++i) {
                low[i] = Min(low[i], partial.Low[i]);
                high[i] = Max(high[i], partial.High[i]);
            }
        }
    };
    const int workers = WorkerCount(chunks);
    std::vector<TScratch> scratch(static_cast<std::size_t>(workers));
    ForEachInParallel(chunks, workers, [&](int chunk, int worker) {
        std::vector<TPartial> partials(plans.size());
        FilterChunk(chunk, sourceWidth, sourceHeight, decode, plans, scratch[std::size_t(worker)], partials.data());
        const std::lock_guard<std::mutex> lock(mergeLock);
        if (chunk != nextChunk) {
            waiting.emplace(chunk, std::move(partials));
            return;
        }
        add(partials);
        for (++nextChunk; !waiting.empty() && waiting.begin()->first == nextChunk; ++nextChunk) {
            add(waiting.begin()->second);
            waiting.erase(waiting.begin());
        }
    });
    std::vector<TScratch>().swap(scratch);

    std::vector<TRgbaImage> images;
    for (std::size_t t = 0; t < plans.size(); ++t) {
        images.push_back(FinishTarget(targets[t].Sums, targets[t].Low, targets[t].High, plans[t].Size, light));
        std::vector<TVec4>().swap(targets[t].Sums);
        std::vector<TVec4>().swap(targets[t].Low);
        std::vector<TVec4>().swap(targets[t].High);
    }
    return images;
}

// ---- nearest neighbour ---------------------------------------------------------------

// The source index under the centre of target index i, as StretchDraw maps it.
inline int NearestIndex(int i, int sourceSize, int targetSize) {
    return int(((2 * std::int64_t(i) + 1) * sourceSize) / (2 * std::int64_t(targetSize)));
}

// Writes target row by row from whole source rows: row(sourceY) gives straight RGBA bytes.
TRgbaImage NearestFrom(int sourceWidth, int sourceHeight, TSize size,
                       const std::function<const std::uint8_t*(int sourceY)>& row) {
    TRgbaImage image;
    image.Width = size.Width;
    image.Height = size.Height;
    image.Pixels.resize(std::size_t(size.Width) * std::size_t(size.Height) * 4);
    std::vector<int> xs(std::size_t(size.Width));
    for (int x = 0; x < size.Width; ++x) xs[std::size_t(x)] = NearestIndex(x, sourceWidth, size.Width);
    std::uint8_t* out = image.Pixels.data();
    for (int y = 0; y < size.Height; ++y) {
        const std::uint8_t* in = row(NearestIndex(y, sourceHeight, size.Height));
        for (int x = 0; x < size.Width; ++x, out += 4) std::memcpy(out, in + std::size_t(xs[std::size_t(x)]) * 4, 4);
    }
    return image;
}

// ---- sources -------------------------------------------------------------------------

// Straight RGBA rows of a working bitmap, whatever its pixel format.
class TBitmapRows {
public:
    TBitmapRows(const TBitmap& bitmap, TColor colorKey)
        : bitmap_(bitmap),
          alpha_(bitmap.HasAlpha() && bitmap.PixelFormat() == pf32bit),
          keyed_(!alpha_ && colorKey <= 0xFFFFFFu),
          key_{GetRValue(colorKey), GetGValue(colorKey), GetBValue(colorKey)} {}

    int Width() const { return bitmap_.Width(); }
    int Height() const { return bitmap_.Height(); }

    // Row y into out (4 bytes a pixel); scratch holds a converted row of another format.
    void Straight(int y, std::uint8_t* out, std::vector<std::uint8_t>& scratch) const {
        const int width = Width();
        if (alpha_) {
            const std::uint8_t* in = bitmap_.ScanLine(y);
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                const std::uint8_t a = in[3];
                out[0] = Unpremultiplied(in[2], a);
                out[1] = Unpremultiplied(in[1], a);
                out[2] = Unpremultiplied(in[0], a);
                out[3] = a;
            }
            return;
        }
        const std::uint8_t* in = Bgr(y, scratch);
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = keyed_ && in[2] == key_[0] && in[1] == key_[1] && in[0] == key_[2] ? 0 : 255;
        }
    }

    // Row y as premultiplied pixels of lut's values.
    void Values(int y, const std::array<float, 256>& lut, TVec4* out, std::size_t stride,
                std::vector<std::uint8_t>& scratch) const {
        const int width = Width();
        if (alpha_) {
            const std::uint8_t* in = bitmap_.ScanLine(y);
            for (int x = 0; x < width; ++x, in += 4) {
                const std::uint8_t a = in[3];
                out[std::size_t(x) * stride] = Premultiplied(lut, Unpremultiplied(in[2], a), Unpremultiplied(in[1], a),
                                                             Unpremultiplied(in[0], a), a);
            }
            return;
        }
        BgrRowValues(Bgr(y, scratch), width, keyed_, key_, lut, out, stride);
    }

private:
    // Blue-green-red bytes of row y: the bitmap's own at 24 bits, else converted into scratch.
    const std::uint8_t* Bgr(int y, std::vector<std::uint8_t>& scratch) const {
        if (bitmap_.PixelFormat() == pf24bit) return bitmap_.ScanLine(y);
        scratch.resize(DibRowBytes(Width(), 24));
        if (!bitmap_.GetRow(y, 24, scratch.data(), nullptr))
            throw Exception("The picture's rows cannot be read for scaling.");
        return scratch.data();
    }

    const TBitmap& bitmap_;
    bool alpha_;
    bool keyed_;
    std::array<std::uint8_t, 3> key_;
};

// Sizes that give an image; the others give an empty one. Throws for a target too large.
std::vector<TSize> Drawable(const std::vector<TSize>& sizes, bool sourceEmpty) {
    std::vector<TSize> drawable;
    for (const TSize& size : sizes) {
        if (size.Width < 1 || size.Height < 1 || sourceEmpty) continue;
        CheckTarget(size.Width, size.Height);
        drawable.push_back(size);
    }
    return drawable;
}

// Places the images made for the drawable sizes back among all sizes.
std::vector<TRgbaImage> Spread(std::vector<TRgbaImage> made, const std::vector<TSize>& sizes, bool sourceEmpty) {
    std::vector<TRgbaImage> images(sizes.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (!(sizes[i].Width < 1 || sizes[i].Height < 1 || sourceEmpty)) images[i] = std::move(made[next++]);
    return images;
}

}  // namespace

std::vector<TRgbaImage> ResampleRgbaSizes(const TRgbaImage& source, const std::vector<TSize>& sizes,
                                          TScaling scaling, TLight light) {
    CheckRgba(source);
    const std::vector<TSize> drawable = Drawable(sizes, source.Empty());
    std::vector<TRgbaImage> made;
    const std::size_t rowBytes = std::size_t(source.Width) * 4;
    if (scaling == scNearest) {
        for (const TSize& size : drawable)
            made.push_back(NearestFrom(source.Width, source.Height, size, [&](int y) {
                return source.Pixels.data() + std::size_t(y) * rowBytes;
            }));
    } else if (!drawable.empty()) {
        const std::array<float, 256>& lut = ValuesOf(light);
        made = Filter(source.Width, source.Height, [&](int y, TVec4* out, std::size_t stride) {
            StraightRowValues(source.Pixels.data() + std::size_t(y) * rowBytes, source.Width, lut, out, stride);
        }, drawable, scaling, light);
    }
    return Spread(std::move(made), sizes, source.Empty());
}

std::vector<TRgbaImage> ResampleBitmapSizes(const TBitmap& source, TColor colorKey, const std::vector<TSize>& sizes,
                                            TScaling scaling, TLight light) {
    const std::vector<TSize> drawable = Drawable(sizes, source.Empty());
    const TBitmapRows rows(source, colorKey);
    std::vector<TRgbaImage> made;
    if (scaling == scNearest) {
        std::vector<std::uint8_t> straight(std::size_t(source.Width()) * 4), scratch;
        for (const TSize& size : drawable)
            made.push_back(NearestFrom(source.Width(), source.Height(), size, [&](int y) {
                rows.Straight(y, straight.data(), scratch);
                return straight.data();
            }));
    } else if (!drawable.empty()) {
        const std::array<float, 256>& lut = ValuesOf(light);
        made = Filter(source.Width(), source.Height(), [&rows, &lut](int y, TVec4* out, std::size_t stride) {
            thread_local std::vector<std::uint8_t> scratch;
            rows.Values(y, lut, out, stride, scratch);
        }, drawable, scaling, light);
    }
    return Spread(std::move(made), sizes, source.Empty());
}

void SetResampleThreadLimit(int threads) { ThreadLimit() = std::clamp(threads, 1, int(kMaxThreads)); }

void SetResampleVectorLimit(TVectorUnits units) { VectorLimit() = units; }

TRgbaImage ResampleRgba(const TRgbaImage& source, int width, int height, TScaling scaling, TLight light) {
    return std::move(ResampleRgbaSizes(source, {TSize{width, height}}, scaling, light).front());
}

TRgbaImage ResampleBitmap(const TBitmap& source, TColor colorKey, int width, int height, TScaling scaling,
                          TLight light) {
    return std::move(ResampleBitmapSizes(source, colorKey, {TSize{width, height}}, scaling, light).front());
}

// ---- streamed rows ---------------------------------------------------------------------

namespace {

// How a streamed row's bytes become premultiplied pixels of the light's values.
struct TRowValues {
    TRowFormat Format = TRowFormat::Bgr24;
    bool Keyed = false;
    std::array<std::uint8_t, 3> Key{};
    const std::array<float, 256>* Values = nullptr;

    TRowValues() = default;
    TRowValues(const TRowSource& source, TLight light)
        : Format(source.Format), Keyed(source.Format == TRowFormat::Bgr24 && source.ColorKey <= 0xFFFFFFu),
          Key{GetRValue(source.ColorKey), GetGValue(source.ColorKey), GetBValue(source.ColorKey)},
          Values(&ValuesOf(light)) {}

    // count pixels from in: pixel x to out[x * stride].
    void Convert(const std::uint8_t* in, int count, TVec4* out, std::size_t stride) const {
        if (Format == TRowFormat::Rgba32) StraightRowValues(in, count, *Values, out, stride);
        else BgrRowValues(in, count, Keyed, Key, *Values, out, stride);
    }
};

// An image of each plan's size, for the targets' rows to be written into.
std::vector<TRgbaImage> BlankImages(const std::vector<TPlan>& plans) {
    std::vector<TRgbaImage> images;
    for (const TPlan& plan : plans) {
        TRgbaImage image;
        image.Width = plan.Size.Width;
        image.Height = plan.Size.Height;
        image.Pixels.resize(std::size_t(plan.Size.Width) * std::size_t(plan.Size.Height) * 4);
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace

// The decoder fills blocks of rows (a chunk of kChunkRows, or a quarter of one for a wide
// picture); each full block goes to the threads, which filter it horizontally into its
// chunk, as the whole-picture pass filters the same rows. The thread that completes a
// chunk sums it vertically, and each target row adds its chunks' sums in chunk order,
// holding back those that come early (a picture flipped top to bottom sends its last chunk
// first), so that the sums are those of Filter.
struct TStreamedResampler::TState {
    TRowSource Source;
    std::vector<TSize> Sizes;
    std::vector<TPlan> Plans;
    std::size_t RowBytes = 0;
    int Chunks = 0;
    int BlockHeight = kChunkRows;
    TRowValues Pixels;
    TLight Light = liLinear;

    // A target row being summed: its sums and clamp range so far, the next chunk it adds.
    struct TOpenRow {
        std::vector<TVec4> Sums, Low, High;
        int NextChunk = 0;
    };
    // The targets' pixels, each row written once its last chunk is added.
    std::vector<TRgbaImage> Images;
    std::map<std::pair<std::size_t, int>, TOpenRow> Open;                    // (target, row)
    std::map<std::tuple<std::size_t, int, int>, std::vector<TVec4>> Early;  // (target, row, chunk)
    std::mutex MergeLock;

    // A chunk whose blocks are being filtered: each target's rows, and how many are in.
    struct TChunk {
        std::vector<std::vector<TVec4>> Filtered;
        int RowsDone = 0;
    };

    std::mutex Lock;
    std::condition_variable WorkReady;  // for the threads: a block, or stop
    std::condition_variable Changed;    // for the decoder: a free buffer, a chunk done, an error
    std::vector<std::vector<std::uint8_t>> Buffers;
    std::vector<int> Free;
    std::deque<std::pair<int, int>> Ready;  // block, buffer
    std::map<int, TChunk> OpenChunks;
    int ChunksDone = 0;
    bool Stop = false;
    std::exception_ptr Error;
    std::atomic<bool> Failed{false};
    std::vector<TScratch> Scratch;
    std::vector<std::jthread> Workers;

    // Only the decoding thread's.
    int RowsArrived = 0;
    int CurrentBlock = -1;
    int CurrentBuffer = -1;
    int CurrentRows = 0;

    int OrientedRow(int storedRow) const { return Source.FlipY ? Source.Height - 1 - storedRow : storedRow; }
    int ChunkRows(int chunk) const { return std::min(Source.Height, (chunk + 1) * kChunkRows) - chunk * kChunkRows; }
    int BlockRows(int block) const {
        return std::min(Source.Height, (block + 1) * BlockHeight) - block * BlockHeight;
    }

    void Decode(const std::uint8_t* blockRows, int y0, int y, TVec4* out, std::size_t stride) const {
        const std::uint8_t* in = blockRows + std::size_t(y - y0) * RowBytes;
        const int width = Source.Width;
        Pixels.Convert(in, width, out, stride);
        if (Source.MirrorX)
            for (int x = 0; x < width / 2; ++x) std::swap(out[std::size_t(x) * stride], out[std::size_t(width - 1 - x) * stride]);
    }

    // The chunk's rows of every target, made when its first block comes.
    TChunk& ChunkOf(int chunk) {
        const std::lock_guard<std::mutex> lock(Lock);
        auto [at, made] = OpenChunks.try_emplace(chunk);
        if (made) {
            at->second.Filtered.resize(Plans.size());
            for (std::size_t t = 0; t < Plans.size(); ++t)
                at->second.Filtered[t].resize(std::size_t(ChunkRows(chunk)) * std::size_t(Plans[t].Size.Width));
        }
        return at->second;  // map nodes stay where they are
    }

    void Merge(int chunk, std::vector<TPartial>& partials) {
        const std::lock_guard<std::mutex> lock(MergeLock);
        const int y0 = chunk * kChunkRows, y1 = std::min(Source.Height, y0 + kChunkRows);
        const float inf = std::numeric_limits<float>::infinity();
        for (std::size_t t = 0; t < Plans.size(); ++t) {
            const TPartial& partial = partials[t];
            const std::size_t width = std::size_t(Plans[t].Size.Width);
            const TAxisTaps& taps = Plans[t].Y;
            const bool clamped = !partial.Low.empty();
            for (int r = partial.FirstRow; r < partial.FirstRow + partial.Rows; ++r) {
                const int a = taps.First[std::size_t(r)], b = a + taps.Count[std::size_t(r)];
                if (!(a < y1 && b > y0)) continue;  // its sums are zeros, its clamp range empty
                const std::size_t offset = std::size_t(r - partial.FirstRow) * width;
                auto [at, opened] = Open.try_emplace(std::make_pair(t, r));
                TOpenRow& row = at->second;
                if (opened) {
                    row.Sums.assign(width, TVec4{0.0f, 0.0f, 0.0f, 0.0f});
                    row.Low.assign(clamped ? width : 0, TVec4{inf, inf, inf, inf});
                    row.High.assign(clamped ? width : 0, TVec4{-inf, -inf, -inf, -inf});
                    row.NextChunk = a / kChunkRows;
                }
                for (std::size_t x = 0; x < row.Low.size(); ++x) {
                    row.Low[x] = Min(row.Low[x], partial.Low[offset + x]);
                    row.High[x] = Max(row.High[x], partial.High[offset + x]);
                }
                const TVec4* sums = partial.Sums.data() + offset;
                if (chunk != row.NextChunk) {
                    Early.emplace(std::make_tuple(t, r, chunk), std::vector<TVec4>(sums, sums + width));
                    continue;
                }
                for (std::size_t x = 0; x < width; ++x) row.Sums[x] += sums[x];
                for (++row.NextChunk; row.NextChunk * kChunkRows < b; ++row.NextChunk) {
                    const auto early = Early.find(std::make_tuple(t, r, row.NextChunk));
                    if (early == Early.end()) break;
                    for (std::size_t x = 0; x < width; ++x) row.Sums[x] += early->second[x];
                    Early.erase(early);
                }
                if (row.NextChunk * kChunkRows < b) continue;
                // Complete: clamped and encoded as the whole-picture pass does it.
                for (std::size_t x = 0; x < row.Low.size(); ++x) row.Sums[x] = Max(row.Low[x], Min(row.High[x], row.Sums[x]));
                EncodeStraightPixels(row.Sums.data(), width, Images[t].Pixels.data() + std::size_t(r) * width * 4, Light);
                Open.erase(at);
            }
        }
    }

    void Work(int worker) {
        for (;;) {
            std::pair<int, int> job;
            {
                std::unique_lock<std::mutex> lock(Lock);
                WorkReady.wait(lock, [&] { return Stop || !Ready.empty(); });
                if (Stop) return;
                job = Ready.front();
                Ready.pop_front();
            }
            try {
                const int block = job.first, y = block * BlockHeight, count = BlockRows(block);
                const int chunk = y / kChunkRows;
                const std::uint8_t* rows = Buffers[std::size_t(job.second)].data();
                TChunk& open = ChunkOf(chunk);
                TScratch& scratch = Scratch[std::size_t(worker)];
                PrepareScratch(Source.Width, Plans, 0, scratch);
                for (int r = y; r < y + count; r += kRowBlock)
                    FilterRowBlock(r, std::min(kRowBlock, y + count - r), chunk * kChunkRows,
                                   [&](int row, TVec4* out, std::size_t stride) { Decode(rows, y, row, out, stride); },
                                   Plans, scratch, open.Filtered);
                TChunk done;
                {
                    const std::lock_guard<std::mutex> lock(Lock);
                    Free.push_back(job.second);
                    open.RowsDone += count;
                    if (open.RowsDone == ChunkRows(chunk)) {
                        done = std::move(open);
                        OpenChunks.erase(chunk);
                    }
                }
                Changed.notify_all();
                if (done.Filtered.empty()) continue;
                std::vector<TPartial> partials(Plans.size());
                ChunkPartials(chunk, Source.Height, Plans, done.Filtered, partials.data());
                std::vector<std::vector<TVec4>>().swap(done.Filtered);
                Merge(chunk, partials);
                const std::lock_guard<std::mutex> lock(Lock);
                ++ChunksDone;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(Lock);
                if (!Error) Error = std::current_exception();
                Failed = true;
            }
            Changed.notify_all();
        }
    }

    void StopWorkers() {
        {
            const std::lock_guard<std::mutex> lock(Lock);
            Stop = true;
        }
        WorkReady.notify_all();
        Workers.clear();  // joins
    }
};

// A transposed picture's stored rows are the turned picture's columns, so its horizontal
// pass runs along the stored columns: a target column's window is a run of stored rows,
// filtered by the whole-picture pass's kernels once every row of it is in, over tiles of
// four turned rows. A finished target column has all its turned rows, so its vertical pass
// follows at once, summed chunk by chunk in chunk order as Filter sums it.
struct TStreamedResampler::TTransposed {
    TRowSource Source;
    int Width = 0, Height = 0;  // the turned picture's
    std::vector<TSize> Sizes;
    std::vector<TPlan> Plans;
    std::size_t RowBytes = 0;
    TRowValues Values;
    TLight Light = liLinear;
    std::vector<TRgbaImage> Images;
    int Batch = kChunkRows;  // stored rows between filterings

    // Per target: the next column to filter, left to right (or right to left when the rows
    // come mirrored, from the right).
    std::vector<int> Next;
    // The stored rows still in some window, by turned column: LowX, LowX + 1, ...
    std::deque<std::vector<std::uint8_t>> Rows;
    std::vector<std::vector<std::uint8_t>> Spare;
    std::vector<std::uint8_t> Incoming;
    int LowX = 0;
    int Arrived = 0;

    struct TWorkerScratch {
        std::vector<TVec4> Lines, Blocks;
    };

    // Turned pixels y .. y + count - 1 (count at most kRowBlock) of the column that stored
    // row is, to out[0 ..].
    void Pixels(const std::uint8_t* row, int y, int count, TVec4* out) const {
        const std::size_t bytes = std::size_t(RowFormatBytes(Source.Format));
        if (!Source.FlipY) {
            Values.Convert(row + std::size_t(y) * bytes, count, out, 1);
            return;
        }
        TVec4 reversed[kRowBlock];
        const int last = Source.Width - 1 - y;  // the stored column of turned row y
        Values.Convert(row + std::size_t(last - count + 1) * bytes, count, reversed, 1);
        for (int r = 0; r < count; ++r) out[r] = reversed[count - 1 - r];
    }

    bool Done(std::size_t t) const {
        const int next = Next[t];
        return Source.MirrorX ? next < 0 : next >= Plans[t].Size.Width;
    }

    // Target columns whose stored rows are all in, with what filtering them reads.
    struct TReady {
        int Begin = 0, End = 0;  // target columns
        TAxisTaps Taps;          // theirs, First relative to the tile
        std::vector<TVec4> Columns;
    };
    struct TJob {
        std::vector<TReady> Ready;
        int TileLow = 0, TileHigh = 0;           // the stored rows they span, by turned column
        std::vector<const std::uint8_t*> Rows;  // those rows
    };

    // Filters every target column whose stored rows are all in, on threads of its own while
    // the decoder goes on (the last time on this one), once the filtering before it is done
    // and the rows no window needs any more are let go.
    void FilterReady(bool last) {
        WaitForJob();
        LetGoOfRows();
        TJob job = ReadyJob();
        if (job.TileLow >= job.TileHigh) return;
        if (last) {
            FilterColumns(job);
            return;
        }
        Job = std::jthread([this, job = std::move(job)]() mutable {
            try {
                FilterColumns(job);
            } catch (...) {
                JobError = std::current_exception();
            }
        });
    }

    void WaitForJob() {
        if (Job.joinable()) Job.join();
        if (JobError) std::rethrow_exception(std::exchange(JobError, nullptr));
    }

    TJob ReadyJob() {
        // Turned columns in so far: [arrivedLow, arrivedHigh).
        const int arrivedLow = Source.MirrorX ? Width - Arrived : 0;
        const int arrivedHigh = Source.MirrorX ? Width : Arrived;
        TJob job;
        job.Ready.resize(Plans.size());
        job.TileLow = Width;
        for (std::size_t t = 0; t < Plans.size(); ++t) {
            const TAxisTaps& x = Plans[t].X;
            TReady& r = job.Ready[t];
            if (Source.MirrorX) {
                r.End = Next[t] + 1;
                r.Begin = r.End;
                while (r.Begin > 0 && x.First[std::size_t(r.Begin - 1)] >= arrivedLow) --r.Begin;
                Next[t] = r.Begin - 1;
            } else {
                r.Begin = r.End = Next[t];
                while (r.End < Plans[t].Size.Width &&
                       x.First[std::size_t(r.End)] + x.Count[std::size_t(r.End)] <= arrivedHigh)
                    ++r.End;
                Next[t] = r.End;
            }
            for (int j = r.Begin; j < r.End; ++j) {
                job.TileLow = std::min(job.TileLow, x.First[std::size_t(j)]);
                job.TileHigh = std::max(job.TileHigh, x.First[std::size_t(j)] + x.Count[std::size_t(j)]);
            }
        }
        for (int x = job.TileLow; x < job.TileHigh; ++x) job.Rows.push_back(Rows[std::size_t(x - LowX)].data());
        return job;
    }

    // Rows left of (or, mirrored, right of) every window still to come go.
    void LetGoOfRows() {
        int keepLow = Width, keepHigh = 0;
        for (std::size_t t = 0; t < Plans.size(); ++t) {
            if (Done(t)) continue;
            const TAxisTaps& x = Plans[t].X;
            const std::size_t j = std::size_t(Next[t]);
            keepLow = std::min(keepLow, x.First[j]);
            keepHigh = std::max(keepHigh, x.First[j] + x.Count[j]);
        }
        if (Source.MirrorX) {
            while (!Rows.empty() && LowX + int(Rows.size()) > keepHigh) {
                Spare.push_back(std::move(Rows.back()));
                Rows.pop_back();
            }
        } else {
            while (!Rows.empty() && LowX < keepLow) {
                Spare.push_back(std::move(Rows.front()));
                Rows.pop_front();
                ++LowX;
            }
        }
    }

    void FilterColumns(TJob& job) {
        std::vector<TReady>& ready = job.Ready;
        const int tileLow = job.TileLow, tileHigh = job.TileHigh;
        for (std::size_t t = 0; t < Plans.size(); ++t) {
            TReady& r = ready[t];
            if (r.Begin == r.End) continue;
            const TAxisTaps& x = Plans[t].X;
            for (int j = r.Begin; j < r.End; ++j) {
                const std::size_t i = std::size_t(j);
                r.Taps.First.push_back(x.First[i] - tileLow);
                r.Taps.Count.push_back(x.Count[i]);
                r.Taps.Offset.push_back(r.Taps.Weights.size());
                const float* w = x.Weights.data() + x.Offset[i];
                r.Taps.Weights.insert(r.Taps.Weights.end(), w, w + x.Count[i]);
                if (!x.ClampCount.empty()) {
                    r.Taps.ClampFirst.push_back(x.ClampFirst[i] - tileLow);
                    r.Taps.ClampCount.push_back(x.ClampCount[i]);
                }
            }
            r.Columns.resize(std::size_t(r.End - r.Begin) * std::size_t(Height));
        }

        // The horizontal pass, four turned rows at a time; each thread takes a run of
        // neighbouring blocks, whose pixels of a held row share its cache lines.
        constexpr int kRunBlocks = 16;
        const int blocks = (Height + kRowBlock - 1) / kRowBlock;
        const int runs = (blocks + kRunBlocks - 1) / kRunBlocks;
        const int workers = WorkerCount(runs);
        std::vector<TWorkerScratch> scratch(static_cast<std::size_t>(workers));
        const std::size_t span = std::size_t(tileHigh - tileLow);
        ForEachInParallel(runs, workers, [&](int run, int worker) {
            TWorkerScratch& s = scratch[std::size_t(worker)];
            if (s.Lines.empty()) s.Lines.assign(span * kRowBlock, TVec4{0.0f, 0.0f, 0.0f, 0.0f});
            for (int b = run * kRunBlocks; b < std::min(blocks, (run + 1) * kRunBlocks); ++b) {
                const int y = b * kRowBlock, count = std::min(kRowBlock, Height - y);
                for (int x = tileLow; x < tileHigh; ++x)
                    Pixels(job.Rows[std::size_t(x - tileLow)], y, count,
                           s.Lines.data() + std::size_t(x - tileLow) * kRowBlock);
                for (std::size_t t = 0; t < Plans.size(); ++t) {
                    TReady& r = ready[t];
                    const int n = r.End - r.Begin;
                    if (n == 0) continue;
                    s.Blocks.resize(std::max(s.Blocks.size(), std::size_t(n) * kRowBlock));
                    FilterBlocks(s.Lines.data(), r.Taps, s.Blocks.data(), n);
                    if (!r.Taps.ClampCount.empty()) ClampBlocks(s.Lines.data(), r.Taps, s.Blocks.data(), n);
                    for (int j = 0; j < n; ++j)
                        for (int k = 0; k < count; ++k)
                            r.Columns[std::size_t(j) * std::size_t(Height) + std::size_t(y + k)] =
                                s.Blocks[std::size_t(j) * kRowBlock + std::size_t(k)];
                }
            }
        });

        // The vertical pass of each finished column.
        std::vector<std::pair<std::size_t, int>> columns;
        for (std::size_t t = 0; t < Plans.size(); ++t)
            for (int j = ready[t].Begin; j < ready[t].End; ++j) columns.emplace_back(t, j);
        ForEachInParallel(int(columns.size()), WorkerCount(int(columns.size())), [&](int item, int) {
            const auto [t, j] = columns[std::size_t(item)];
            const TVec4* column = ready[t].Columns.data() + std::size_t(j - ready[t].Begin) * std::size_t(Height);
            FilterColumn(t, j, column);
        });
    }

    // Target column j of target t from its turned column, as Filter sums and clamps it.
    void FilterColumn(std::size_t t, int j, const TVec4* column) {
        const TAxisTaps& taps = Plans[t].Y;
        const TSize size = Plans[t].Size;
        for (int i = 0; i < size.Height; ++i) {
            const int a = taps.First[std::size_t(i)], b = a + taps.Count[std::size_t(i)];
            const float* w = taps.Weights.data() + taps.Offset[std::size_t(i)];
            TVec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
            for (int chunk = a / kChunkRows; chunk * kChunkRows < b; ++chunk) {
                TVec4 part{0.0f, 0.0f, 0.0f, 0.0f};
                const int end = std::min(b, (chunk + 1) * kChunkRows);
                for (int y = std::max(a, chunk * kChunkRows); y < end; ++y) part += column[y] * w[y - a];
                sum += part;
            }
            if (!taps.ClampCount.empty()) {
                const int c = taps.ClampFirst[std::size_t(i)], d = c + taps.ClampCount[std::size_t(i)];
                TVec4 low = column[c], high = column[c];
                for (int y = c + 1; y < d; ++y) {
                    low = Min(low, column[y]);
                    high = Max(high, column[y]);
                }
                sum = Max(low, Min(high, sum));
            }
            EncodeStraightPixels(&sum, 1, Images[t].Pixels.data() + (std::size_t(i) * std::size_t(size.Width) + std::size_t(j)) * 4,
                                 Light);
        }
    }

    // The stored rows the widest window of these targets spans.
    static int WidestWindow(const std::vector<TPlan>& plans) {
        int widest = 1;
        for (const TPlan& plan : plans)
            for (int count : plan.X.Count) widest = std::max(widest, count);
        return widest;
    }

    std::exception_ptr JobError;
    // The filtering in progress; last, so that it is joined before what it reads goes.
    std::jthread Job;
};

TStreamedResampler::TStreamedResampler(const TRowSource& source, const std::vector<TSize>& sizes, TScaling scaling,
                                       TLight light) {
    if (scaling == scNearest) throw Exception("Streamed rows are scaled by box or Lanczos filters only.");
    const bool empty = source.Width < 1 || source.Height < 1;
    if (source.Transpose) {
        transposed_ = std::make_unique<TTransposed>();
        TTransposed& s = *transposed_;
        s.Source = source;
        s.Width = source.Height;
        s.Height = source.Width;
        s.Sizes = sizes;
        s.Light = light;
        s.Values = TRowValues(source, light);
        s.Plans = MakePlans(s.Width, s.Height, Drawable(sizes, empty), scaling);
        s.RowBytes = std::size_t(std::max(source.Width, 0)) * std::size_t(RowFormatBytes(source.Format));
        // Each held row is converted once a filtering: filter about four times a window.
        s.Batch = std::max(kChunkRows, TTransposed::WidestWindow(s.Plans) / 4);
        s.Images = BlankImages(s.Plans);
        for (const TPlan& plan : s.Plans) s.Next.push_back(source.MirrorX ? plan.Size.Width - 1 : 0);
        if (source.MirrorX) s.LowX = s.Width;
        return;
    }
    state_ = std::make_unique<TState>();
    TState& s = *state_;
    s.Light = light;
    s.Pixels = TRowValues(source, light);
    s.Source = source;
    s.Sizes = sizes;
    s.Plans = MakePlans(source.Width, source.Height, Drawable(sizes, empty), scaling);
    if (empty) return;
    s.RowBytes = std::size_t(source.Width) * std::size_t(RowFormatBytes(source.Format));
    s.Chunks = (source.Height + kChunkRows - 1) / kChunkRows;
    s.Images = BlankImages(s.Plans);
    s.BlockHeight = StreamBlockRows(source.Width);
    const int workers = StreamWorkers(source.Width, (source.Height + s.BlockHeight - 1) / s.BlockHeight);
    // One block more than the threads filter, which the decoder fills meanwhile.
    s.Buffers.resize(std::size_t(workers) + 1);
    for (std::size_t i = 0; i < s.Buffers.size(); ++i) s.Free.push_back(int(i));
    s.Scratch.resize(std::size_t(workers));
    for (int w = 0; w < workers; ++w) s.Workers.emplace_back([&s, w] { s.Work(w); });
}

TStreamedResampler::~TStreamedResampler() {
    if (state_) state_->StopWorkers();
}

std::uint8_t* TStreamedResampler::NextRow() {
    if (transposed_) {
        TTransposed& s = *transposed_;
        if (s.Arrived >= s.Source.Height) throw Exception("The picture sends more rows than it has.");
        if (s.Incoming.empty()) {
            if (!s.Spare.empty()) {
                s.Incoming = std::move(s.Spare.back());
                s.Spare.pop_back();
            }
            s.Incoming.resize(std::max<std::size_t>(s.RowBytes, 1));
        }
        return s.Incoming.data();
    }
    TState& s = *state_;
    if (s.RowsArrived >= s.Source.Height) throw Exception("The picture sends more rows than it has.");
    if (s.CurrentBuffer < 0) {
        std::unique_lock<std::mutex> lock(s.Lock);
        s.Changed.wait(lock, [&] { return s.Error || !s.Free.empty(); });
        if (s.Error) std::rethrow_exception(s.Error);
        s.CurrentBuffer = s.Free.back();
        s.Free.pop_back();
        lock.unlock();
        s.CurrentBlock = s.OrientedRow(s.RowsArrived) / s.BlockHeight;
        s.CurrentRows = 0;
        // Allocated when first needed: a short picture uses few.
        s.Buffers[std::size_t(s.CurrentBuffer)].resize(std::size_t(s.BlockRows(s.CurrentBlock)) * s.RowBytes);
    } else if (s.Failed) {
        const std::lock_guard<std::mutex> lock(s.Lock);
        std::rethrow_exception(s.Error);
    }
    const int slot = s.OrientedRow(s.RowsArrived) - s.CurrentBlock * s.BlockHeight;
    return s.Buffers[std::size_t(s.CurrentBuffer)].data() + std::size_t(slot) * s.RowBytes;
}

void TStreamedResampler::RowDone() {
    if (transposed_) {
        TTransposed& s = *transposed_;
        ++s.Arrived;
        if (s.Source.MirrorX) {
            s.Rows.push_front(std::move(s.Incoming));
            --s.LowX;
        } else {
            s.Rows.push_back(std::move(s.Incoming));
        }
        s.Incoming.clear();
        if (s.Arrived % s.Batch == 0 || s.Arrived == s.Source.Height) s.FilterReady(s.Arrived == s.Source.Height);
        return;
    }
    TState& s = *state_;
    ++s.RowsArrived;
    if (++s.CurrentRows < s.BlockRows(s.CurrentBlock)) return;
    {
        const std::lock_guard<std::mutex> lock(s.Lock);
        s.Ready.emplace_back(s.CurrentBlock, s.CurrentBuffer);
    }
    s.WorkReady.notify_one();
    s.CurrentBuffer = -1;
}

namespace {

void CheckAllRows(const TRowSource& source, int arrived) {
    const bool empty = source.Width < 1 || source.Height < 1;
    if (!empty && arrived < source.Height)
        throw Exception("The picture ended after " + std::to_string(arrived) + " of its " +
                        std::to_string(source.Height) + " rows.");
}

}  // namespace

std::vector<TRgbaImage> TStreamedResampler::Finish() {
    if (transposed_) {
        TTransposed& s = *transposed_;
        s.WaitForJob();
        CheckAllRows(s.Source, s.Arrived);
        return Spread(std::move(s.Images), s.Sizes, s.Source.Width < 1 || s.Source.Height < 1);
    }
    TState& s = *state_;
    const bool empty = s.Source.Width < 1 || s.Source.Height < 1;
    CheckAllRows(s.Source, s.RowsArrived);
    {
        std::unique_lock<std::mutex> lock(s.Lock);
        s.Changed.wait(lock, [&] { return s.Error || s.ChunksDone == s.Chunks; });
    }
    s.StopWorkers();
    if (s.Error) std::rethrow_exception(s.Error);
    return Spread(std::move(s.Images), s.Sizes, empty);
}

std::uint64_t TStreamedResampler::MemoryBytes(const TRowSource& source, const std::vector<TSize>& sizes,
                                              TScaling scaling) {
    const std::uint64_t vec = sizeof(TVec4), w = std::uint64_t(std::max(source.Width, 0));
    const std::uint64_t rowBytes = w * std::uint64_t(RowFormatBytes(source.Format));
    std::uint64_t widths = 0, pixels = 0, widest = 0;
    for (const TSize& size : sizes) {
        if (size.Width < 1 || size.Height < 1) continue;
        widths += std::uint64_t(size.Width);
        widest = std::max<std::uint64_t>(widest, std::uint64_t(size.Width));
        pixels += std::uint64_t(size.Width) * std::uint64_t(size.Height);
    }
    if (source.Transpose) {
        // The turned picture is source.Height wide: each window spans scale stored rows
        // (Lanczos six times that), and a filtering holds a batch more (two while one is filtered).
        const double turnedWidth = std::max(source.Height, 1);
        double window = 1.0, columns = 0.0;
        for (const TSize& size : sizes) {
            if (size.Width < 1 || size.Height < 1) continue;
            const double scale = std::max(turnedWidth / size.Width, 1.0);
            window = std::max(window, scaling == scLanczos ? 6.0 * scale + 2.0 : scale + 2.0);
        }
        const double batch = std::max(double(kChunkRows), window / 4.0);
        for (const TSize& size : sizes)
            if (size.Width >= 1 && size.Height >= 1) columns += size.Width * batch / turnedWidth + 2.0;
        // A batch more comes in while the one before it is filtered.
        const std::uint64_t held = std::uint64_t(window + 2 * batch) + 1;
        const std::uint64_t tiles = std::uint64_t(WorkerCount(int(kMaxThreads))) * vec * kRowBlock * (held + widths);
        return held * rowBytes + std::uint64_t(columns) * w * vec + tiles + 4 * pixels;
    }
    const int blockRows = StreamBlockRows(source.Width);
    const std::uint64_t workers = std::uint64_t(StreamWorkers(source.Width, int(kMaxThreads)));
    const std::uint64_t rows = (workers + 1) * std::uint64_t(blockRows) * rowBytes;
    // Each thread's scratch; the chunks the blocks in flight fall in, and the vertical sums
    // of the chunks being summed.
    const std::uint64_t scratch = workers * vec * (w * kRowBlock + widest * kRowBlock);
    const std::uint64_t chunks = (workers + 1) * std::uint64_t(blockRows) / kChunkRows + 2;
    const std::uint64_t sums = (chunks + 2 * workers) * kChunkRows * widths * vec;
    return rows + scratch + sums + 4 * pixels;
}

}  // namespace pictavo
