// The colour tables of 16- and 256-colour entries chosen for their pixels: how long choosing
// and mapping take at each side, and how close the entries come to the 24-bit ones (PSNR over
// red, green and blue) beside ImageMagick's `convert -colors N` (without and with its
// dithering) of the same 24-bit entry. The pictures: a photo-like one and a logo made here,
// and any files PICTAVO_PALETTE_PICTURES names (separated by colons).

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"
#include "core/image_loading.h"
#include "icons/png_encoder.h"
#include "raster/palette.h"
#include "raster/resample.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

const int kSides[] = {16, 32, 48, 128, 256};

std::string WorkFile(const std::string& name) { return (bench::WorkDir("palette") / name).string(); }

// Soft colour fields with fine detail, as a photo of foliage and sky has.
TRgbaImage PhotoLike(int side) {
    TRgbaImage image{side, side, {}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Everything depends on the relative position u, v and on no random numbers, so the
            // picture is the same on every run.
            const double u = double(x) / side, v = double(y) / side;
            const double wave = std::sin(9 * u + 3 * std::sin(7 * v)) + 0.5 * std::sin(31 * u * v + 2);
            const double grain = 0.15 * std::sin(211 * u + 5) * std::sin(173 * v);
            // The clamp is needed because the sums leave 0 to 1: red can fall to about 0.25 - 0.3
            // - 0.15 = -0.2, and such a value does not convert to a byte. Adding 0.5 rounds, so
            // 0.5 gives 128.
            const auto level = [](double t) { return std::uint8_t(std::clamp(t, 0.0, 1.0) * 255 + 0.5); };
            image.Pixels.insert(image.Pixels.end(), {level(0.25 + 0.2 * wave + grain + 0.3 * v),
                                                     level(0.45 + 0.25 * wave - 0.2 * v + grain),
                                                     level(0.3 + 0.5 * v - 0.1 * wave), 255});
        }
    return image;
}

// Flat discs and rings on white, their edges antialiased by the area average.
TRgbaImage LogoLike(int side) {
    // Drawn at four times the side, so each final pixel averages 4 x 4 = 16 samples.
    const int big = side * 4;
    TRgbaImage image{big, big, {}};
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x) {
            const double u = double(x) / big - 0.5, v = double(y) / big - 0.5, r = std::hypot(u, v);
            std::uint8_t c[3] = {255, 255, 255};
            const auto set = [&](std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
                c[0] = r8;
                c[1] = g8;
                c[2] = b8;
            };
            // The first match wins, so the order decides what lies on top. The diagonal bar is
            // tested last and shows only between the disc and the ring, for r from 0.3 to 0.38.
            // The sign of atan2 cuts the disc into two halves of different colour.
            if (r < 0.45 && r > 0.38) set(215, 10, 80);
            else if (r < 0.3 && std::atan2(v, u) > 0) set(20, 120, 200);
            else if (r < 0.3) set(250, 190, 20);
            else if (std::abs(u - v) < 0.02 && r < 0.45) set(30, 30, 30);
            image.Pixels.insert(image.Pixels.end(), {c[0], c[1], c[2], 255});
        }
    return ResampleRgba(image, side, side, scBox);
}

struct TPicture {
    std::string Name;
    TRgbaImage Source;
};

const std::vector<TPicture>& Pictures() {
    // Built on first use and then shared. The photo-like picture must stay first, because the
    // timing benchmark takes the front one.
    static const std::vector<TPicture> pictures = [] {
        std::vector<TPicture> list = {{"photo-like", PhotoLike(1024)}, {"logo-like", LogoLike(512)}};
        const char* files = std::getenv("PICTAVO_PALETTE_PICTURES");
        // getenv returns null for an unset variable, and a string cannot be made from null, so the
        // empty text stands in and the loop finds no names.
        std::stringstream names(files ? files : "");
        for (std::string name; std::getline(names, name, ':');) {
            // Empty names come from doubled or leading colons, as in "a::b", and are not errors.
            if (name.empty()) continue;
            TBitmap image;
            TPictureExtras extras;
            if (!LoadImageInto(QString::fromStdString(name), image, &extras).Loaded()) {
                std::fprintf(stderr, "%s cannot be loaded; left out\n", name.c_str());
                continue;
            }
            // Opaque, over white, as a 24-bit entry shows a picture with alpha.
            TRgbaImage rgba = extras.Straight ? *extras.Straight
                                              : ResampleBitmap(image, clNone, image.Width(), image.Height(), scNearest);
            // Each channel is blended with white by alpha, and the 127 makes the division round to
            // nearest. A value of 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177, and
            // alpha 0 gives 255.
            for (std::size_t i = 0; i < rgba.Pixels.size(); i += 4) {
                const unsigned a = rgba.Pixels[i + 3];
                for (int c = 0; c < 3; ++c)
                    rgba.Pixels[i + c] = std::uint8_t((rgba.Pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
                rgba.Pixels[i + 3] = 255;
            }
            // Shows the part after the last slash. Without a slash find_last_of returns npos, and
            // npos + 1 wraps to 0, which keeps the whole name.
            list.push_back({name.substr(name.find_last_of('/') + 1), std::move(rgba)});
        }
        return list;
    }();
    return pictures;
}

std::vector<TColor> ColorsOf(const TRgbaImage& image) {
    // Alpha is dropped, so pictures compared through this list should already be opaque.
    std::vector<TColor> colors;
    for (std::size_t i = 0; i < image.Pixels.size(); i += 4)
        colors.push_back(RGB(image.Pixels[i], image.Pixels[i + 1], image.Pixels[i + 2]));
    return colors;
}

// Both lists must hold the same pixels in the same order; `got` may not be shorter, as its length
// is not checked.
double Psnr(const std::vector<TColor>& want, const std::vector<TColor>& got) {
    double squared = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const double d = double((want[i] >> shift) & 0xFF) - double((got[i] >> shift) & 0xFF);
            squared += d * d;
        }
    // Equal pictures would divide by zero, so 99 stands for exact. It enters the means as an
    // ordinary value.
    if (squared == 0) return 99.0;
    // The mean squared error is taken over three channels for each pixel. An error of 1 in every
    // channel gives 10 * log10(65025), about 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 * 3.0 * double(want.size()) / squared);
}

std::vector<TColor> Ours(const std::vector<TColor>& colors, int width, int entries, TDither dither) {
    // The table is chosen from the same pixels that are then mapped. The indices are turned back
    // into colours so that the result can be compared pixel by pixel, and being bytes they limit
    // `entries` to 256.
    const TColorTable table = AdaptivePalette(colors, entries);
    const std::vector<std::uint8_t> indices = MapToPalette(colors, width, table, dither);
    std::vector<TColor> mapped;
    for (std::uint8_t index : indices) mapped.push_back(table[index]);
    return mapped;
}

// ImageMagick's colours for the entry, or none when it cannot be run.
std::vector<TColor> Peer(const TRgbaImage& entry, int entries, bool dither) {
    const std::string in = WorkFile("entry.png"), out = WorkFile("peer.png");
    const std::vector<std::uint8_t> png = EncodePng(entry);
    // The stream is a temporary that is closed at the end of this statement, so the PNG is
    // complete on disk before convert opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::vector<std::string> args = {"convert", in};
    // ImageMagick dithers by default when it reduces colours, so the plain variant has to switch
    // that off explicitly.
    if (dither) args.insert(args.end(), {"-dither", "FloydSteinberg"});
    else args.push_back("+dither");
    args.insert(args.end(), {"-colors", std::to_string(entries), "PNG24:" + out});
    const bench::TProcessRun run = bench::RunProcess(args, bench::TProcessFiles{"/dev/null", true});
    TBitmap image;
    // Success is tested before the output is loaded, because an older peer.png may still lie there
    // after a failed run. The empty result reaches the caller as a wrong size.
    if (!run.Succeeded() || !LoadImageInto(QString::fromStdString(out), image).Loaded()) return {};
    const TRgbaImage read = ResampleBitmap(image, clNone, image.Width(), image.Height(), scNearest);
    return ColorsOf(read);
}

void BM_ChooseAndMap(benchmark::State& state) {
    const int side = int(state.range(0)), entries = int(state.range(1));
    // Scaling to the side is done before the loop; the timed part is choosing the table, mapping,
    // and looking the colours up again.
    const TRgbaImage entry = ResampleRgba(Pictures().front().Source, side, side, scLanczos);
    const std::vector<TColor> colors = ColorsOf(entry);
    for (auto _ : state) benchmark::DoNotOptimize(Ours(colors, side, entries, diNone).data());
}
BENCHMARK(BM_ChooseAndMap)
    ->ArgsProduct({{16, 48, 128, 256}, {16, 256}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PrintQuality() {
    for (int entries : {256, 16}) {
        std::printf("\nPSNR against the 24-bit entry, %d colours (dB; 99 = exact):\n", entries);
        std::printf("  %-24s %5s %9s %9s %9s %9s\n", "picture", "side", "adaptive", "diffused", "IM", "IM dither");
        double sum[4] = {};
        int count = 0, atLeast = 0;
        for (const TPicture& picture : Pictures())
            for (int side : kSides) {
                const TRgbaImage entry = ResampleRgba(picture.Source, side, side, scLanczos);
                const std::vector<TColor> colors = ColorsOf(entry);
                const double ours = Psnr(colors, Ours(colors, side, entries, diNone));
                const double diffused = Psnr(colors, Ours(colors, side, entries, diDiffusion));
                const std::vector<TColor> peer = Peer(entry, entries, false), peerDithered = Peer(entry, entries, true);
                // Without the peer there is nothing to compare with, so this ends the whole
                // report, including the table for the other number of entries.
                if (peer.size() != colors.size() || peerDithered.size() != colors.size()) {
                    std::printf("  ImageMagick's convert could not be run\n");
                    return;
                }
                const double im = Psnr(colors, peer), imDithered = Psnr(colors, peerDithered);
                std::printf("  %-24s %5d %9.2f %9.2f %9.2f %9.2f\n", picture.Name.c_str(), side, ours, diffused, im,
                            imDithered);
                // The order must match the column headings, since the sums and the line of means
                // go by position.
                const double values[] = {ours, diffused, im, imDithered};
                for (int i = 0; i < 4; ++i) sum[i] += values[i];
                ++count;
                // Adds 1 when the undithered table is at least as good as the undithered peer; the
                // dithered results do not count here.
                atLeast += ours >= im;
            }
        // The two built-in pictures are always in the list, so count is at least 10 here and the
        // division is sound.
        std::printf("  %-30s %9.2f %9.2f %9.2f %9.2f\n", "mean", sum[0] / count, sum[1] / count, sum[2] / count,
                    sum[3] / count);
        std::printf("  adaptive at or above ImageMagick's -colors %d: %d of %d\n", entries, atLeast, count);
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The standard benchmark main is not used because this table has to follow the timings. It is
    // printed whichever benchmarks a filter selects.
    pictavo::PrintQuality();
    benchmark::Shutdown();
    return 0;
}
