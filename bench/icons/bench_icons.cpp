// Converting a 4000 x 3000 JPEG into a 256-pixel 8-bit icon (load, scale, map, write) in
// the process and as a whole pictavo-convert run, and the ICO write alone at each format.

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"
#include "core/conversion.h"
#include "core/image_loading.h"
#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"

#include <benchmark/benchmark.h>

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
        TBitmap image;
        if (!LoadImageInto(input, image).Loaded()) {
            state.SkipWithError("the JPEG did not load");
            return;
        }
        ApplyTransparencyChoice(image, tcAuto, clNone);
        const std::int32_t written = ConvertToIconFile(image, {}, output, options);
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
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) bitmap.SetPixel(x, y, RGB(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)));
    bitmap.SetTransparent(true);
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

#ifdef PICTAVO_CONVERT
// The whole program, start to exit, as a user or a script runs it.
void BM_PictavoConvertProcess(benchmark::State& state) {
    const std::string output = (WorkDir() / "process.ico").string();
    const std::vector<std::string> args = {PICTAVO_CONVERT, LargeJpeg(), output, "--size", "256", "--colors", "256"};
    for (auto _ : state) {
        const bench::TProcessRun run = bench::RunProcess(args);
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
BENCHMARK(BM_PictavoConvertProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

}  // namespace
}  // namespace pictavo

BENCHMARK_MAIN();
