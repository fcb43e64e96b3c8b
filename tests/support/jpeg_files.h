/*
 * Encodes a pixel buffer as a JPEG file whose size, colour spaces, scan type, chroma sampling and
 * Exif data the test chooses. A test fills a JpegSpec, directly or through Jpeg(), may put the
 * result of ExifSegment into its exif field, and hands it to WriteJpeg with the pixels. WriteJpeg
 * drives libjpeg, whose calls depend on their order. ExifSegment builds its bytes by hand, so that
 * type, count and value can also be unusual ones.
 */
#pragma once
// JPEG files written in a test with libjpeg, for the decoders to read back.

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

using Bytes = std::vector<std::uint8_t>;

struct JpegSpec {
    int width = 16, height = 16;
    J_COLOR_SPACE input = JCS_RGB;    // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;  // the file's colour space
    bool progressive = false;
    bool fullChroma = true;  // 4:4:4, so that colours stay put at block edges
    Bytes exif;              // an APP1 segment, when not empty
};

inline JpegSpec Jpeg(int width, int height, J_COLOR_SPACE input = JCS_RGB, J_COLOR_SPACE stored = JCS_YCbCr,
              bool progressive = false) {
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.input = input;
    spec.stored = stored;
    spec.progressive = progressive;
    return spec;
}

// pixels must hold height rows of width times 1, 3 or 4 bytes, without padding; the size is not
// checked. If the file cannot be opened, the assertion records a failure and returns from this
// function, not from the caller.
inline void WriteJpeg(const std::string& fileName, const JpegSpec& spec, const Bytes& pixels) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(spec.width);
    cinfo.image_height = JDIMENSION(spec.height);
    cinfo.input_components = spec.input == JCS_GRAYSCALE ? 1 : spec.input == JCS_CMYK ? 4 : 3;
    cinfo.in_color_space = spec.input;
    jpeg_set_defaults(&cinfo);
    // Follows the defaults, which pick a colour space themselves, and precedes the sampling
    // factors, which this call sets anew.
    jpeg_set_colorspace(&cinfo, spec.stored);
    jpeg_set_quality(&cinfo, 98, TRUE);
    if (spec.fullChroma) {
        for (int i = 0; i < cinfo.num_components; ++i) {
            cinfo.comp_info[i].h_samp_factor = 1;
            cinfo.comp_info[i].v_samp_factor = 1;
        }
    }
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers belong between the start of compression and the first scanline.
    if (!spec.exif.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.exif.data(), unsigned(spec.exif.size()));
    const std::size_t rowBytes = std::size_t(spec.width) * std::size_t(cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// An APP1 segment whose first directory holds one Orientation entry.
inline Bytes ExifSegment(bool bigEndian, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Bytes tiff = {std::uint8_t(bigEndian ? 'M' : 'I'), std::uint8_t(bigEndian ? 'M' : 'I')};
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff.push_back(std::uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    put(42, 2);
    put(8, 4);
    put(2, 2);  // entries: an unrelated one first
    put(0x010F, 2), put(2, 2), put(1, 4), put(0, 4);
    put(274, 2), put(type, 2), put(count, 4);
    // A SHORT fills the first two of the four value bytes in either byte order: a big-endian 6 is
    // stored as 00 06 00 00.
    if (type == 3) put(value, 2), put(0, 2);
    else put(value, 4);
    put(0, 4);
    Bytes segment(6 + tiff.size());
    // The sixth byte is the literal's own terminator, which gives the two zeros after Exif.
    std::copy_n("Exif\0", 6, segment.begin());
    std::copy(tiff.begin(), tiff.end(), segment.begin() + 6);
    return segment;
}

}  // namespace pictavo::test
