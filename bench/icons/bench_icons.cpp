// Converting a 4000 x 3000 JPEG into a 256-pixel 8-bit icon (load, scale, map, write) in
// the process and as a whole pictavo-convert run, and the ICO write alone at each format;
// the ICNS file of the JPEG against ImageMagick scaling it and png2icns packing the sides.

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"
#include "core/conversion.h"
#include "core/icns_conversion.h"
#include "core/image_loading.h"
#include "icons/dib.h"
#include "icons/icns_file.h"
#include "icons/ico_file.h"
#include "icons/icon.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

fs::path WorkDir() { return bench::WorkDir("icons"); }

const std::string& LargeJpeg() {
    // The JPEG is written on the first call and its path reused. The benchmarks here ask for it
    // before their loops, so making it is not timed.
    static const std::string path = [] {
        const std::string file = (WorkDir() / "large.jpg").string();
        bench::WriteLargeJpeg(file);
        return file;
    }();
    return path;
}

void BM_ConvertLargeJpegTo256Icon(benchmark::State& state) {
    const QString input = QString::fromStdString(LargeJpeg());
    const QString output = QString::fromStdString((WorkDir() / "large.ico").string());
    TIconOptions options;
    options.Sides = {256};
    options.Format = cf256Colors;
    options.Transparency = tcAuto;
    for (auto _ : state) {
        // A new bitmap in each iteration means that the JPEG is decoded again every time, which
        // makes loading part of the measured work.
        TBitmap image;
        if (!LoadImageInto(input, image).Loaded()) {
            state.SkipWithError("the JPEG did not load");
            return;
        }
        ApplyTransparencyChoice(image, tcAuto, clNone);
        const std::int32_t written = ConvertToIconFile(image, {}, output, options);
        // The exact size of a file with one uncompressed 256-colour entry: 6 bytes of file header,
        // 16 of directory, 40 of bitmap header, 1024 of colour table, 65,536 of pixels and 8192 of
        // one-bit mask make 74814. Another side, format or number of entries changes it.
        if (written != 74814) {
            state.SkipWithError("the icon was not written");
            return;
        }
    }
}
BENCHMARK(BM_ConvertLargeJpegTo256Icon)->Unit(benchmark::kMillisecond);

void BM_WriteIco256(benchmark::State& state) {
    const auto format = std::uint8_t(state.range(0));
    TBitmap bitmap;
    bitmap.SetSize(256, 256);
    // Red is x and green is y, so all 65,536 pixels differ in colour and no table of 16 or 256
    // entries can hold them exactly.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) bitmap.SetPixel(x, y, RGB(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)));
    bitmap.SetTransparent(true);
    // The icon is built once, before the loop, so an iteration covers only what SaveIconToFile
    // does, the disk write included.
    const TIcon icon = BitmapToIcon(bitmap);
    const std::string output = (WorkDir() / "write.ico").string();
    for (auto _ : state) {
        if (SaveIconToFile(output, icon, format) <= 0) {
            state.SkipWithError("the icon was not written");
            return;
        }
    }
}
BENCHMARK(BM_WriteIco256)->Arg(cf16Colors)->Arg(cf256Colors)->Arg(cf24Bit)->Unit(benchmark::kMicrosecond);

// The ICNS encoding alone: seven straight pictures of 16 to 1024 pixels, PNG and ARGB.
void BM_EncodeIcns(benchmark::State& state) {
    std::vector<TRgbaImage> pictures;
    for (const int side : kIcnsSides) {
        // The reference is good only until the next emplace_back, which may move the pictures, so
        // each one is filled before the next is added.
        TRgbaImage& picture = pictures.emplace_back(TRgbaImage{side, side, {}});
        // Pixels are appended row by row as red, green, blue and alpha. The left eighth is fully
        // transparent (columns 0 and 1 at side 16) and the rest opaque, so the alpha is not
        // constant.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                picture.Pixels.insert(picture.Pixels.end(), {std::uint8_t(x * 255 / side), std::uint8_t(y * 255 / side),
                                                             std::uint8_t((x ^ y) & 0xF0), std::uint8_t(x < side / 8 ? 0 : 255)});
    }
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = EncodeIcnsFile(pictures);
        if (file.empty()) {
            state.SkipWithError("no ICNS file");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
}
BENCHMARK(BM_EncodeIcns)->Unit(benchmark::kMillisecond);

#ifdef PICTAVO_CONVERT
// The whole program, start to exit, as a user or a script runs it.
void BM_PictavoConvertProcess(benchmark::State& state) {
    const std::string output = (WorkDir() / "process.ico").string();
    // Building the arguments also creates the JPEG if no earlier benchmark has, which keeps that
    // out of the timed loop.
    const std::vector<std::string> args = {PICTAVO_CONVERT, LargeJpeg(), output, "--size", "256", "--colors", "256"};
    for (auto _ : state) {
        const bench::TProcessRun run = bench::RunProcess(args);
        // A program that could not be started and one that ran and failed are told apart, so the
        // message points at the right cause.
        if (!run.Started) {
            state.SkipWithError("cannot start pictavo-convert");
            return;
        }
        if (!run.Succeeded()) {
            state.SkipWithError("pictavo-convert failed");
            return;
        }
    }
}
// Real time, because the CPU time of the child process does not count as the benchmark's.
BENCHMARK(BM_PictavoConvertProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The JPEG's macOS icon, whole processes: pictavo-convert (seven sides, ten types) against
// ImageMagick scaling it to the six sides png2icns takes (Lanczos, padded) and png2icns
// packing them.
void BM_IcnsOfLargeJpegAgainstImageMagick(benchmark::State& state) {
    const bench::TProcessFiles quiet{"/dev/null", true};
    // The shell looks both programs up without running them; && makes the check fail if either is
    // absent.
    if (!bench::RunProcess({"sh", "-c", "command -v convert && command -v png2icns"}, quiet).Succeeded()) {
        state.SkipWithError("ImageMagick's convert or libicns's png2icns is not installed");
        return;
    }
    const fs::path theirs = WorkDir() / "imagemagick";
    fs::create_directories(theirs);
    // The two paths reach the script as $0 and $1 instead of being pasted into its text, so
    // special characters in them need no escaping. set -e makes a failed convert end the script
    // with an error before png2icns can pack pictures left from an earlier run. mpr:s keeps the
    // decoded JPEG in memory, so it is read once and every side is scaled from the full picture.
    std::string script = "set -e; convert \"$0\" -filter Lanczos -background none -gravity center -write mpr:s +delete";
    // -resize keeps the proportions and -extent pads to a square: 4000 x 3000 becomes 1024 x 768
    // and then 1024 x 1024 with transparent bands. Side 16 is missing here because convert needs a
    // final output file, and the line after the loop uses 16.png for that.
    for (const char* side : {"1024", "512", "256", "128", "32"})
        script += std::string(" \\( mpr:s -resize ") + side + "x" + side + " -extent " + side + "x" + side +
                  " -write png32:\"$1/" + side + ".png\" +delete \\)";
    script += " \\( mpr:s -resize 16x16 -extent 16x16 \\) png32:\"$1/16.png\"; cd \"$1\";"
              " png2icns out.icns 16.png 32.png 128.png 256.png 512.png 1024.png";
    const std::vector<std::string> imagemagick = {"sh", "-c", script, LargeJpeg(), theirs.string()};
    const std::vector<std::string> pictavo = {PICTAVO_CONVERT, LargeJpeg(), (WorkDir() / "large.icns").string()};
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0, theirsSeconds = 0;
    for (auto _ : state) {
        // Three readings of one clock split the iteration, the peer first. Success is checked
        // after the last reading, so the checks add nothing to either time.
        const Clock::time_point start = Clock::now();
        const bool theirsOk = bench::RunProcess(imagemagick, quiet).Succeeded();
        const Clock::time_point middle = Clock::now();
        const bool oursOk = bench::RunProcess(pictavo, quiet).Succeeded();
        const Clock::time_point end = Clock::now();
        if (!theirsOk || !oursOk) {
            state.SkipWithError(!oursOk ? "pictavo-convert failed" : "ImageMagick or png2icns failed");
            return;
        }
        theirsSeconds += std::chrono::duration<double>(middle - start).count();
        oursSeconds += std::chrono::duration<double>(end - middle).count();
        // With manual time this is all the benchmark reports as its duration, so it holds
        // pictavo-convert alone; the peer's time shows only in the counters.
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    const double runs = double(state.iterations());
    state.counters["pictavo_s"] = oursSeconds / runs;
    state.counters["imagemagick_s"] = theirsSeconds / runs;
    // The ratio of the summed times, not a mean of ratios for each run; below 1 means that
    // pictavo-convert was faster.
    state.counters["ratio"] = oursSeconds / theirsSeconds;
    state.SetLabel("ratio = pictavo-convert / (ImageMagick + png2icns)");
}
BENCHMARK(BM_IcnsOfLargeJpegAgainstImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace
}  // namespace pictavo

BENCHMARK_MAIN();
