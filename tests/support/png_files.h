/*
 * Encodes samples given as plain numbers into a PNG file of a chosen colour type, bit depth and
 * interlacing. A test fills a PngSpec and passes it to WritePng, which sets the header, palette
 * and transparency, writes them, then packs the samples into rows for libpng. With headerOnly set
 * it stops after a short piece of image data instead, which leaves a file that is cut off.
 */
#pragma once
// PNG files written in a test with libpng, for the decoders to read back.

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pictavo::test {

using Bytes = std::vector<std::uint8_t>;

struct PngSpec {
    int width = 1, height = 1, colorType = PNG_COLOR_TYPE_RGB, depth = 8;
    bool interlace = false;
    // One number per channel whatever the depth, so width * height * channels of them; headerOnly
    // needs none.
    std::vector<unsigned> samples;  // row by row, every channel of every pixel
    std::vector<png_color> palette;
    Bytes transAlpha;                       // tRNS of a palette
    std::optional<png_color_16> transColor;  // tRNS of grey or RGB
    bool headerOnly = false;                 // the header and a little image data
};

// A palette pixel counts as one channel, since its sample is an index into the palette.
inline int Channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline void WritePng(const std::string& fileName, const PngSpec& spec) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.depth,
                 spec.colorType, spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.transAlpha.empty())
        png_set_tRNS(png, info, spec.transAlpha.data(), int(spec.transAlpha.size()), nullptr);
    if (spec.transColor) {
        png_color_16 color = *spec.transColor;
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    // Writes the chunks that come before the image data, so palette and transparency have to be
    // set by now.
    png_write_info(png, info);
    if (spec.headerOnly) {
        // A short image data chunk after the header, as the start of a real file has.
        const Bytes data = {0x78, 0x9C, 0xED, 0xC1, 0x01, 0x0D, 0x00, 0x00};
        // No png_write_end follows, so the file has no IEND chunk.
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data.data(), data.size());
    } else {
        const int channels = Channels(spec.colorType);
        // Rounds up to whole bytes: 9 grey pixels of depth 1 take (9 + 7) / 8 = 2.
        const std::size_t rowBytes = (std::size_t(spec.width) * channels * spec.depth + 7) / 8;
        std::vector<Bytes> rows(std::size_t(spec.height), Bytes(rowBytes, 0));
        for (int y = 0; y < spec.height; ++y) {
            for (int i = 0; i < spec.width * channels; ++i) {
                const unsigned v = spec.samples[std::size_t(y * spec.width * channels + i)];
                Bytes& row = rows[std::size_t(y)];
                // PNG stores 16-bit samples with the high byte first.
                if (spec.depth == 16) {
                    row[2 * i] = std::uint8_t(v >> 8);
                    row[2 * i + 1] = std::uint8_t(v);
                } else if (spec.depth == 8) {
                    row[i] = std::uint8_t(v);
                } else {
                    const int bit = i * spec.depth;
                    // Packs from the high bits down: at depth 2, sample 1 starts at bit 2 and is
                    // shifted left by 4. The row must start as zeros because bits are only added,
                    // and v must fit the depth or it spills into its neighbours.
                    row[bit / 8] |= std::uint8_t(v << (8 - spec.depth - bit % 8));
                }
            }
        }
        std::vector<png_bytep> pointers;
        for (Bytes& row : rows) pointers.push_back(row.data());
        // Takes complete rows and makes the Adam7 passes itself when interlacing is on, which is
        // why the whole picture is packed first.
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

}  // namespace pictavo::test
