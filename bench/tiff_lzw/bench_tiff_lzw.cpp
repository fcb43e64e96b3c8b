// Pictavo's LZW codec against libtiff's on the same bytes: decoding and encoding throughput
// and code-stream size, for three kinds of strip. Prints the ratios ours / libtiff at the end.

#include "bench/tiff_lzw/libtiff_memory.h"
#include "tiff/lzw.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using pictavo::TLZW;
namespace peer = pictavo::libtiff_peer;
using Bytes = std::vector<std::uint8_t>;

struct Input {
    std::string name;
    peer::StripLayout layout;
    Bytes data;
    Bytes ourStream;
    Bytes libtiffStream;
    peer::MemoryFile libtiffFile;  // libtiff's one-strip TIFF of the data
};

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

// RGB photograph-like image, horizontally differenced as TIFF predictor 2 does it.
Bytes PhotoWithDifferencing(const peer::StripLayout& l) {
    const SmoothField r(l.width, l.height, 1), g(l.width, l.height, 2), b(l.width, l.height, 3);
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0, 1.2);
    Bytes img(l.Bytes());
    for (std::uint32_t y = 0; y < l.height; ++y)
        for (std::uint32_t x = 0; x < l.width; ++x) {
            const double base = r.At(x, y);
            const double channels[3] = {base, 0.7 * base + 0.3 * g.At(x, y), 0.5 * base + 0.5 * b.At(x, y)};
            for (int c = 0; c < 3; ++c)
                img[(std::size_t{y} * l.width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(channels[c] * 255 + noise(rng), 0.0, 255.0));
        }
    for (std::uint32_t y = 0; y < l.height; ++y) {
        std::uint8_t* row = img.data() + std::size_t{y} * l.width * 3;
        for (std::size_t i = std::size_t{l.width} * 3 - 1; i >= 3; --i) row[i] = static_cast<std::uint8_t>(row[i] - row[i - 3]);
    }
    return img;
}

// A grey document scan: white paper, lines of dark glyph-like marks, a flat grey band and
// a picture inset.
Bytes GreyScan(const peer::StripLayout& l) {
    Bytes img(l.Bytes(), 255);
    std::mt19937 rng(5);
    const SmoothField picture(l.width, l.height, 6);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        std::uint8_t* row = img.data() + std::size_t{y} * l.width;
        if (y < 120) {
            std::fill(row, row + l.width, 200);
            continue;
        }
        const bool inPicture = y > l.height / 2 && y < l.height / 2 + 400;
        const std::uint32_t lineY = y % 40;
        for (std::uint32_t x = 100; x + 100 < l.width; ++x) {
            if (inPicture && x > l.width / 4 && x < 3 * l.width / 4) {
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

Bytes RandomData(const peer::StripLayout& l) {
    std::mt19937 rng(7);
    Bytes b(l.Bytes());
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = [] {
        std::vector<Input> v;
        v.push_back({"photo-rgb-differenced", {1024, 768, 3}, {}, {}, {}, {}});
        v.push_back({"grey-scan", {2048, 1536, 1}, {}, {}, {}, {}});
        v.push_back({"random", {2048, 1024, 1}, {}, {}, {}, {}});
        for (auto& in : v) {
            if (in.name == "photo-rgb-differenced") in.data = PhotoWithDifferencing(in.layout);
            if (in.name == "grey-scan") in.data = GreyScan(in.layout);
            if (in.name == "random") in.data = RandomData(in.layout);
            TLZW lzw;
            in.ourStream.assign(TLZW::MaxEncodedSize(in.data.size()), 0);
            std::uint32_t count = static_cast<std::uint32_t>(in.data.size());
            lzw.EncodeLZW(in.data.data(), in.ourStream.data(), count);
            in.ourStream.resize(count);
            peer::WriteEncoded(in.libtiffFile, in.layout, in.data.data());
            in.libtiffStream = peer::ReadRaw(in.libtiffFile);
            // Both decoders must give back the data, from either stream.
            Bytes check(in.data.size());
            if (lzw.DecodeLZW(in.libtiffStream.data(), in.libtiffStream.size(), check.data(), check.size()) !=
                    check.size() || check != in.data)
                throw std::runtime_error(in.name + ": decoding libtiff's stream failed");
            peer::MemoryFile ours;
            peer::WriteRaw(ours, in.layout, in.ourStream.data(), in.ourStream.size());
            const auto tif = peer::Open(ours, "r");
            std::fill(check.begin(), check.end(), 0);
            if (peer::ReadEncoded(tif.get(), check) != static_cast<tmsize_t>(check.size()) || check != in.data)
                throw std::runtime_error(in.name + ": libtiff decoding our stream failed");
        }
        return v;
    }();
    return inputs;
}

// Both decoders read the same stream: libtiff's, as found in files from elsewhere.
void DecodeOurs(benchmark::State& state, Input* in) {
    TLZW lzw;
    Bytes out(in->data.size());
    for (auto _ : state) {
        const std::size_t n = lzw.DecodeLZW(in->libtiffStream.data(), in->libtiffStream.size(), out.data(), out.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in->data.size()));
}

void DecodeLibtiff(benchmark::State& state, Input* in) {
    const auto tif = peer::Open(in->libtiffFile, "r");
    Bytes out(in->data.size());
    for (auto _ : state) {
        if (peer::ReadEncoded(tif.get(), out) != static_cast<tmsize_t>(out.size())) state.SkipWithError("libtiff decode failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in->data.size()));
}

// One codec object and one zero-filled output block per strip, as the TIFF writer does.
void EncodeOurs(benchmark::State& state, Input* in) {
    Bytes out(TLZW::MaxEncodedSize(in->data.size()));
    for (auto _ : state) {
        TLZW lzw;
        std::memset(out.data(), 0, out.size());
        std::uint32_t count = static_cast<std::uint32_t>(in->data.size());
        lzw.EncodeLZW(in->data.data(), out.data(), count);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in->data.size()));
}

// A whole one-strip TIFF written to memory; the file's memory is kept between rounds.
void EncodeLibtiff(benchmark::State& state, Input* in) {
    peer::MemoryFile file;
    file.bytes.reserve(in->data.size() * 2);
    for (auto _ : state) {
        peer::WriteEncoded(file, in->layout, in->data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in->data.size()));
}

// Console output as usual, then the ratios ours / libtiff of the runs just made.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The fastest of the repetitions when there are several, otherwise the one run:
        // other work on the machine only ever makes a run slower.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
            if (fastest || r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios ours / libtiff (throughput: higher is better; stream size: lower is better)\n");
        std::printf("%-24s %14s %14s %14s\n", "input", "decode", "encode", "stream size");
        for (const auto& in : Inputs()) {
            const double dec = Ratio("decode/" + in.name);
            const double enc = Ratio("encode/" + in.name);
            const double size = double(in.ourStream.size()) / double(in.libtiffStream.size());
            std::printf("%-24s %8.2fx %-4s %8.2fx %-4s %8.4f %-4s   (data %zu, ours %zu, libtiff %zu bytes)\n",
                        in.name.c_str(), dec, dec >= 1.5 ? "ok" : "LOW", enc, enc >= 1.0 ? "ok" : "LOW", size,
                        size <= 1.02 ? "ok" : "HIGH", in.data.size(), in.ourStream.size(), in.libtiffStream.size());
        }
        std::printf("targets: decode >= 1.5x, encode >= 1.0x, stream size <= 1.02\n");
    }

private:
    // libtiff's time over ours: the throughput ratio; 0 when a side did not run.
    double Ratio(const std::string& prefix) const {
        const auto ours = times_.find(prefix + "/pictavo");
        const auto theirs = times_.find(prefix + "/libtiff");
        if (ours == times_.end() || theirs == times_.end()) return 0;
        return theirs->second / ours->second;
    }
    std::map<std::string, double> times_;  // real time per round, by benchmark name
};

}  // namespace

int main(int argc, char** argv) {
    for (auto& in : Inputs()) {
        Input* p = &in;
        const auto add = [p](const std::string& name, void (*fn)(benchmark::State&, Input*)) {
            benchmark::RegisterBenchmark(name.c_str(), fn, p)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2)
                ->Repetitions(7)
                ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
                ->ReportAggregatesOnly(true);
        };
        // Ours and libtiff's one right after the other, so that both see the same machine.
        add("decode/" + in.name + "/pictavo", DecodeOurs);
        add("decode/" + in.name + "/libtiff", DecodeLibtiff);
        add("encode/" + in.name + "/pictavo", EncodeOurs);
        add("encode/" + in.name + "/libtiff", EncodeLibtiff);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
