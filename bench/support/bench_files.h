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
#include <png.h>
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

// A picture of smooth gradients with some detail, quality 90, written to path; with an
// EXIF orientation other than 1 when one is given.
inline void WriteLargeJpeg(const std::string& path, int width = 4000, int height = 3000, int orientation = 1) {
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
    if (orientation != 1) {
        // "Exif", big-endian TIFF header, one entry: Orientation (274), SHORT, 1 value.
        const JOCTET exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 18, 0, 3, 0, 0, 0, 1,
                               0, JOCTET(orientation), 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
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

// The same kind of picture as an 8-bit RGB PNG, written row by row (a picture far larger
// than memory would hold whole).
inline void WriteLargePng(const std::string& path, int width, int height) {
    const std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out.get());
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * std::size_t(x)] = png_byte((std::int64_t(x) * 255) / width);
            row[3 * std::size_t(x) + 1] = png_byte((std::int64_t(y) * 255) / height);
            row[3 * std::size_t(x) + 2] = png_byte(((x / 40 + y / 40) % 2) ? 200 : 60);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace pictavo::bench
