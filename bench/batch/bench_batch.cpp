// 240 PNG pictures of 512 x 512 into 32-pixel 256-colour icons: one pictavo-convert batch
// on every processor against ImageMagick's convert started once per picture by
// `xargs -P <processors>`. Each iteration runs both, one after the other, so that both
// see the same machine; the counters give both times and their ratio.

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPictures = 240;
constexpr int kSide = 512;

fs::path WorkDir() { return pictavo::bench::WorkDir("batch"); }

int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, which can be fewer than the machine has; when
    // the mask cannot be read, 1 is used.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

std::string PictureName(int i) {
    char name[16];
    // Three digits cover 0 to 239 and give names of equal length, such as pic007. Pictures() and
    // both command lines build their paths from these names.
    std::snprintf(name, sizeof name, "pic%03d", i);
    return name;
}

// Photo-like pictures: gradients, a few shapes and some noise, each a little different,
// so that the files compress as photos do rather than as flat colour.
const fs::path& Pictures() {
    // Made on the first call and kept for the life of the process, so the pictures are written
    // outside the timed part.
    static const fs::path folder = [] {
        const fs::path dir = WorkDir() / "in";
        fs::create_directories(dir);
        // A fixed start value, and one sequence running on through all pictures, give the same
        // files on every run.
        std::uint32_t random = 12345;
        for (int i = 0; i < kPictures; ++i) {
            QImage image(kSide, kSide, QImage::Format_RGB32);
            for (int y = 0; y < kSide; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < kSide; ++x) {
                    random = random * 1664525u + 1013904223u;
                    // The top four bits, 0 to 15, shifted to -8 to 7.
                    const int noise = int(random >> 28) - 8;
                    // The disc has a radius of 120 and its centre moves one pixel to the right per
                    // picture, from x = 256 to x = 495.
                    const int dx = x - 256 - i, dy = y - 200;
                    const bool disc = dx * dx + dy * dy < 120 * 120;
                    // The mask makes the gradients wrap: x = 500 in picture 10 gives 250 + 10 =
                    // 260, which becomes 4.
                    const int r = (x / 2 + i) & 255, g = disc ? 220 : (y / 2) & 255, b = ((x + y) / 4 + 3 * i) & 255;
                    // Clamped after the noise is added, as 252 + 7 = 259 would otherwise wrap
                    // round to a dark 3.
                    row[x] = qRgb(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255),
                                  std::clamp(b + noise, 0, 255));
                }
            }
            const std::string file = (dir / (PictureName(i) + ".png")).string();
            if (!image.save(QString::fromStdString(file), "png")) throw std::runtime_error("cannot write " + file);
        }
        return dir;
    }();
    return folder;
}

// Runs a program (found on PATH) with stdin from a file; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    return pictavo::bench::RunProcess(args, {stdinPath}).Succeeded();
}

// The shell looks the name up on PATH without starting convert.
bool HaveImageMagick() { return RunProgram({"sh", "-c", "command -v convert >/dev/null"}); }

double SecondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Batch240PngTo32PixelIcons(benchmark::State& state) {
    if (!HaveImageMagick()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const fs::path in = Pictures();
    const fs::path ours = WorkDir() / "pictavo", theirs = WorkDir() / "imagemagick";
    // Only xargs is told this number; the pictavo-convert command line carries no such option.
    const std::string processors = std::to_string(Processors());

    std::vector<std::string> pictavo = {PICTAVO_CONVERT};
    const std::string names = (WorkDir() / "names.txt").string();
    {
        // The inner block closes the stream, so the whole list is on disk before xargs reads it.
        std::ofstream list(names);
        for (int i = 0; i < kPictures; ++i) {
            // Both sides get the same pictures in the same order: here as arguments of a single
            // process, in the list as one name per line.
            pictavo.push_back((in / (PictureName(i) + ".png")).string());
            list << PictureName(i) << '\n';
        }
    }
    pictavo.insert(pictavo.end(), {"--output-dir", ours.string(), "--size", "32", "--colors", "256"});
    // With -I, xargs starts one convert per input line and puts the name in place of each {}, so
    // the line pic007 reads pic007.png and writes pic007.ico. The ! forces exactly 32 x 32
    // whatever the picture's proportions.
    const std::vector<std::string> imagemagick = {
        "xargs", "-P", processors, "-I", "{}", "convert", (in / "{}.png").string(), "-sample", "32x32!",
        "-colors", "256", (theirs / "{}.ico").string()};

    double oursSeconds = 0, theirsSeconds = 0;
    for (auto _ : state) {
        // Both output folders are emptied before the clock starts, so each run writes new files
        // and the deletion is not timed.
        fs::remove_all(ours);
        fs::remove_all(theirs);
        fs::create_directories(theirs);  // pictavo-convert makes its own

        const Clock::time_point start = Clock::now();
        // The name list becomes the standard input of xargs.
        const bool theirsOk = RunProgram(imagemagick, names);
        const Clock::time_point middle = Clock::now();
        const bool oursOk = RunProgram(pictavo);
        const Clock::time_point end = Clock::now();
        if (!theirsOk || !oursOk) {
            state.SkipWithError(!oursOk ? "pictavo-convert failed" : "ImageMagick failed");
            return;
        }
        theirsSeconds += SecondsOf(middle - start);
        oursSeconds += SecondsOf(end - middle);
        // With UseManualTime this is the time the benchmark reports, so its own figure covers
        // pictavo-convert alone; the other side appears only in the counters.
        state.SetIterationTime(SecondsOf(end - middle));
    }
    const double runs = double(state.iterations());
    state.counters["pictavo_s"] = oursSeconds / runs;
    state.counters["imagemagick_s"] = theirsSeconds / runs;
    // The ratio of the sums equals the ratio of the averages, as both sides ran equally often. 2 s
    // against 10 s gives 0.2, five times as fast.
    state.counters["ratio"] = oursSeconds / theirsSeconds;
    state.SetLabel("ratio = pictavo-convert / ImageMagick on " + processors + " processors (target <= 0.2)");
}
// A fixed count, because the library would otherwise choose the number of iterations from the
// measured time, and each one converts all the pictures twice.
BENCHMARK(BM_Batch240PngTo32PixelIcons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
