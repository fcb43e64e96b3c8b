// Pictavo's LZW codec against libtiff's on the same bytes: decoding throughput for three
// pictures in one strip, in strips of one row and in strips of about 8 KB; encoding
// throughput and code-stream size for the one-strip form. Prints the ratios ours / libtiff
// at the end.

#include "bench/tiff_lzw/bench_pictures.h"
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
namespace pictures_ = pictavo::bench_pictures;
using Bytes = std::vector<std::uint8_t>;

struct Input {
    std::string name;
    peer::StripLayout layout;
    Bytes data;
    Bytes ourStream;                  // one strip only
    std::vector<Bytes> libtiffStreams;  // a stream a strip
    peer::MemoryFile libtiffFile;     // libtiff's TIFF of the data in those strips
    bool OneStrip() const { return layout.Strips() == 1; }
};

// One picture in one strip (encoded and decoded), in strips of one row and in strips of
// about 8 KB as libtiff's writer makes them by default (decoded strip by strip).
std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = [] {
        struct Picture {
            std::string name;
            peer::StripLayout layout;
            Bytes data;
        };
        std::vector<Picture> pictures;
        pictures.push_back({"photo-rgb-differenced", {1024, 768, 3}, pictures_::Differenced(pictures_::PhotoRgb(1024, 768), 1024, 3)});
        pictures.push_back({"grey-scan", {2048, 1536, 1}, pictures_::GreyScan(2048, 1536)});
        pictures.push_back({"random", {2048, 1024, 1}, pictures_::RandomData(2048 * 1024)});
        std::vector<Input> v;
        for (auto& picture : pictures) {
            const std::size_t rowBytes = std::size_t{picture.layout.width} * picture.layout.samplesPerPixel;
            const std::pair<const char*, std::uint32_t> strips[] = {
                {"", 0}, {"/rows-1", 1}, {"/rows-8k", pictures_::DefaultStripRows(rowBytes)}};
            for (const auto& [suffix, rows] : strips) {
                Input in;
                in.name = picture.name + suffix;
                in.layout = picture.layout;
                in.layout.rowsPerStrip = rows;
                in.data = picture.data;
                v.push_back(std::move(in));
            }
        }
        for (auto& in : v) {
            TLZW lzw;
            peer::WriteEncoded(in.libtiffFile, in.layout, in.data.data());
            for (std::uint32_t s = 0; s < in.layout.Strips(); ++s) in.libtiffStreams.push_back(peer::ReadRaw(in.libtiffFile, s));
            // Both decoders must give back the data, from libtiff's streams.
            Bytes check(in.data.size());
            for (std::uint32_t s = 0; s < in.layout.Strips(); ++s) {
                const Bytes& stream = in.libtiffStreams[s];
                if (lzw.DecodeLZW(stream.data(), stream.size(), check.data() + in.layout.StripOffset(s), in.layout.StripBytes(s)) !=
                    in.layout.StripBytes(s))
                    throw std::runtime_error(in.name + ": decoding libtiff's stream failed");
            }
            if (check != in.data) throw std::runtime_error(in.name + ": decoding libtiff's streams gave other bytes");
            if (!in.OneStrip()) continue;
            // One strip: also our stream, which libtiff must decode.
            in.ourStream.assign(TLZW::MaxEncodedSize(in.data.size()), 0);
            std::uint32_t count = static_cast<std::uint32_t>(in.data.size());
            lzw.EncodeLZW(in.data.data(), in.ourStream.data(), count);
            in.ourStream.resize(count);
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

// Both decoders read the same streams: libtiff's, as found in files from elsewhere; each
// strip into its place in one block, as the TIFF loader and TIFFReadEncodedStrip do.
void DecodeOurs(benchmark::State& state, Input* in) {
    TLZW lzw;
    Bytes out(in->data.size());
    const peer::StripLayout& l = in->layout;
    for (auto _ : state) {
        for (std::uint32_t s = 0; s < l.Strips(); ++s) {
            const Bytes& stream = in->libtiffStreams[s];
            const std::size_t n = lzw.DecodeLZW(stream.data(), stream.size(), out.data() + l.StripOffset(s), l.StripBytes(s));
            benchmark::DoNotOptimize(n);
        }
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
        std::printf("%-32s %14s %14s %14s\n", "input", "decode", "encode", "stream size");
        for (const auto& in : Inputs()) {
            const double dec = Ratio("decode/" + in.name);
            std::printf("%-32s %8.2fx %-4s", in.name.c_str(), dec, dec >= 1.5 ? "ok" : "LOW");
            if (in.OneStrip()) {
                const double enc = Ratio("encode/" + in.name);
                const std::size_t theirs = in.libtiffStreams[0].size();
                const double size = double(in.ourStream.size()) / double(theirs);
                std::printf(" %8.2fx %-4s %8.4f %-4s   (data %zu, ours %zu, libtiff %zu bytes)", enc, enc >= 1.0 ? "ok" : "LOW",
                            size, size <= 1.02 ? "ok" : "HIGH", in.data.size(), in.ourStream.size(), theirs);
            } else {
                std::printf("   (%u strips of %u rows)", in.layout.Strips(), in.layout.StripRows());
            }
            std::printf("\n");
        }
        std::printf("targets: decode >= 1.5x, encode >= 1.0x, stream size <= 1.02\n");
        const auto tiny = times_.find("decode/tiny-strip/pictavo");
        if (tiny != times_.end())
            std::printf("one call on a strip of 16 literals: %.0f ns (target: well under 1000 ns)\n", tiny->second);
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
        if (!in.OneStrip()) continue;
        add("encode/" + in.name + "/pictavo", EncodeOurs);
        add("encode/" + in.name + "/libtiff", EncodeLibtiff);
    }
    // What one strip costs beyond its bytes: Clear, 16 literals and EndOfInformation.
    benchmark::RegisterBenchmark("decode/tiny-strip/pictavo", [](benchmark::State& state) {
        TLZW lzw;
        Bytes data(16);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37);
        Bytes stream(TLZW::MaxEncodedSize(data.size()), 0);
        std::uint32_t count = static_cast<std::uint32_t>(data.size());
        lzw.EncodeLZW(data.data(), stream.data(), count);
        Bytes out(data.size());
        for (auto _ : state) {
            benchmark::DoNotOptimize(lzw.DecodeLZW(stream.data(), count, out.data(), out.size()));
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kNanosecond)->MinTime(0.2)->Repetitions(7)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
