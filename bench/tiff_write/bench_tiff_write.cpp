// Saving a 4096 x 4096 24-bit bitmap as TIFF: TTiffImage against libtiff, both writing a
// file with the same strips (RowsPerStrip 2) from the same bitmap, uncompressed, LZW and
// LZW with horizontal differencing (lzw2, Predictor 2).
// The libtiff side takes the rows out of the bitmap and into red-green-blue order with the
// same conversion as our writer, then hands each strip to TIFFWriteEncodedStrip. Files go
// to /dev/shm when it exists (set PICTAVO_BENCH_DIR for another folder), so that the disk's
// write-back does not drown the writers' own costs. Ratios are printed at the
// end: time ours / libtiff (target at most 1) and LZW file sizes ours / libtiff (target at
// most 1.02).

#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tiff/rgb_order.h"
#include "tiff/tiff_image.h"

namespace {

using pictavo::TTiffImage;

constexpr int kSide = 4096;

// A picture with smooth areas, edges and some grain: neither trivial nor noise for LZW.
const TTiffImage& Picture() {
    static const TTiffImage picture = [] {
        TTiffImage image;
        image.SetPixelFormat(pictavo::pf24bit);
        image.SetSize(kSide, kSide);
        std::uint32_t seed = 12345;
        for (int y = 0; y < kSide; ++y) {
            std::uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 29) - 4;
                const double fx = x / double(kSide), fy = y / double(kSide);
                const bool disc = (fx - 0.5) * (fx - 0.5) + (fy - 0.4) * (fy - 0.4) < 0.06;
                const int r = int(200 * fx + 30 * std::sin(fy * 20)) + grain;
                const int g = disc ? 220 : int(120 + 100 * fy) + grain / 2;
                const int b = ((x / 64 + y / 64) % 2 ? 180 : 60) + grain;
                row[3 * x] = std::uint8_t(std::clamp(b, 0, 255));
                row[3 * x + 1] = std::uint8_t(std::clamp(g, 0, 255));
                row[3 * x + 2] = std::uint8_t(std::clamp(r, 0, 255));
            }
        }
        return image;
    }();
    return picture;
}

std::string Folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("PICTAVO_BENCH_DIR");
        std::error_code ignored;
        const bool shm = std::filesystem::is_directory("/dev/shm", ignored);
        std::string pattern = std::string(base != nullptr ? base : shm ? "/dev/shm" : "/tmp") +
                              "/pictavo-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
        return pattern;
    }();
    return folder;
}

std::uint64_t FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

std::map<std::string, std::uint64_t>& Sizes() {
    static std::map<std::string, std::uint64_t> sizes;
    return sizes;
}

enum class Coding { None, Lzw, Lzw2 };
const char* NameOf(Coding coding) {
    switch (coding) {
        case Coding::None: return "none";
        case Coding::Lzw: return "lzw";
        case Coding::Lzw2: return "lzw2";
    }
    return "";
}

void Ours(benchmark::State& state, Coding coding) {
    TTiffImage image;
    image.Assign(Picture());
    image.SetPrediction(coding == Coding::Lzw2);
    const bool compressing = coding != Coding::None;
    const std::string path = Folder() + "/ours-" + NameOf(coding) + ".tif";
    for (auto _ : state) image.SaveToTifFile(path, compressing);
    Sizes()[std::string("ours/") + NameOf(coding)] = FileSize(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 3);
    state.counters["file_bytes"] = double(FileSize(path));
}

void Libtiff(benchmark::State& state, Coding coding) {
    const TTiffImage& image = Picture();
    const bool compressing = coding != Coding::None;
    const std::string path = Folder() + "/libtiff-" + NameOf(coding) + ".tif";
    const std::uint32_t rowsPerStrip = 32768 / (kSide * 3);  // the strips ours plans
    const std::size_t rowBytes = std::size_t(kSide) * 3;
    std::vector<std::uint8_t> strip(rowBytes * rowsPerStrip);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        if (tif == nullptr) {
            state.SkipWithError("libtiff cannot create the file");
            return;
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(kSide));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(kSide));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compressing ? COMPRESSION_LZW : COMPRESSION_NONE);
        if (coding == Coding::Lzw2) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        const std::uint32_t strips = (kSide + rowsPerStrip - 1) / rowsPerStrip;
        for (std::uint32_t s = 0; s < strips; ++s) {
            const std::uint32_t first = s * rowsPerStrip;
            const std::uint32_t rows = std::min<std::uint32_t>(rowsPerStrip, kSide - first);
            for (std::uint32_t r = 0; r < rows; ++r) {
                // The writer's own conversion of a row, so that both sides pay the same for it.
                pictavo::CopySwappingRedBlue(image.ScanLine(int(first + r)), strip.data() + r * rowBytes,
                                             kSide, false);
            }
            if (TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(rows * rowBytes)) < 0) {
                state.SkipWithError("libtiff cannot write a strip");
                break;
            }
        }
        TIFFClose(tif);
    }
    Sizes()[std::string("libtiff/") + NameOf(coding)] = FileSize(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 3);
    state.counters["file_bytes"] = double(FileSize(path));
}

// Keeps the real time of every benchmark so that the ratios can be printed after them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "min") times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n");
        for (const char* mode : {"none", "lzw", "lzw2"}) {
            const auto ours = times_.find(std::string("ours/") + mode);
            const auto peer = times_.find(std::string("libtiff/") + mode);
            if (ours == times_.end() || peer == times_.end() || peer->second <= 0) continue;
            std::printf("time ratio ours/libtiff (fastest runs), %-4s: %.3f (target <= 1)\n", mode,
                        ours->second / peer->second);
        }
        const auto& sizes = Sizes();
        for (const char* mode : {"lzw", "lzw2"}) {
            const std::string ours = std::string("ours/") + mode, peer = std::string("libtiff/") + mode;
            if (sizes.count(ours) && sizes.count(peer) && sizes.at(peer) > 0)
                std::printf("%-4s file size ratio ours/libtiff: %.4f (%llu / %llu bytes, target <= 1.02)\n", mode,
                            double(sizes.at(ours)) / double(sizes.at(peer)),
                            static_cast<unsigned long long>(sizes.at(ours)),
                            static_cast<unsigned long long>(sizes.at(peer)));
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    Picture();  // built once, outside every measurement
    std::printf("files in %s\n", Folder().c_str());
    // The machine may be busy with other work: each side is repeated and its fastest run
    // compared, the run least disturbed by others.
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto add = [&](const char* name, void (*fn)(benchmark::State&, Coding), Coding coding, int repeats) {
        benchmark::RegisterBenchmark(name, fn, coding)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(repeats)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", fastest);
    };
    add("ours/none", Ours, Coding::None, 15);
    add("libtiff/none", Libtiff, Coding::None, 15);
    add("ours/lzw", Ours, Coding::Lzw, 5);
    add("libtiff/lzw", Libtiff, Coding::Lzw, 5);
    add("ours/lzw2", Ours, Coding::Lzw2, 5);
    add("libtiff/lzw2", Libtiff, Coding::Lzw2, 5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    benchmark::Shutdown();
    return 0;
}
