// A 4000 x 3000 JPEG to a seven-size icon: the resampling alone in the process, and the whole
// pictavo-convert run (32 bits, Lanczos) beside ImageMagick's convert making the same sizes.
// Also the one-size conversion pictavo-convert has always made, which must not get slower;
// PICTAVO_BASELINE_CONVERT may name an older pictavo-convert to time beside it. At the end the
// times of the processes are set side by side, with their peak memory.

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"
#include "core/conversion.h"
#include "core/image_loading.h"
#include "raster/resample.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>


namespace pictavo {
namespace {

const std::vector<int> kSides = {256, 128, 64, 48, 32, 24, 16};
const std::vector<TSize> kSquares = {{256, 256}, {128, 128}, {64, 64}, {48, 48}, {32, 32}, {24, 24}, {16, 16}};

const std::string& LargeJpeg() {
    static const std::string path = [] {
        const std::string file = (bench::WorkDir("resample") / "photo.jpg").string();
        bench::WriteLargeJpeg(file);
        return file;
    }();
    return path;
}

const TBitmap& LargeBitmap() {
    static const TBitmap bitmap = [] {
        TBitmap image;
        if (!LoadImageInto(QString::fromStdString(LargeJpeg()), image).Loaded()) std::abort();
        return image;
    }();
    return bitmap;
}

void BM_LoadLargeJpeg(benchmark::State& state) {
    const QString input = QString::fromStdString(LargeJpeg());
    for (auto _ : state) {
        TBitmap image;
        if (!LoadImageInto(input, image).Loaded()) {
            state.SkipWithError("the JPEG did not load");
            return;
        }
    }
}
BENCHMARK(BM_LoadLargeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleSevenSquares(benchmark::State& state) {
    const auto scaling = TScaling(state.range(0));
    const TBitmap& image = LargeBitmap();
    for (auto _ : state) {
        std::vector<TRgbaImage> squares = ResampleBitmapSizes(image, clNone, kSquares, scaling);
        benchmark::DoNotOptimize(squares.data());
    }
}
BENCHMARK(BM_ResampleSevenSquares)->Arg(scNearest)->Arg(scBox)->Arg(scLanczos)->Unit(benchmark::kMillisecond)->UseRealTime();

// What pictavo-convert does for the seven-size icon, in the process: load, scale, write.
void BM_ConvertSevenSizesLanczos(benchmark::State& state) {
    const QString input = QString::fromStdString(LargeJpeg());
    const QString output = QString::fromStdString((bench::WorkDir("resample") / "seven_in_process.ico").string());
    TIconOptions options;
    options.Sides = kSides;
    options.Format = cf32Bit;
    options.Scaling = scLanczos;
    options.Transparency = tcAuto;
    for (auto _ : state) {
        TBitmap image;
        TPictureExtras extras;
        if (!LoadImageInto(input, image, &extras).Loaded()) {
            state.SkipWithError("the JPEG did not load");
            return;
        }
        ApplyTransparencyChoice(image, tcAuto, clNone);
        if (ConvertToIconFile(image, extras, output, options) <= 0) {
            state.SkipWithError("the icon was not written");
            return;
        }
    }
}
BENCHMARK(BM_ConvertSevenSizesLanczos)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- whole processes -----------------------------------------------------------------

struct TProcessResult {
    double Seconds = 0;   // mean wall time of one run
    double PeakMiB = 0;   // largest resident size of one run
};
std::map<std::string, TProcessResult>& Results() {
    static std::map<std::string, TProcessResult> results;
    return results;
}

// A process's peak resident size counts that of the process it was started from (the kernel
// carries it over the exec), and this benchmark holds a large picture. So each process is
// started by a fresh copy of this program, small, which runs it and writes its peak size in
// KiB to a file: `bench_resample --measure-child FILE PROGRAM ARGS...`.
constexpr const char* kMeasureChild = "--measure-child";

int MeasureChild(const char* resultFile, char** argv) {
    std::vector<std::string> args;
    for (char** arg = argv; *arg != nullptr; ++arg) args.emplace_back(*arg);
    const bench::TProcessRun run = bench::RunProcess(args);
    std::ofstream(resultFile) << run.PeakMiB * 1024.0 << "\n";
    return run.ExitCode;
}

// Runs args (the program looked up on PATH unless it holds a slash) until the benchmark has
// enough, and notes its mean time and peak memory under name.
void TimeProcess(benchmark::State& state, const std::string& name, const std::vector<std::string>& args) {
    const std::string peakFile = (bench::WorkDir("resample") / "peak.txt").string();
    std::vector<std::string> measured = {"/proc/self/exe", kMeasureChild, peakFile};
    measured.insert(measured.end(), args.begin(), args.end());
    double total = 0, peak = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const bench::TProcessRun run = bench::RunProcess(measured);
        if (!run.Started) {
            state.SkipWithError("cannot start a copy of the benchmark");
            return;
        }
        total += run.WallSeconds;
        ++runs;
        if (!run.Succeeded()) {
            state.SkipWithError((args[0] + " failed").c_str());
            return;
        }
        double kib = 0;
        std::ifstream(peakFile) >> kib;
        peak = std::max(peak, kib / 1024.0);
    }
    state.counters["peak_MiB"] = peak;
    Results()[name] = TProcessResult{total / double(runs), peak};
}

// True when path is an icon file with `entries` images.
bool IsIconWith(const std::string& path, int entries) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[6] = {};
    if (!in.read(reinterpret_cast<char*>(header), 6)) return false;
    return header[0] == 0 && header[1] == 0 && header[2] == 1 && header[3] == 0 && header[4] == entries && header[5] == 0;
}

std::string OutputFile(const std::string& name) { return (bench::WorkDir("resample") / (name + ".ico")).string(); }

#ifdef PICTAVO_CONVERT
void BM_PictavoSevenSizesLanczos(benchmark::State& state) {
    const std::string output = OutputFile("pictavo_seven");
    TimeProcess(state, "pictavo-convert, 7 sizes, 32-bit, lanczos",
                {PICTAVO_CONVERT, LargeJpeg(), output, "--colors", "32", "--size", "all", "--scale", "lanczos"});
    if (!IsIconWith(output, 7)) state.SkipWithError("pictavo-convert wrote no seven-size icon");
}
BENCHMARK(BM_PictavoSevenSizesLanczos)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

void BM_ImageMagickSevenSizes(benchmark::State& state) {
    const std::string output = OutputFile("magick_seven");
    TimeProcess(state, "ImageMagick convert, 7 sizes",
                {"convert", LargeJpeg(), "-define", "icon:auto-resize=256,128,64,48,32,24,16", output});
    if (!IsIconWith(output, 7)) state.SkipWithError("ImageMagick's convert wrote no seven-size icon");
}
BENCHMARK(BM_ImageMagickSevenSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The one-size icon at each colour format of the window (16 colours, 256 colours, 24 bits),
// with the window's fixed tables (`extra`: what this build needs to be told for them).
void OneSize(benchmark::State& state, const std::string& who, const std::string& program,
             const std::vector<std::string>& extra = {}) {
    const std::string colors = std::to_string(state.range(0));
    const std::string output = OutputFile(who + "_one_" + colors);
    std::vector<std::string> args = {program, LargeJpeg(), output, "--size", "256", "--colors", colors};
    args.insert(args.end(), extra.begin(), extra.end());
    TimeProcess(state, who + ", 256 px, " + colors + " colors", args);
    if (!IsIconWith(output, 1)) state.SkipWithError("no one-size icon was written");
}

#ifdef PICTAVO_CONVERT
void BM_PictavoOneSize(benchmark::State& state) {
    OneSize(state, "pictavo-convert", PICTAVO_CONVERT, {"--palette", "fixed"});
}
BENCHMARK(BM_PictavoOneSize)->Arg(16)->Arg(256)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
#endif

void BM_BaselineOneSize(benchmark::State& state) {
    const char* baseline = std::getenv("PICTAVO_BASELINE_CONVERT");
    if (baseline == nullptr || *baseline == '\0') {
        state.SkipWithError("PICTAVO_BASELINE_CONVERT names no older pictavo-convert");
        return;
    }
    OneSize(state, "baseline", baseline);
}
BENCHMARK(BM_BaselineOneSize)->Arg(16)->Arg(256)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void PrintComparison() {
    const auto& results = Results();
    std::printf("\nWhole processes (mean wall time, peak resident memory):\n");
    for (const auto& [name, result] : results)
        std::printf("  %-45s %8.1f ms  %6.1f MiB\n", name.c_str(), result.Seconds * 1000.0, result.PeakMiB);
    const auto ours = results.find("pictavo-convert, 7 sizes, 32-bit, lanczos");
    const auto peer = results.find("ImageMagick convert, 7 sizes");
    if (ours != results.end() && peer != results.end())
        std::printf("  seven sizes: pictavo-convert takes %.3f of ImageMagick's time\n",
                    ours->second.Seconds / peer->second.Seconds);
    for (const char* colors : {"16", "256", "24"}) {
        const auto now = results.find(std::string("pictavo-convert, 256 px, ") + colors + " colors");
        const auto before = results.find(std::string("baseline, 256 px, ") + colors + " colors");
        if (now != results.end() && before != results.end())
            std::printf("  one size, %s colors: %.3f of the baseline's time\n", colors,
                        now->second.Seconds / before->second.Seconds);
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == pictavo::kMeasureChild) return pictavo::MeasureChild(argv[2], argv + 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    pictavo::PrintComparison();
    benchmark::Shutdown();
    return 0;
}
