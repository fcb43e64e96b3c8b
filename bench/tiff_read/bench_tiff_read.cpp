// Loading TIFF files written by libtiff: TTiffImage::LoadFromTifFile against libtiff
// (TIFFReadEncodedStrip of every strip into one buffer, predictor included) over the same
// file. A 4096 x 4096 RGB picture in strips of 16 rows, LZW with horizontal differencing
// and uncompressed; and three 2048 x 2048 pictures (photograph-like RGB with the
// predictor, a grey scan, random grey bytes) in LZW strips of one row and of about 8 KB,
// as libtiff's writer makes them by default. Prints the speed ratios, and the peak memory
// of each loader on the 4096 x 4096 files, each measured in a child process.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/tiff_lzw/bench_pictures.h"
#include "tiff/tiff_image.h"

namespace {

// Writes TIFF pictures with libtiff into a folder of this process, checks sampled pixels of both
// readers against each other, then times the loaders on each file and prints ratios and peak
// memory. The order matters: the files must exist before the check and the timed loads, and the
// reporter has its times only once the benchmarks have run. The memory part loads the large files
// again in forked children, so the files are removed after it.
constexpr std::uint32_t kSize = 4096;
// At 4096 RGB pixels a row, a strip is 4096 * 3 * 16 = 196608 bytes, and the picture has 256
// strips.
constexpr std::uint32_t kRowsPerStrip = 16;
constexpr double kMiB = 1024.0 * 1024.0;

// A photograph-like picture: smooth gradients with some noise, so that LZW and the
// predictor have the work they have on real pictures.
std::vector<std::uint8_t> MakePicture() {
    std::vector<std::uint8_t> rgb(std::size_t(kSize) * kSize * 3);
    // The fixed seed gives the same picture in each run, so compressed sizes and times stay
    // comparable.
    std::mt19937 random(42);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            std::uint8_t* p = rgb.data() + (std::size_t(y) * kSize + x) * 3;
            const unsigned noise = random() % 4;
            // The sum may pass 255 and wraps in the cast: at x = 4095 with noise 3 it is 255 + 3 =
            // 258, stored as 2.
            p[0] = std::uint8_t((x / 16) + noise);
            p[1] = std::uint8_t((y / 16) + noise);
            // x * y stays below 2^24 here, so it fits 32 bits; the cast keeps the low byte of the
            // mix.
            p[2] = std::uint8_t(((x + y) / 32) ^ ((x * y) >> 14));
        }
    return rgb;
}

// The cases in main fill this by position, so the order of the fields must match their braces.
struct FileLayout {
    std::uint32_t width, height;
    std::uint16_t samples;  // 3: RGB, 1: grey
    std::uint32_t rowsPerStrip;
    bool lzw, predictor;
};

// Expects rows packed without padding, width * samples bytes each, and at least height rows. A
// libtiff failure to create the file or write a strip is thrown.
void WriteWithLibtiff(const std::string& path, const std::vector<std::uint8_t>& pixels, const FileLayout& l) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("cannot create " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    // The predictor tag belongs to the codec, so libtiff knows it only after the compression has
    // been set to LZW above.
    if (l.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const std::size_t rowBytes = std::size_t(l.width) * l.samples;
    std::vector<std::uint8_t> strip(rowBytes * l.rowsPerStrip);
    // The strip index and its first row advance together, so strip s starts at row s *
    // rowsPerStrip.
    for (std::uint32_t s = 0, y = 0; y < l.height; ++s, y += l.rowsPerStrip) {
        // The last strip holds only the rows left: a height of 10 with 4 rows a strip gives 4, 4
        // and 2.
        const std::size_t bytes = rowBytes * std::min(l.rowsPerStrip, l.height - y);
        // libtiff differences the buffer it is given in place: hand it a copy.
        std::memcpy(strip.data(), pixels.data() + rowBytes * y, bytes);
        if (TIFFWriteEncodedStrip(tif, s, strip.data(), tmsize_t(bytes)) < 0)
            throw std::runtime_error("libtiff could not write " + path);
    }
    TIFFClose(tif);
}

// Puts strip s at s * stripSize, which leaves the rows contiguous, so main can find a pixel at (y
// * width + x) * samples. The buffer has room for a full last strip even when the picture ends
// inside it.
void LoadWithLibtiff(const std::string& path, std::vector<std::uint8_t>& out) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) throw std::runtime_error("libtiff cannot open " + path);
    const tmsize_t stripSize = TIFFStripSize(tif);
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    // An empty vector is allocated and zero-filled here, which is part of the time measured for
    // libtiff.
    out.resize(std::size_t(stripSize) * strips);
    for (std::uint32_t s = 0; s < strips; ++s)
        if (TIFFReadEncodedStrip(tif, s, out.data() + std::size_t(s) * stripSize, -1) < 0)
            throw std::runtime_error("libtiff cannot read " + path);
    TIFFClose(tif);
}

std::uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

// The field is given with its colon. For "VmRSS:" and a line such as "VmRSS:   1234 kB", the
// blanks are skipped and the number ends at the next blank, giving 1234. A field that is not found
// gives -1.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// The peak resident memory that `load` adds, in bytes, measured in a child process
// (the high-water mark is reset before the load; -1 when that is not possible).
double PeakBytes(const std::function<void()>& load) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // If the fork fails, the code below runs as the parent: with the write end closed, the read
    // finds the end of the pipe and the result is -1.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double result = -1;
        std::ofstream clear("/proc/self/clear_refs");
        // The flush sends the write out before the first reading and lets a refusal show in the
        // stream's state, tested next.
        clear << "5" << std::flush;  // resets VmHWM to the current resident size
        if (clear) {
            const long before = StatusKiB("VmRSS:");
            load();
            // The high-water mark keeps the peak although the load has already freed its picture.
            // With 20480 KiB before and 122880 KiB at the peak, the result is 102400 * 1024 bytes,
            // or 100 MiB.
            const long peak = StatusKiB("VmHWM:");
            result = double(peak - before) * 1024.0;
        }
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        // _exit skips the exit handlers and the flush of the output buffers copied from the
        // parent, which would otherwise print pending text twice.
        _exit(0);
    }
    // While the parent held this end open, the read below would never see the end of the pipe if
    // the child died without writing.
    close(fds[1]);
    double result = -1;
    if (read(fds[0], &result, sizeof result) != sizeof result) result = -1;
    close(fds[0]);
    int status = 0;
    // Reaps the child, so that no finished process is left behind for each measurement.
    waitpid(child, &status, 0);
    return result;
}

// Collects the mean real time per iteration of every run, by benchmark name.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The fastest repetition of each benchmark.
        for (const Run& run : runs) {
            // Repetitions also bring aggregate rows such as mean and standard deviation; those are
            // not single runs and must not enter the minimum.
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
            // The accumulated time is in seconds whatever unit the table shows, hence the factor
            // 1e3 where main prints milliseconds.
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            // The function name leaves out suffixes for repetitions and real time, so the keys
            // equal the registered names that main looks up.
            auto [it, added] = seconds.emplace(run.run_name.function_name, perIteration);
            if (!added) it->second = std::min(it->second, perIteration);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // Other work on the machine shifts single runs; repetitions in random order and the
    // fastest of each give ratios from the same conditions. Flags given on the command
    // line come later and win.
    std::vector<char*> args(argv, argv + argc);
    // Arrays rather than literals, because the argument list holds pointers to modifiable
    // characters.
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleaving});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // The process id keeps simultaneous runs from writing over each other's files.
    const std::string folder = "/tmp/pictavo_bench_tiff_read_" + std::to_string(getpid());
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0) return 1;
    struct Case {
        std::string name;
        std::string path;
        FileLayout layout;
        bool large;  // the 4096 x 4096 files, whose peak memory is measured too
    };
    std::vector<Case> cases = {
        {"lzw_predictor", folder + "/rgb_lzw_predictor.tif", {kSize, kSize, 3, kRowsPerStrip, true, true}, true},
        {"uncompressed", folder + "/rgb_uncompressed.tif", {kSize, kSize, 3, kRowsPerStrip, false, false}, true},
    };
    {
        // The 48 MiB picture lives only in this block and is freed before anything is measured.
        const std::vector<std::uint8_t> picture = MakePicture();
        for (const Case& c : cases) WriteWithLibtiff(c.path, picture, c.layout);
    }
    {
        namespace pictures = pictavo::bench_pictures;
        constexpr std::uint32_t kSmall = 2048;
        struct Picture {
            const char* name;
            std::uint16_t samples;
            bool predictor;
            std::vector<std::uint8_t> pixels;
        };
        const Picture small[] = {
            {"photo_rgb_predictor", 3, true, pictures::PhotoRgb(kSmall, kSmall)},
            {"grey_scan", 1, false, pictures::GreyScan(kSmall, kSmall)},
            {"random_grey", 1, false, pictures::RandomData(std::size_t(kSmall) * kSmall)},
        };
        for (const Picture& p : small) {
            const std::uint32_t rows8k = pictures::DefaultStripRows(std::size_t(kSmall) * p.samples);
            // The path carries the row count and the name the suffix; should both counts be equal,
            // the two cases share one file with the same contents.
            for (const auto& [suffix, rows] : {std::pair{"/rows-1", 1u}, std::pair{"/rows-8k", rows8k}}) {
                const std::string name = std::string(p.name) + suffix;
                Case c{name, folder + "/" + p.name + "_" + std::to_string(rows) + ".tif", {kSmall, kSmall, p.samples, rows, true, p.predictor}, false};
                WriteWithLibtiff(c.path, p.pixels, c.layout);
                cases.push_back(c);
            }
        }
    }

    // Both readers must agree before their speeds mean anything.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> peer;
        LoadWithLibtiff(c.path, peer);
        pictavo::TTiffImage image;
        image.LoadFromTifFile(c.path);
        const std::uint32_t width = c.layout.width;
        // 511 is 31 * 16 + 15, so successive samples fall on different rows within the 16-row
        // strips instead of repeating one position.
        for (std::uint32_t y = 0; y < c.layout.height; y += 511)
            for (std::uint32_t x = 0; x < width; x += 333) {
                const std::uint8_t* p = peer.data() + (std::size_t(y) * width + x) * c.layout.samples;
                // A grey sample is expected in all three channels of the loaded picture.
                const pictavo::TColor expected = c.layout.samples == 3 ? pictavo::RGB(p[0], p[1], p[2]) : pictavo::RGB(p[0], p[0], p[0]);
                if (image.Pixel(int(x), int(y)) != expected) {
                    std::fprintf(stderr, "pixel %u,%u of %s differs from libtiff\n", x, y, c.path.c_str());
                    return 1;
                }
            }
    }

    for (const Case& c : cases) {
        // The benchmark runs long after this loop step, so the lambda keeps its own copy of the
        // path.
        const std::string path = c.path;
        benchmark::RegisterBenchmark((std::string("pictavo_LoadFromTifFile/") + c.name).c_str(),
                                     [path](benchmark::State& state) {
                                         for (auto _ : state) {
                                             // A new image for each iteration puts allocating and
                                             // freeing the bitmap inside the measured time.
                                             pictavo::TTiffImage image;
                                             image.LoadFromTifFile(path);
                                             benchmark::DoNotOptimize(image.ScanLine(0));
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("libtiff_ReadEncodedStrip/") + c.name).c_str(),
                                     [path](benchmark::State& state) {
                                         std::vector<std::uint8_t> buffer;
                                         for (auto _ : state) {
                                             // Swapping with an empty vector gives the memory
                                             // back; clear() would keep it, and later iterations
                                             // would skip the allocation the other loader pays
                                             // for.
                                             std::vector<std::uint8_t>().swap(buffer);
                                             LoadWithLibtiff(path, buffer);
                                             benchmark::DoNotOptimize(buffer.data());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // These times appear only in the benchmark table; the speed target below does not use
        // them.
        benchmark::RegisterBenchmark((std::string("pictavo_LoadFromTifFileEx/") + c.name).c_str(),
                                     [path](benchmark::State& state) {
                                         for (auto _ : state) {
                                             pictavo::TTiffImage image;
                                             image.LoadFromTifFileEx(path);
                                             benchmark::DoNotOptimize(image.ScanLine(0));
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // What the bitmap alone costs of every load: making the empty 24-bit picture.
    benchmark::RegisterBenchmark("bitmap_SetSize_4096x4096x24", [](benchmark::State& state) {
        for (auto _ : state) {
            pictavo::TBitmap bitmap;
            bitmap.SetPixelFormat(pictavo::pf24bit);
            bitmap.SetSize(int(kSize), int(kSize));
            benchmark::DoNotOptimize(bitmap.ScanLine(0));
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSpeed against libtiff, fastest repetition of each (target: LoadFromTifFile at "
                "least 1.2 x libtiff's speed)\n");
    bool speedMet = true;
    for (const Case& c : cases) {
        // Looking up a benchmark that was filtered out inserts 0, which the test below takes as
        // not measured.
        const double ours = reporter.seconds[std::string("pictavo_LoadFromTifFile/") + c.name];
        const double peer = reporter.seconds[std::string("libtiff_ReadEncodedStrip/") + c.name];
        if (ours <= 0 || peer <= 0) {
            speedMet = false;  // not measured
            continue;
        }
        // Times are divided the other way round to compare speeds: 120 ms for libtiff against 80
        // ms here gives 1.5 x.
        const double ratio = peer / ours;
        speedMet = speedMet && ratio >= 1.2;
        std::printf("  %-28s pictavo %8.1f ms  libtiff %8.1f ms  speed ratio %.2f x  %s\n", c.name.c_str(),
                    ours * 1e3, peer * 1e3, ratio, ratio >= 1.2 ? "met" : "NOT met");
    }

    std::printf("  (of each load, %.1f ms go to allocating the empty 4096 x 4096 24-bit bitmap)\n",
                reporter.seconds["bitmap_SetSize_4096x4096x24"] * 1e3);

    std::printf("\nPeak memory added by one load (bitmap included)\n");
    bool memoryMet = true;
    const double decoded = double(kSize) * kSize * 3;
    for (const Case& c : cases) {
        if (!c.large) continue;
        const std::string path = c.path;
        const double fileSize = double(FileSize(path));
        // With these 196608 bytes, the strip-by-strip limit comes to 48 + 0.375 + 16 = 64.375 MiB.
        const double strip = double(kSize) * 3 * kRowsPerStrip;
        const double whole = PeakBytes([&] {
            pictavo::TTiffImage image;
            image.LoadFromTifFile(path);
        });
        // Room for the whole file, two decoded pictures of 48 MiB and 16 MiB more, so the file
        // size plus 112 MiB.
        const double wholeLimit = fileSize + 2 * decoded + 16 * kMiB;
        const char* forms[] = {"LoadFromTifFile", "LoadFromTifFileEx", "LoadTiffFromStream"};
        for (int form = 0; form < 3; ++form) {
            // The first form reuses the value measured above; the other two each fork a child of
            // their own.
            const double peak = form == 0 ? whole : PeakBytes([&] {
                pictavo::TTiffImage image;
                if (form == 1) {
                    image.LoadFromTifFileEx(path);
                } else {
                    QFile file(QString::fromStdString(path));
                    if (file.open(QIODevice::ReadOnly)) image.LoadTiffFromStream(&file);
                }
            });
            // The strip-by-strip limit: the bitmap, two strips and 16 MiB.
            const double limit = form == 0 ? wholeLimit : decoded + 2 * strip + 16 * kMiB;
            // A peak of -1 means it could not be measured and counts as a missed target.
            const bool met = peak >= 0 && peak <= limit;
            memoryMet = memoryMet && met;
            std::printf("  %-14s %-18s peak %7.1f MiB  limit %7.1f MiB  %s\n", c.name.c_str(),
                        forms[form], peak / kMiB,
                        limit / kMiB, peak < 0 ? "not measurable" : met ? "met" : "NOT met");
        }
    }
    std::printf("  (LoadTiffFromBLOB is LoadTiffFromStream over the BLOB's stream.)\n");

    for (const Case& c : cases) std::remove(c.path.c_str());
    // rmdir removes only an empty folder, so the files have to go first.
    rmdir(folder.c_str());
    benchmark::Shutdown();
    std::printf("\nTargets: speed %s, memory %s\n", speedMet ? "met" : "NOT met",
                memoryMet ? "met" : "NOT met");
    // A missed target changes only the printed text, not the exit code.
    return 0;
}
