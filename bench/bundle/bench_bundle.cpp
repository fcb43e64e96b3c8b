// pictavo-convert --bundle as whole processes, each iteration running both sides one after
// the other so that both see the same machine; the counters give both times and their ratio.
// - An SVG logo: the whole bundle against the logo's .ico of the Windows sizes alone
//   (target: ratio <= 3).
// - A 4000 x 3000 JPEG: the bundle's ICO and PNG files against ImageMagick's convert making
//   the same files in one process that decodes the picture once (target: ratio <= 0.1).

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pictavo::bench::RunProcess;
using pictavo::bench::TProcessRun;

fs::path WorkDir() { return pictavo::bench::WorkDir("bundle"); }

constexpr char kWindowsSides[] = "256,96,72,64,60,48,40,36,32,30,24,20,16";
constexpr int kThemeSides[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// A logo as designers draw them: gradients, a path, a stroke, text-free.
std::string Logo() {
    const fs::path path = WorkDir() / "logo.svg";
    if (!fs::exists(path))
        std::ofstream(path) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#3a7bd5"/>
<stop offset="1" stop-color="#00d2ff"/></linearGradient>
<radialGradient id="r"><stop offset="0" stop-color="#fff" stop-opacity=".8"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient></defs>
<rect x="32" y="32" width="448" height="448" rx="96" fill="url(#g)"/>
<path d="M140 360 L256 120 L372 360 Z" fill="none" stroke="#fff" stroke-width="36" stroke-linejoin="round"/>
<circle cx="256" cy="300" r="60" fill="url(#r)"/></svg>)svg";
    return path.string();
}

std::string LargeJpeg() {
    const fs::path path = WorkDir() / "large.jpg";
    if (!fs::exists(path)) pictavo::bench::WriteLargeJpeg(path.string());
    return path.string();
}

// ImageMagick's convert making the bundle's ICO and PNG files of input into folder, the
// picture decoded once and each file scaled from it.
std::vector<std::string> ImageMagickBundle(const std::string& input, const fs::path& folder) {
    std::vector<std::string> args{"convert", input, "-background", "none", "-write", "mpr:src", "+delete"};
    const auto square = [&args](int side, const fs::path& file, bool opaque, int inner) {
        const std::string s = std::to_string(side), in = std::to_string(inner);
        args.insert(args.end(), {"(", "mpr:src", "-resize", in + "x" + in, "-gravity", "center", "-extent", s + "x" + s});
        if (opaque) args.insert(args.end(), {"-background", "white", "-flatten"});
        args.insert(args.end(), {"-write", file.string(), "+delete", ")"});
    };
    for (int side : kThemeSides) {
        const std::string s = std::to_string(side);
        fs::create_directories(folder / "hicolor" / (s + "x" + s) / "apps");
        square(side, folder / "hicolor" / (s + "x" + s) / "apps" / "app.png", false, side);
    }
    fs::create_directories(folder / "web");
    square(96, folder / "web" / "favicon-96x96.png", false, 96);
    square(180, folder / "web" / "apple-touch-icon.png", true, 180);
    square(192, folder / "web" / "web-app-manifest-192x192.png", false, 192);
    square(512, folder / "web" / "web-app-manifest-512x512.png", false, 512);
    square(512, folder / "web" / "web-app-manifest-maskable-512x512.png", true, 410);
    for (const auto& [file, sides] : {std::pair{folder / "app.ico", std::string(kWindowsSides)},
                                      std::pair{folder / "web" / "favicon.ico", std::string("48,32,16")}}) {
        const std::string largest = sides.substr(0, sides.find(','));
        args.insert(args.end(), {"(", "mpr:src", "-resize", largest + "x" + largest, "-gravity", "center", "-extent",
                                 largest + "x" + largest, "-define", "icon:auto-resize=" + sides, "-write",
                                 file.string(), "+delete", ")"});
    }
    args.insert(args.end(), {"mpr:src", "null:"});
    return args;
}

bool HaveImageMagick() { return RunProcess({"sh", "-c", "command -v convert >/dev/null"}).Succeeded(); }

// Runs ours and the peer once per iteration and reports both.
void Compare(benchmark::State& state, const std::vector<std::string>& ours,
             const std::function<std::vector<std::string>()>& peer, const std::string& label) {
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        const TProcessRun theirs = RunProcess(peer(), {"/dev/null", true});
        const TProcessRun mine = RunProcess(ours, {"/dev/null", true});
        if (!theirs.Succeeded() || !mine.Succeeded()) {
            state.SkipWithError(!mine.Succeeded() ? "pictavo-convert failed" : "the peer failed");
            return;
        }
        oursSeconds += mine.WallSeconds;
        peerSeconds += theirs.WallSeconds;
        state.SetIterationTime(mine.WallSeconds);
    }
    const double runs = double(state.iterations());
    state.counters["pictavo_s"] = oursSeconds / runs;
    state.counters["peer_s"] = peerSeconds / runs;
    state.counters["ratio"] = oursSeconds / peerSeconds;
    state.SetLabel(label);
}

void BM_SvgBundleAgainstItsIco(benchmark::State& state) {
    const std::string logo = Logo();
    const std::string icon = (WorkDir() / "logo.ico").string();
    Compare(state, {PICTAVO_CONVERT, logo, "--bundle", (WorkDir() / "svg-bundle").string(), "--overwrite"},
            [&] { return std::vector<std::string>{PICTAVO_CONVERT, logo, icon, "--size", kWindowsSides}; },
            "ratio = whole bundle / its .ico alone (target <= 3)");
}
BENCHMARK(BM_SvgBundleAgainstItsIco)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_JpegBundleAgainstImageMagick(benchmark::State& state) {
    if (!HaveImageMagick()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const std::string jpeg = LargeJpeg();
    const fs::path theirs = WorkDir() / "imagemagick";
    Compare(state,
            {PICTAVO_CONVERT, jpeg, "--bundle", (WorkDir() / "jpeg-bundle").string(), "--overwrite", "--name", "app",
             "--only", "windows,linux,web"},
            [&] {
                fs::remove_all(theirs);
                return ImageMagickBundle(jpeg, theirs);
            },
            "ratio = pictavo-convert / ImageMagick, the same ICO and PNG files (target <= 0.1)");
}
BENCHMARK(BM_JpegBundleAgainstImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
