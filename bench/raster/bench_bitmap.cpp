/*
 * Times scaling a large bitmap down and reducing a small one to 256 colours, each beside Qt doing
 * a comparable job. Sources come from one seeded generator and are converted to QImage for the
 * peer, so both sides work on the same pixels. The colour table is seeded too and shared in the
 * same way. Pictures and tables are prepared before the loops, which leaves only the conversions,
 * and any copies they need, in the measured time.
 */
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <random>
#include <unordered_set>

#include "raster/bitmap.h"

using namespace pictavo;

namespace {

// A photo-like picture: smooth shapes, a little noise, tens of thousands of colours.
TBitmap PhotoLike(int w, int h) {
    TBitmap bmp;
    bmp.SetSize(w, h);
    // The fixed seed repeats the noise on every run. Values are drawn in the order red, green,
    // blue, so reordering the three channel lines changes the picture.
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            double fx = double(x) / w, fy = double(y) / h;
            auto ch = [&](double v) {
                // rng() % 17 - 8 adds noise from -8 to 8.
                int n = int(v) + int(rng() % 17) - 8;
                return std::uint8_t(std::clamp(n, 0, 255));
            };
            row[3 * x + 2] = ch(128 + 110 * std::sin(6.0 * fx + 2.0 * fy));
            row[3 * x + 1] = ch(128 + 100 * std::cos(5.0 * fy - 3.0 * fx * fy));
            row[3 * x + 0] = ch(128 + 90 * std::sin(9.0 * (fx + fy)));
        }
    }
    return bmp;
}

QImage ToQImage(const TBitmap& bmp) {
    QImage q(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.ScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(q.scanLine(y));
        // The bitmap's rows store blue, green, red, so the channels are picked in reverse for
        // qRgb.
        for (int x = 0; x < bmp.Width(); ++x) out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return q;
}

// An irregular 256-entry table: harder for a pruned search than a regular cube.
TColorTable Table256() {
    std::mt19937 rng(5);
    TColorTable t;
    for (int i = 0; i < 256; ++i) t.push_back(TColor(rng() & 0xFFFFFF));
    return t;
}

void BM_StretchDraw_4000x3000_To_256(benchmark::State& state) {
    TBitmap src = PhotoLike(4000, 3000);
    TBitmap dst;
    // The target is allocated once and drawn over in each iteration, while the Qt peer returns a
    // new image every time.
    dst.SetWidth(256);
    dst.SetHeight(256);
    for (auto _ : state) {
        dst.StretchDraw({0, 0, 256, 256}, src);
        benchmark::DoNotOptimize(dst.ScanLine(0));
    }
}
BENCHMARK(BM_StretchDraw_4000x3000_To_256)->Unit(benchmark::kMillisecond);

void BM_Peer_QImageScaled_4000x3000_To_256(benchmark::State& state) {
    QImage src = ToQImage(PhotoLike(4000, 3000));
    for (auto _ : state) {
        QImage out = src.scaled(256, 256, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_Peer_QImageScaled_4000x3000_To_256)->Unit(benchmark::kMillisecond);

// Every iteration starts with a cold search (no cached colours, no filled cells).
void BM_NearestColour_256x256_To_256(benchmark::State& state) {
    TBitmap src = PhotoLike(256, 256);
    TColorTable table = Table256();
    // Counted before the loop and only reported: it tells how many different colours the search
    // has to match in one iteration.
    std::unordered_set<std::uint32_t> distinct;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) distinct.insert(src.Pixel(x, y));
    for (auto _ : state) {
        std::vector<std::uint8_t> bits = src.GetDIBits(8, true, &table);
        benchmark::DoNotOptimize(bits.data());
    }
    state.counters["distinct_colours"] = double(distinct.size());
}
BENCHMARK(BM_NearestColour_256x256_To_256)->Unit(benchmark::kMillisecond);

void BM_NearestColour_PaletteConversion_256x256(benchmark::State& state) {
    TBitmap src = PhotoLike(256, 256);
    TColorTable table = Table256();
    for (auto _ : state) {
        // The conversion changes the bitmap, so each iteration starts from a fresh copy, whose
        // cost is part of the time.
        TBitmap b = src;
        b.SetPixelFormat(pf8bit);
        b.SetPalette(table);
        benchmark::DoNotOptimize(b.ScanLine(0));
    }
}
BENCHMARK(BM_NearestColour_PaletteConversion_256x256)->Unit(benchmark::kMillisecond);

void BM_Peer_QImageToIndexed8_256x256_To_256(benchmark::State& state) {
    QImage src = ToQImage(PhotoLike(256, 256));
    QList<QRgb> colours;
    // TColor and QRgb order their channels differently, so each entry is taken apart and packed
    // again instead of being passed as a number.
    for (TColor c : Table256()) colours.push_back(qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    for (auto _ : state) {
        QImage out = src.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_Peer_QImageToIndexed8_256x256_To_256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
