// Drawings into seven-size icons (16 to 256): a whole pictavo-convert run against
// ImageMagick's convert making the same icon, and against one rsvg-convert run of the
// largest side (what parsing the drawing once and rendering it once costs). Each iteration
// runs all three, one after the other, so that they see the same machine; the counters are
// medians and their ratios.
//
// The drawings: a generated one of thousands of abutting tiles (always there), the largest
// few of the icon themes' scalable drawings with a small one beside them, large drawings
// found installed under /usr/share and /usr/lib, and the files named in
// PICTAVO_BENCH_DRAWINGS (separated by colons).

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path WorkDir() { return pictavo::bench::WorkDir("drawings"); }

// 4096 tiles in a rotated grid, each a path of its own that shares its edges with its
// neighbours, in varied colours: a detailed logo's kind of drawing.
std::string GeneratedDrawing() {
    const fs::path file = WorkDir() / "tiles.svg";
    std::ostringstream svg;
    svg << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000">)svg"
        << R"svg(<g transform="rotate(17 500 500)">)svg";
    constexpr int kTiles = 64;
    const double step = 1400.0 / kTiles;
    for (int row = 0; row < kTiles; ++row)
        for (int column = 0; column < kTiles; ++column) {
            const double x = -200 + column * step, y = -200 + row * step;
            const int r = (column * 4) & 255, g = (row * 4) & 255, b = ((row + column) * 2) & 255;
            svg << "<path fill=\"rgb(" << r << ',' << g << ',' << b << ")\" d=\"M" << x << ' ' << y << 'h' << step
                << 'v' << step << 'h' << -step << "z\"/>";
        }
    svg << "</g></svg>";
    std::ofstream(file) << svg.str();
    return file.string();
}

std::uintmax_t SizeOf(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Plain .svg files under root (not following links), with their sizes.
std::vector<std::pair<std::uintmax_t, std::string>> SvgFilesUnder(const fs::path& root) {
    std::vector<std::pair<std::uintmax_t, std::string>> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".svg")
            files.emplace_back(SizeOf(it->path()), it->path());
    }
    std::sort(files.rbegin(), files.rend());
    return files;
}

std::vector<std::string> Drawings() {
    std::vector<std::string> drawings{GeneratedDrawing()};
    std::vector<std::pair<std::uintmax_t, std::string>> themes;
    std::error_code ec;
    for (const fs::directory_entry& theme : fs::directory_iterator("/usr/share/icons", ec)) {
        const auto found = SvgFilesUnder(theme.path() / "scalable");
        themes.insert(themes.end(), found.begin(), found.end());
    }
    std::sort(themes.rbegin(), themes.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, themes.size()); ++i) drawings.push_back(themes[i].second);
    if (!themes.empty()) drawings.push_back(themes[themes.size() / 2].second);  // a typical one
    int large = 0;
    for (const char* root : {"/usr/share", "/usr/lib"}) {
        for (const auto& [size, path] : SvgFilesUnder(root)) {
            if (size < 200 * 1024 || large == 3) break;
            if (std::find(drawings.begin(), drawings.end(), path) == drawings.end()) {
                drawings.push_back(path);
                ++large;
            }
        }
    }
    if (const char* named = std::getenv("PICTAVO_BENCH_DRAWINGS")) {
        std::stringstream list(named);
        for (std::string path; std::getline(list, path, ':');)
            if (!path.empty()) drawings.push_back(path);
    }
    return drawings;
}

bool Found(const std::string& program) {
    return pictavo::bench::RunProcess({"sh", "-c", "command -v " + program + " >/dev/null"}).Succeeded();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_DrawingToSevenSizeIcon(benchmark::State& state, const std::string& drawing) {
    const std::string imagemagick = Found("magick") ? "magick" : "convert";
    if (!Found(imagemagick) || !Found("rsvg-convert")) {
        state.SkipWithError("ImageMagick's convert or rsvg-convert is not installed");
        return;
    }
    const std::string ours = (WorkDir() / "ours.ico").string(), theirs = (WorkDir() / "imagemagick.ico").string();
    const std::string largest = (WorkDir() / "rsvg.png").string();
    const pictavo::bench::TProcessFiles quiet{"/dev/null", true};
    std::vector<double> oursSeconds, theirsSeconds, rsvgSeconds;
    for (auto _ : state) {
        const auto us = pictavo::bench::RunProcess({PICTAVO_CONVERT, drawing, ours}, quiet);
        const auto them = pictavo::bench::RunProcess({imagemagick, "-background", "none", drawing, "-define",
                                                      "icon:auto-resize=256,128,64,48,32,24,16", theirs},
                                                     quiet);
        const auto rsvg =
            pictavo::bench::RunProcess({"rsvg-convert", "-w", "256", "-h", "256", drawing, "-o", largest}, quiet);
        if (!us.Succeeded() || !them.Succeeded() || !rsvg.Succeeded()) {
            state.SkipWithError(!us.Succeeded() ? "pictavo-convert failed" : "a peer failed");
            return;
        }
        oursSeconds.push_back(us.WallSeconds);
        theirsSeconds.push_back(them.WallSeconds);
        rsvgSeconds.push_back(rsvg.WallSeconds);
        state.SetIterationTime(us.WallSeconds);
    }
    const double us = Median(oursSeconds), them = Median(theirsSeconds), rsvg = Median(rsvgSeconds);
    state.counters["pictavo_s"] = us;
    state.counters["imagemagick_s"] = them;
    state.counters["rsvg_s"] = rsvg;
    state.counters["vs_imagemagick"] = us / them;
    state.counters["vs_rsvg"] = us / rsvg;
    state.SetLabel(std::to_string(SizeOf(drawing) / 1024) + " KiB; targets vs_imagemagick <= 1, vs_rsvg <= 1.5");
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::string& drawing : Drawings()) {
        benchmark::RegisterBenchmark(("BM_DrawingToSevenSizeIcon/" + fs::path(drawing).filename().string()).c_str(),
                                     BM_DrawingToSevenSizeIcon, drawing)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
