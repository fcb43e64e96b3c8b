// Pictures whose rows stream into the icon: pictavo-convert to the seven 32-bit Lanczos
// sizes against decoding alone, whole processes run in turn in each iteration so that both
// see the same machine. Counters: each side's median seconds and peak memory, and the
// ratio of the medians. Targets: at most 1.3 times the decoder; peak 24 MiB for 12 Mpx,
// 32 MiB for 48 Mpx, 64 MiB for 400 Mpx.

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pictavo::bench::RunProcess;
using pictavo::bench::TProcessRun;

fs::path WorkDir() { return pictavo::bench::WorkDir("streamed"); }

bool Have(const std::string& program) {
    return RunProcess({"sh", "-c", "command -v " + program + " >/dev/null"}).Succeeded();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs ours and the peer in turn each iteration; fills the counters.
void Compare(benchmark::State& state, const std::string& picture, const std::vector<std::string>& peer,
             const std::string& peerName) {
    const std::string icon = (WorkDir() / "out.ico").string();
    std::vector<double> ours, theirs, oursPeak, theirsPeak;
    for (auto _ : state) {
        const TProcessRun a = RunProcess({PICTAVO_CONVERT, picture, icon}, {"/dev/null", true});
        const TProcessRun b = RunProcess(peer, {"/dev/null", true});
        if (!a.Succeeded() || !b.Succeeded()) {
            state.SkipWithError(!a.Succeeded() ? "pictavo-convert failed" : (peerName + " failed").c_str());
            return;
        }
        state.SetIterationTime(a.WallSeconds);
        ours.push_back(a.WallSeconds);
        theirs.push_back(b.WallSeconds);
        oursPeak.push_back(a.PeakMiB);
        theirsPeak.push_back(b.PeakMiB);
    }
    state.counters["pictavo_s"] = Median(ours);
    state.counters[peerName + "_s"] = Median(theirs);
    state.counters["ratio"] = Median(ours) / Median(theirs);
    state.counters["pictavo_MiB"] = Median(oursPeak);
    state.counters[peerName + "_MiB"] = Median(theirsPeak);
}

const std::string& Jpeg(int width, int height) {
    static std::string made[2];
    std::string& path = made[width > 4000 ? 1 : 0];
    if (path.empty()) {
        path = (WorkDir() / ("picture" + std::to_string(width) + ".jpg")).string();
        pictavo::bench::WriteLargeJpeg(path, width, height);
    }
    return path;
}

void BM_Jpeg12MpxAgainstDjpeg(benchmark::State& state) {
    if (!Have("djpeg")) return state.SkipWithError("djpeg is not installed");
    const std::string& picture = Jpeg(4000, 3000);
    Compare(state, picture, {"djpeg", "-outfile", "/dev/null", picture}, "djpeg");
}
BENCHMARK(BM_Jpeg12MpxAgainstDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_Jpeg48MpxAgainstDjpeg(benchmark::State& state) {
    if (!Have("djpeg")) return state.SkipWithError("djpeg is not installed");
    const std::string& picture = Jpeg(8000, 6000);
    Compare(state, picture, {"djpeg", "-outfile", "/dev/null", picture}, "djpeg");
}
BENCHMARK(BM_Jpeg48MpxAgainstDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Jpeg48MpxAgainstVipsthumbnail(benchmark::State& state) {
    if (!Have("vipsthumbnail")) return state.SkipWithError("vipsthumbnail is not installed");
    const std::string& picture = Jpeg(8000, 6000);
    Compare(state, picture, {"vipsthumbnail", picture, "-s", "256", "-o", (WorkDir() / "vips.png").string()},
            "vipsthumbnail");
}
BENCHMARK(BM_Jpeg48MpxAgainstVipsthumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Png400MpxAgainstPngtopnm(benchmark::State& state) {
    if (!Have("pngtopnm")) return state.SkipWithError("pngtopnm is not installed");
    const std::string picture = (WorkDir() / "picture20000.png").string();
    if (!fs::exists(picture)) pictavo::bench::WriteLargePng(picture, 20000, 20000);
    Compare(state, picture, {"sh", "-c", "exec pngtopnm \"$0\" >/dev/null", picture}, "pngtopnm");
}
BENCHMARK(BM_Png400MpxAgainstPngtopnm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
