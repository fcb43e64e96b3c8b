#pragma once
// Files the benchmarks work on: a folder of the run's own, removed when the program ends,
// and a photo-like large JPEG made in it.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <unistd.h>

namespace pictavo::bench {

// The folder of this run's files: <temp>/pictavo_bench_<what>_<pid>.
inline std::filesystem::path WorkDir(const std::string& what) {
    struct TWorkDir {
        std::filesystem::path path;
        explicit TWorkDir(std::filesystem::path p) : path(std::move(p)) { std::filesystem::create_directories(path); }
        ~TWorkDir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const TWorkDir dir(std::filesystem::temp_directory_path() /
                              ("pictavo_bench_" + what + "_" + std::to_string(::getpid())));
    return dir.path;
}

// A 4000 x 3000 picture of smooth gradients with some detail, quality 90, written to path.
inline void WriteLargeJpeg(const std::string& path) {
    const int width = 4000, height = 3000;
    const std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out.get());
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
}

}  // namespace pictavo::bench
