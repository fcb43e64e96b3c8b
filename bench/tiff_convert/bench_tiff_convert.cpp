// The whole process as a user meets it: `pictavo-convert in.tif out.bmp` against
// `tiffcp -c none in.tif out.tif`, on pictures of 2048 x 2048 and 4096 x 4096 pixels whose
// LZW files tiffcp itself writes (one row a strip, its default of about 8 KB a strip, and
// one strip). Each run is a fresh process; the fastest of the repetitions counts. Prints
// the speed ratios (tiffcp's time over ours) of wall time and of the processes' CPU time.

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"
#include "bench/tiff_lzw/bench_pictures.h"

#include <benchmark/benchmark.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pictures = pictavo::bench_pictures;

struct Outcome {
    bool ok = false;
    double cpuSeconds = 0;  // user and system time of the child
};

// Runs a program (looked up in PATH) to its end.
Outcome Run(const std::vector<std::string>& args) {
    const pictavo::bench::TProcessRun run = pictavo::bench::RunProcess(args);
    return {run.Succeeded(), run.CpuSeconds};
}

// An uncompressed TIFF of the pixels, in strips of 64 rows, for tiffcp to recode.
void WriteUncompressed(const fs::path& path, const std::vector<std::uint8_t>& pixels, std::uint32_t side, std::uint16_t samples) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("cannot create " + path.string());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const std::size_t rowBytes = std::size_t(side) * samples;
    for (std::uint32_t y = 0; y < side; ++y)
        if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(pixels.data() + rowBytes * y), y, 0) < 0)
            throw std::runtime_error("libtiff could not write " + path.string());
    TIFFClose(tif);
}

struct Case {
    std::string name;
    fs::path input;
};

// Wall and CPU time of the fastest repetition, by benchmark name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double wall = 0, cpu = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
            const double wall = r.real_accumulated_time / double(r.iterations);
            const auto cpu = r.counters.find("child_cpu_s");
            Times t{wall, cpu == r.counters.end() ? 0 : double(cpu->second)};
            auto [it, added] = best.emplace(r.run_name.function_name, t);
            if (!added && t.wall < it->second.wall) it->second.wall = t.wall;
            if (!added && t.cpu < it->second.cpu) it->second.cpu = t.cpu;
        }
    }
    std::map<std::string, Times> best;
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions in random order and the fastest of each: other work on the shared
    // machine only ever makes a run slower. Flags given on the command line come later.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleaving});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (std::system("command -v tiffcp > /dev/null 2>&1") != 0) {
        std::printf("tiffcp not found (libtiff-tools): nothing to compare against\n");
        return 0;
    }

    const fs::path work = pictavo::bench::WorkDir("tiff_convert");
    std::vector<Case> cases;
    for (std::uint32_t side : {2048u, 4096u}) {
        struct Picture {
            const char* name;
            std::uint16_t samples;
            const char* compression;
        };
        for (const Picture& p : {Picture{"photo-rgb", 3, "lzw:2"}, Picture{"grey-scan", 1, "lzw"}}) {
            const std::string base = std::string(p.name) + "-" + std::to_string(side);
            const fs::path source = work / (base + "-source.tif");
            WriteUncompressed(source, p.samples == 3 ? pictures::PhotoRgb(side, side) : pictures::GreyScan(side, side), side,
                              p.samples);
            // An RGB row of 2048 pixels or more is over 6 KB: there tiffcp's default strip is
            // one row, the same file as -r 1, so the one-strip file stands in its place.
            const bool defaultIsOneRow = pictures::DefaultStripRows(std::size_t(side) * p.samples) == 1;
            const std::vector<std::pair<std::string, std::vector<std::string>>> strips = {
                {"rows-1", {"-r", "1"}},
                defaultIsOneRow ? std::pair<std::string, std::vector<std::string>>{"one-strip", {"-r", std::to_string(side)}}
                                : std::pair<std::string, std::vector<std::string>>{"rows-8k", {}}};
            for (const auto& [strip, options] : strips) {
                const fs::path input = work / (base + "-" + strip + ".tif");
                std::vector<std::string> command = {"tiffcp", "-c", p.compression};
                command.insert(command.end(), options.begin(), options.end());
                command.push_back(source.string());
                command.push_back(input.string());
                if (!Run(command).ok) {
                    std::fprintf(stderr, "tiffcp could not write %s\n", input.c_str());
                    return 1;
                }
                cases.push_back({base + "/" + strip, input});
            }
            fs::remove(source);
        }
    }

    const std::string bmp = (work / "out.bmp").string();
    const std::string tif = (work / "out.tif").string();
    for (const Case& c : cases) {
        const std::vector<std::vector<std::string>> commands = {{PICTAVO_CONVERT, c.input.string(), bmp},
                                                                {"tiffcp", "-c", "none", c.input.string(), tif}};
        for (int who = 0; who < 2; ++who) {
            const std::vector<std::string> command = commands[who];
            benchmark::RegisterBenchmark((c.name + (who == 0 ? "/pictavo-convert" : "/tiffcp")).c_str(),
                                         [command](benchmark::State& state) {
                                             double cpu = 0;
                                             for (auto _ : state) {
                                                 const Outcome o = Run(command);
                                                 if (!o.ok) {
                                                     state.SkipWithError("the process failed");
                                                     return;
                                                 }
                                                 cpu += o.cpuSeconds;
                                             }
                                             state.counters["child_cpu_s"] = cpu / double(state.iterations());
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nWhole process, speed ratio tiffcp's time / pictavo-convert's (fastest repetition of each; "
                "target: wall at least 1.2 x)\n");
    std::printf("  %-28s %10s %10s %8s   %10s %10s %8s\n", "input", "ours wall", "tiffcp", "ratio", "ours cpu", "tiffcp",
                "ratio");
    bool met = true;
    for (const Case& c : cases) {
        const auto ours = reporter.best.find(c.name + "/pictavo-convert");
        const auto peer = reporter.best.find(c.name + "/tiffcp");
        if (ours == reporter.best.end() || peer == reporter.best.end()) {
            met = false;
            continue;
        }
        const double wall = peer->second.wall / ours->second.wall;
        const double cpu = ours->second.cpu > 0 ? peer->second.cpu / ours->second.cpu : 0;
        met = met && wall >= 1.2;
        std::printf("  %-28s %8.1f ms %8.1f ms %7.2fx   %8.1f ms %8.1f ms %7.2fx  %s\n", c.name.c_str(),
                    ours->second.wall * 1e3, peer->second.wall * 1e3, wall, ours->second.cpu * 1e3, peer->second.cpu * 1e3,
                    cpu, wall >= 1.2 ? "met" : "NOT met");
    }
    std::printf("  (pictavo-convert replaces its output through a temporary file and waits for it to reach\n"
                "   the disk, fsync; tiffcp writes in place and leaves the data in the page cache.)\n");
    std::printf("Target: %s\n", met ? "met" : "NOT met");
    return 0;
}
