// Pictures whose rows stream into the icon: pictavo-convert to the seven 32-bit Lanczos
// sizes against decoding alone, whole processes run in turn in each iteration so that both
// see the same machine. Counters: each side's median seconds and peak memory, and the
// ratio of the medians. Targets: at most 1.3 times the decoder; peak 24 MiB for 12 Mpx,
// 32 MiB for 48 Mpx, 64 MiB for 400 Mpx (PNG, LZW TIFF, and Deflate and JPEG tiles); a
// 108 Mpx 24-bit BMP within the peak of a streamed picture of its width, not of its size. A
// picture turned by a quarter has no memory target: it holds about a third of its stored rows.
// A 192 Mpx WebP, lossy or lossless, against dwebp, which holds the whole picture (and
// lossless, as ours, libwebp's ARGB plane of it).

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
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

const std::string& Jpeg(int width, int height, int orientation = 1) {
    static std::map<std::tuple<int, int, int>, std::string> made;
    std::string& path = made[{width, height, orientation}];
    if (path.empty()) {
        path = (WorkDir() / ("picture" + std::to_string(width) + "-" + std::to_string(orientation) + ".jpg")).string();
        pictavo::bench::WriteLargeJpeg(path, width, height, orientation);
    }
    return path;
}

void BM_Jpeg12MpxAgainstDjpeg(benchmark::State& state) {
    if (!Have("djpeg")) return state.SkipWithError("djpeg is not installed");
    const std::string& picture = Jpeg(4000, 3000);
    Compare(state, picture, {"djpeg", "-outfile", "/dev/null", picture}, "djpeg");
}
BENCHMARK(BM_Jpeg12MpxAgainstDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// Turned by a quarter (EXIF 6, as phones store upright photos): the stored rows the
// smallest entries' filter windows span are held.
void BM_TurnedJpeg12MpxAgainstDjpeg(benchmark::State& state) {
    if (!Have("djpeg")) return state.SkipWithError("djpeg is not installed");
    const std::string& picture = Jpeg(4000, 3000, 6);
    Compare(state, picture, {"djpeg", "-outfile", "/dev/null", picture}, "djpeg");
}
BENCHMARK(BM_TurnedJpeg12MpxAgainstDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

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

// The benchmarks' TIFF picture: a gradient under a checkerboard, at pixel (x, y) of a
// width x height picture.
void TiffPixel(int x, int y, int width, int height, std::uint8_t* rgb) {
    rgb[0] = std::uint8_t((std::int64_t(x) * 255) / width);
    rgb[1] = std::uint8_t((std::int64_t(y) * 255) / height);
    rgb[2] = std::uint8_t(((x / 40 + y / 40) % 2) ? 200 : 60 + (x * 7 + y) % 13);
}

using TTiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TTiffFile CreateRgbTiff(const std::string& path, int width, int height, std::uint16_t compression) {
    TTiffFile out(TIFFOpen(path.c_str(), "w"), &TIFFClose);
    if (!out) throw std::runtime_error("cannot create " + path);
    TIFF* tiff = out.get();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    return out;
}

// An 8-bit RGB TIFF in LZW strips of one row each (as tiffcp writes wide pictures),
// written through libtiff row by row.
void WriteLargeLzwTiff(const std::string& path, int width, int height) {
    const TTiffFile out = CreateRgbTiff(path, width, height, COMPRESSION_LZW);
    TIFF* tiff = out.get();
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) TiffPixel(x, y, width, height, &row[3 * std::size_t(x)]);
        if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0)
            throw std::runtime_error("cannot write " + path);
    }
}

// The same picture in 256 x 256 tiles, which only libtiff reads: Deflate with horizontal
// differencing, or JPEG (YCbCr, its colours subsampled 2 x 2).
void WriteLargeTiledTiff(const std::string& path, int width, int height, std::uint16_t compression) {
    constexpr int kTile = 256;
    const TTiffFile out = CreateRgbTiff(path, width, height, compression);
    TIFF* tiff = out.get();
    if (compression != COMPRESSION_JPEG) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
    std::vector<std::uint8_t> tile(std::size_t(kTile) * kTile * 3);
    for (int ty = 0; ty < height; ty += kTile)
        for (int tx = 0; tx < width; tx += kTile) {
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x)
                    TiffPixel(tx + x, ty + y, width, height, &tile[3 * (std::size_t(y) * kTile + std::size_t(x))]);
            if (TIFFWriteTile(tiff, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0) < 0)
                throw std::runtime_error("cannot write " + path);
        }
}

// Decoding alone: tiffinfo -D reads every strip through libtiff and prints nothing of it.
void BM_LzwTiff400MpxAgainstTiffinfo(benchmark::State& state) {
    if (!Have("tiffinfo")) return state.SkipWithError("tiffinfo is not installed");
    const std::string picture = (WorkDir() / "picture20000.tif").string();
    if (!fs::exists(picture)) WriteLargeLzwTiff(picture, 20000, 20000);
    Compare(state, picture, {"tiffinfo", "-D", picture}, "tiffinfo");
}
BENCHMARK(BM_LzwTiff400MpxAgainstTiffinfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Decoding alone for the tiled pictures: this program run with --decode-tiff, which
// decodes every tile through libtiff as tiffcp -c none does (JPEG to RGB) and keeps one.
// (tiffcp itself holds a tiled picture whole when it writes strips.)
constexpr char kDecodeTiff[] = "--decode-tiff";

int DecodeTiff(const char* path) {
    const TTiffFile in(TIFFOpen(path, "r"), &TIFFClose);
    if (!in) return 1;
    TIFF* tiff = in.get();
    std::uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize64(tiff)));
    for (std::uint32_t i = 0; i < TIFFNumberOfTiles(tiff); ++i)
        if (TIFFReadEncodedTile(tiff, i, tile.data(), tmsize_t(tile.size())) < 0) return 1;
    return 0;
}

std::string ThisProgram() { return fs::read_symlink("/proc/self/exe").string(); }

void CompareTiled(benchmark::State& state, std::uint16_t compression, const char* name) {
    const std::string picture = (WorkDir() / (std::string("tiled20000_") + name + ".tif")).string();
    if (!fs::exists(picture)) WriteLargeTiledTiff(picture, 20000, 20000, compression);
    Compare(state, picture, {ThisProgram(), kDecodeTiff, picture}, "decoding");
}

void BM_DeflateTiledTiff400MpxAgainstDecoding(benchmark::State& state) {
    CompareTiled(state, COMPRESSION_ADOBE_DEFLATE, "deflate");
}
BENCHMARK(BM_DeflateTiledTiff400MpxAgainstDecoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegTiledTiff400MpxAgainstDecoding(benchmark::State& state) {
    CompareTiled(state, COMPRESSION_JPEG, "jpeg");
}
BENCHMARK(BM_JpegTiledTiff400MpxAgainstDecoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A 24-bit bottom-up BMP, written row by row.
void WriteLargeBmp(const std::string& path, int width, int height) {
    const std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) throw std::runtime_error("cannot create " + path);
    const std::uint64_t rowBytes = (std::uint64_t(width) * 3 + 3) / 4 * 4;
    const std::uint64_t size = 54 + rowBytes * std::uint64_t(height);
    std::vector<std::uint8_t> header(54, 0);
    const auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, std::uint64_t(width), 4);
    put(22, std::uint64_t(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, rowBytes * std::uint64_t(height), 4);
    std::vector<std::uint8_t> row(rowBytes, 0);
    bool written = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
    for (int y = height - 1; y >= 0 && written; --y) {
        for (int x = 0; x < width; ++x) {
            row[3 * std::size_t(x)] = std::uint8_t(((x / 40 + y / 40) % 2) ? 200 : 60 + (x * 7 + y) % 13);
            row[3 * std::size_t(x) + 1] = std::uint8_t((std::int64_t(y) * 255) / height);
            row[3 * std::size_t(x) + 2] = std::uint8_t((std::int64_t(x) * 255) / width);
        }
        written = std::fwrite(row.data(), 1, row.size(), out.get()) == row.size();
    }
    if (!written) throw std::runtime_error("cannot write " + path);
}

// Decoding alone: bmptopnm reads the whole bitmap and writes it to /dev/null.
void BM_Bmp108MpxAgainstBmptopnm(benchmark::State& state) {
    if (!Have("bmptopnm")) return state.SkipWithError("bmptopnm is not installed");
    const std::string picture = (WorkDir() / "picture12000.bmp").string();
    if (!fs::exists(picture)) WriteLargeBmp(picture, 12000, 9000);
    Compare(state, picture, {"sh", "-c", "exec bmptopnm \"$0\" >/dev/null 2>&1", picture}, "bmptopnm");
}
BENCHMARK(BM_Bmp108MpxAgainstBmptopnm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A 16000 x 12000 WebP of gradients and squares with a grain of noise, lossy (quality 80)
// or lossless (the fastest method), through libwebp's encoder.
void EncodeLargeWebp(const std::string& path, bool lossless) {
    constexpr int width = 16000, height = 12000;
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgb.data() + (std::size_t(y) * width + std::size_t(x)) * 3;
            const std::uint32_t grain = (std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) >> 28;
            p[0] = std::uint8_t((std::int64_t(x) * 239) / width + grain);
            p[1] = std::uint8_t((std::int64_t(y) * 239) / height + grain);
            p[2] = std::uint8_t(((x / 40 + y / 40) % 2) ? 200 : 60 + (x * 7 + y) % 13);
        }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp");
    config.lossless = lossless ? 1 : 0;
    config.quality = lossless ? 0 : 80;
    config.method = lossless ? 0 : 3;
    // The modes of 750000 macroblocks only fit the first partition's 512 KiB this way.
    config.segments = 1;
    config.partition_limit = 100;
    picture.use_argb = lossless ? 1 : 0;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPPictureImportRGB(&picture, rgb.data(), width * 3) && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    if (encoded) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(writer.mem), std::streamsize(writer.size));
    WebPMemoryWriterClear(&writer);
    if (!encoded) throw std::runtime_error("cannot encode " + path);
}

// Encoded in a child process: the kernel passes this process's peak memory on to the
// programs it starts, which would then count the encoder's.
void WriteLargeWebp(const std::string& path, bool lossless) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            EncodeLargeWebp(path, lossless);
        } catch (const std::exception&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot encode " + path);
}

// Decoding alone: dwebp into a PPM on /dev/null (it decodes the whole picture first).
void WebpAgainstDwebp(benchmark::State& state, bool lossless) {
    if (!Have("dwebp")) return state.SkipWithError("dwebp is not installed");
    const std::string picture = (WorkDir() / (lossless ? "lossless16000.webp" : "lossy16000.webp")).string();
    if (!fs::exists(picture)) WriteLargeWebp(picture, lossless);
    Compare(state, picture, {"dwebp", "-quiet", "-ppm", picture, "-o", "/dev/null"}, "dwebp");
}

void BM_LossyWebp192MpxAgainstDwebp(benchmark::State& state) { WebpAgainstDwebp(state, false); }
BENCHMARK(BM_LossyWebp192MpxAgainstDwebp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LosslessWebp192MpxAgainstDwebp(benchmark::State& state) { WebpAgainstDwebp(state, true); }
BENCHMARK(BM_LosslessWebp192MpxAgainstDwebp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == kDecodeTiff) return DecodeTiff(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
