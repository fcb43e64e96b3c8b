// Converting a 4000 x 3000 JPEG into a 256-pixel 8-bit icon (load, scale, map, write) in
// the process and as a whole pictavo-convert run, and the ICO write alone at each format.

#include "app/core/conversion.h"
#include "app/core/image_loading.h"
#include "icons/icons_to_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// A folder of this run's files, removed when the program ends.
struct TWorkDir {
    fs::path path = fs::temp_directory_path() / ("pictavo_bench_icons_" + std::to_string(::getpid()));
    TWorkDir() { fs::create_directories(path); }
    ~TWorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path WorkDir() {
    static const TWorkDir dir;
    return dir.path;
}

// A photo-like 4000 x 3000 picture: smooth gradients with some detail, quality 90.
const std::string& LargeJpeg() {
    static const std::string path = [] {
        const int width = 4000, height = 3000;
        std::string file = (WorkDir() / "large.jpg").string();
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) throw std::runtime_error("cannot create " + file);
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr jerr{};
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, out);
        cinfo.image_width = width;
        cinfo.image_height = height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<JSAMPLE> row(std::size_t(width) * 3);
        while (cinfo.next_scanline < cinfo.image_height) {
            const int y = int(cinfo.next_scanline);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = JSAMPLE((x * 255) / width);
                row[3 * x + 1] = JSAMPLE((y * 255) / height);
                row[3 * x + 2] = JSAMPLE(((x / 40 + y / 40) % 2) ? 200 : 60);
            }
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);
        return file;
    }();
    return path;
}

constexpr int kSize256 = 7;     // "256 x 256 pixel"
constexpr int kColors256 = 1;   // "256 colors"

void BM_ConvertLargeJpegTo256Icon(benchmark::State& state) {
    const QString input = QString::fromStdString(LargeJpeg());
    const QString output = QString::fromStdString((WorkDir() / "large.ico").string());
    for (auto _ : state) {
        TBitmap image;
        if (!LoadImageInto(input, image).Loaded()) {
            state.SkipWithError("the JPEG did not load");
            return;
        }
        ApplyTransparencyChoice(image, tcAuto, clNone);
        const std::int32_t written = ConvertToIconFile(image, output, kSize256, kColors256, tcAuto);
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
    std::vector<std::string> args = {PICTAVO_CONVERT, LargeJpeg(), output, "--size", "256", "--colors", "256"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start pictavo-convert");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
