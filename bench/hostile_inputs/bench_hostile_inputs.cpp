// Small files whose headers announce huge pictures (and a progressive JPEG of very many
// scans), each converted by a pictavo-convert process of its own. Reported per file: the
// process's peak resident memory and wall time against the budget (64 MiB + 2000 bytes per
// byte of the file, 1 s), and the same for ImageMagick's convert when it is on the PATH.
// The kernel counts a spawned child's peak from the benchmark's own resident size at the
// spawn, so small peaks read as that size (some 13 to 18 MiB).

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_files.h"
#include "bench/support/processes.h"
#include "tests/support/png_chunks.h"

namespace {

using pictavo::test::AppendPngChunk;
using Bytes = std::vector<std::uint8_t>;

std::string PathOf(const std::string& name) { return (pictavo::bench::WorkDir("hostile") / name).string(); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
    // The one check after the write also catches a file that could not be opened, because a stream
    // that failed to open stays in its failed state and the write then does nothing.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty result, not an error: the iterator over a failed
// stream is at its end from the start.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Overwrites n bytes in place with the low n bytes of v, the most significant first: 16000
// (0x3E80) in four bytes becomes 00 00 3E 80. The vector must already reach at + n, since indexing
// neither grows it nor checks the range.
void PutBig(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * (n - 1 - i)));
}
// The same with the least significant byte first, as GIF and BMP store their numbers: 16000 in two
// bytes becomes 80 3E.
void PutLittle(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// The chunks are well formed and only the amount of pixel data disagrees with the header. At 16000
// x 16000 in 8-bit RGB the rows with their filter bytes come to 16000 * 48001 = 768,016,000 bytes,
// while the IDAT unpacks to 256.
Bytes PngAnnouncing(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13, 0);
    PutBig(ihdr, 0, width, 4);
    PutBig(ihdr, 4, height, 4);
    ihdr[8] = 8;
    ihdr[9] = 2;
    AppendPngChunk(png, "IHDR", ihdr);
    // compressBound gives the worst-case size to allocate; compress then replaces `size` with the
    // bytes really used, and the resize cuts the rest off so that the chunk carries no padding.
    Bytes raw(256, 0), packed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(packed.size());
    compress(packed.data(), &size, raw.data(), uLong(raw.size()));
    packed.resize(size);
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A flat grey or colour picture through libjpeg.
Bytes EncodeJpeg(int width, int height, bool progressive, int components) {
    // Each call overwrites this same file, so two pictures cannot be encoded at the same time.
    const std::string path = PathOf("encoded.jpg");
    FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so there is no failure for
    // the callers to handle.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are derived from in_color_space, so that must be set first; the progressive
    // script is in turn built on the defaults and has to follow them.
    jpeg_set_defaults(&cinfo);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components), 128);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
    return ReadBytes(path);
}

// Encodes a real 16 x 16 picture and then changes only the size in its frame header, so tables and
// scans stay genuine but cover far fewer blocks than announced.
Bytes JpegAnnouncing(std::uint16_t width, std::uint16_t height, bool progressive) {
    Bytes jpeg = EncodeJpeg(16, 16, progressive, 3);
    const std::uint8_t frame = progressive ? 0xC2 : 0xC0;
    // Starts past the two bytes of the start marker. The bound keeps the last byte patched, i + 8,
    // inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == frame) {
            // After the marker come two bytes of length and one of precision, so the height is at
            // i + 5 and the width at i + 7. Height comes first here, unlike in PNG.
            PutBig(jpeg, i + 5, height, 2);
            PutBig(jpeg, i + 7, width, 2);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header");
}

// A flat 2048 x 2048 grey progressive picture whose last scan (a cheap end-of-band run over
// all blocks) is repeated until the file holds about `scans` scans.
Bytes JpegOfManyScans(int scans) {
    Bytes jpeg = EncodeJpeg(2048, 2048, true, 1);
    std::size_t lastScan = 0;
    // Keeps the last match. Inside coded data an FF byte is followed by a stuffed 00, so FF DA
    // found there can only be the start of a scan.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    // The copy begins at the scan marker, so tables written ahead of it are not repeated; a
    // decoder keeps them defined for the scans that follow.
    const Bytes scan(jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.end() - 2);  // up to EOI
    Bytes out(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < scans; ++i) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Screen and image sizes are set apart because a reader may allocate for either: one case
// announces a 16000 x 16000 screen around a complete 1 x 1 image, the other an image of 16,000,000
// pixels with data for one.
Bytes GifAnnouncing(std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t width, std::uint16_t height) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    PutLittle(gif, 6, screenWidth, 2);
    PutLittle(gif, 8, screenHeight, 2);
    Bytes descriptor = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLittle(descriptor, 5, width, 2);
    PutLittle(descriptor, 7, height, 2);
    gif.insert(gif.end(), descriptor.begin(), descriptor.end());
    gif.insert(gif.end(), {2, 2, 0x4C, 0x01, 0, 0x3B});  // a clear code and one pixel
    return gif;
}

Bytes BmpAnnouncing(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression) {
    // 54 bytes of headers, a colour table of 256 * 4 = 1024 bytes left black, and 64 bytes of
    // pixels: 1142 in all. The 24-bit case keeps the unneeded table, which the pixel offset of
    // 1078 skips; its 10000 x 10000 pixels would take 300,000,000 bytes.
    Bytes b(54 + 1024 + 64, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLittle(b, 2, std::uint32_t(b.size()), 4);
    PutLittle(b, 10, 54 + 1024, 4);
    PutLittle(b, 14, 40, 4);
    PutLittle(b, 18, std::uint32_t(width), 4);
    PutLittle(b, 22, std::uint32_t(height), 4);
    PutLittle(b, 26, 1, 2);
    PutLittle(b, 28, std::uint32_t(bits), 2);
    PutLittle(b, 30, compression, 4);
    b[b.size() - 2] = 0;  // RLE: end of bitmap
    b[b.size() - 1] = 1;
    return b;
}

// A nonzero result tells libtiff that the message has been dealt with, so it does not go on to the
// global handler, which would print it.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A TIFF through libtiff whose one strip (or tile) holds 64 bytes.
Bytes TiffAnnouncing(const char* mode, std::uint16_t compression, std::uint16_t photometric, std::uint16_t bits,
                     std::uint16_t samples, std::uint32_t width, std::uint32_t height, std::uint32_t tile = 0) {
    const std::string path = PathOf("announcing.tif");
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // The options are needed only for the opening and can be freed at once, whether or not it
    // succeeded.
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) throw std::runtime_error("libtiff cannot write " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    Bytes data(64, 0x55);
    if (tile != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        // A raw write bypasses the codec, so the 64 bytes land in the file as they are, whatever
        // compression the tags name. With a tile of 16384 in 8-bit RGB, a 16 x 16 picture
        // announces a tile of 16384 * 16384 * 3 = 805,306,368 bytes.
        TIFFWriteRawTile(tif, 0, data.data(), tmsize_t(data.size()));
    } else {
        // As many rows per strip as the picture is high makes the whole picture one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        TIFFWriteRawStrip(tif, 0, data.data(), tmsize_t(data.size()));
    }
    // Closing writes the directory with the tags, so the file can only be read back after this.
    TIFFClose(tif);
    return ReadBytes(path);
}

using pictavo::bench::TProcessRun;

// pictavo-convert and the peer, their messages left out of the benchmark's output.
TProcessRun RunQuietly(const std::vector<std::string>& arguments) {
    return pictavo::bench::RunProcess(arguments, {"/dev/null", true});
}

bool HavePeer() {
    // Asked once and remembered, so later cases start no further process for it.
    static const bool found = RunQuietly({"convert", "-version"}).ExitCode == 0;
    return found;
}

void Hostile(benchmark::State& state, const std::string& name, const std::function<Bytes()>& make) {
    const std::string in = PathOf(name), out = PathOf(name + ".ico");
    const Bytes file = make();
    WriteBytes(in, file);
    // For the 1142-byte BMP this is 64 + 2,284,000 / 1,048,576, about 66.2 MiB.
    const double budgetMiB = 64.0 + 2000.0 * double(file.size()) / (1 << 20);
    TProcessRun ours, peer;
    for (auto _ : state) {
        const TProcessRun run = RunQuietly({PICTAVO_CONVERT, in, out});
        // Peak and time each keep their worst value, possibly from different runs, while the exit
        // code is that of the last run. It is only reported: no value of it fails the case.
        if (run.PeakMiB > ours.PeakMiB) ours.PeakMiB = run.PeakMiB;
        if (run.WallSeconds > ours.WallSeconds) ours.WallSeconds = run.WallSeconds;
        ours.ExitCode = run.ExitCode;
    }
    state.counters["file_bytes"] = double(file.size());
    state.counters["peak_MiB"] = ours.PeakMiB;
    state.counters["budget_MiB"] = budgetMiB;
    state.counters["peak_of_budget"] = ours.PeakMiB / budgetMiB;
    state.counters["seconds"] = ours.WallSeconds;
    state.counters["exit"] = ours.ExitCode;
    // The peer runs once, after the loop, so its time stays out of the benchmark's own figure; its
    // single run is set against the worst of ours.
    if (HavePeer()) {
        // The peer gets the same limits a careful caller would give it: none here, its
        // own policy decides.
        peer = RunQuietly({"convert", in, PathOf(name + ".peer.ico")});
        state.counters["peer_peak_MiB"] = peer.PeakMiB;
        state.counters["peer_seconds"] = peer.WallSeconds;
        state.counters["peak_vs_peer"] = peer.PeakMiB > 0 ? ours.PeakMiB / peer.PeakMiB : 0;
    }
    // Going over budget only labels the row; the benchmark still completes.
    if (ours.PeakMiB > budgetMiB || ours.WallSeconds > 1.0) state.SetLabel("OVER BUDGET");
}

struct Case {
    const char* name;
    // Called when the case runs, not when it is registered, so cases left out by a filter build no
    // file.
    std::function<Bytes()> make;
};

// Each name serves as benchmark name and as file name in the shared directory, so it must be
// unique. In the TIFF modes libtiff reads "b" as big-endian, not binary, and "8" as BigTIFF.
const Case kCases[] = {
    {"png_16000x16000.png", [] { return PngAnnouncing(16000, 16000); }},
    {"png_4000x4000.png", [] { return PngAnnouncing(4000, 4000); }},
    {"jpeg_progressive_3091x59440.jpg", [] { return JpegAnnouncing(3091, 59440, true); }},
    {"jpeg_baseline_16000x16000.jpg", [] { return JpegAnnouncing(16000, 16000, false); }},
    {"jpeg_baseline_4000x4000.jpg", [] { return JpegAnnouncing(4000, 4000, false); }},
    {"jpeg_1000_scans.jpg", [] { return JpegOfManyScans(1000); }},
    {"gif_screen_16000x16000.gif", [] { return GifAnnouncing(16000, 16000, 1, 1); }},
    {"gif_image_4000x4000.gif", [] { return GifAnnouncing(4000, 4000, 4000, 4000); }},
    {"bmp_24bit_10000x10000.bmp", [] { return BmpAnnouncing(10000, 10000, 24, 0); }},
    {"bmp_rle8_16000x16000.bmp", [] { return BmpAnnouncing(16000, 16000, 8, 1); }},
    {"tiff_own_none_10000x10000.tif", [] { return TiffAnnouncing("w", COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3, 10000, 10000); }},
    {"tiff_own_lzw_8000x8000.tif", [] { return TiffAnnouncing("w", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 1, 8000, 8000); }},
    {"tiff_deflate_be_10000x10000.tif",
     [] { return TiffAnnouncing("wb", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 8, 3, 10000, 10000); }},
    {"tiff_g4_16000x16000.tif",
     [] { return TiffAnnouncing("w", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, 16000, 16000); }},
    {"tiff_jpeg_8000x8000.tif", [] { return TiffAnnouncing("w", COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 8, 1, 8000, 8000); }},
    {"tiff_tile_16384.tif",
     [] { return TiffAnnouncing("w", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 8, 3, 16, 16, 16384); }},
    {"tiff_packbits_16bit_8000x8000.tif",
     [] { return TiffAnnouncing("w8", COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 16, 3, 8000, 8000); }},
};

// The initializer registers the cases before main runs. kCases must stay above it, since objects
// in one source file are initialized in order of definition.
const bool kRegistered = [] {
    for (const Case& c : kCases) {
        // The lambda holds its own copy of the case. Real time is used because the work happens in
        // a child process, whose CPU time is not the benchmark's.
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) { Hostile(state, c.name, c.make); })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
