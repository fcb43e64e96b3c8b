/*
 * Builds the test pictures in memory and pairs each with the size it was made with, then wraps the
 * decoders so that a test can run them without knowing the format. Pixel content mostly comes from
 * SampleValue, which depends only on position and channel, so no stored files or random seeds are
 * needed. A test writes a sample's bytes to a path with WriteBytes, passes that path to a loader's
 * load, and hands the text of a thrown error to isFormatError. The encoders keep no state between
 * calls.
 */
#include "tests/robustness/sample_pictures.h"

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <QBuffer>
#include <QByteArray>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "pictures/picture_decoders.h"
#include "pictures/svg_drawing.h"
#include "platform/exception.h"
#include "tests/support/gzip.h"
#include "tests/support/webp_encoding.h"
#include "tests/tiff/tiff_fixture.h"
#include "tiff/libtiff_reader.h"
#include "tiff/tiff_image.h"

namespace pictavo::test {

namespace {

// Gradients, an edge and a little noise: something every encoder has work with.
std::uint8_t SampleValue(int x, int y, int channel) {
    // Unsigned arithmetic wraps without undefined behaviour, and the shift keeps the top 5 of 32
    // bits, so noise lies between 0 and 31.
    const unsigned noise = (unsigned(x) * 2654435761u + unsigned(y) * 40503u + unsigned(channel) * 977u) >> 27;
    switch (channel) {
    case 0: return std::uint8_t(x * 11 + noise);
    // The vertical edge: from x = 5 to x = 6 the value jumps by 90, modulo 256.
    case 1: return std::uint8_t(y * 17 + (x > 5 ? 90 : 0));
    case 2: return std::uint8_t((x ^ y) * 23);
    // Channel 3 is used as alpha: every third diagonal is fully transparent, the rest lies between
    // 200 and 231, so the sum never overflows a byte.
    default: return std::uint8_t((x + y) % 3 == 0 ? 0 : 200 + noise);
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal instead of throwing, because compare clamps
    // the length and position 0 is valid for an empty string too.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "Reading <kind> image "<path>" failed - <reason>", with a reason.
std::function<bool(const std::string&, const std::string&)> DecoderError(const std::string& kind) {
    // kind is captured by value because the returned function outlives this call. The path is only
    // known when a message is checked, so the prefix is built then.
    return [kind](const std::string& message, const std::string& path) {
        const std::string prefix = "Reading " + kind + " image \"" + path + "\" failed - ";
        // Strictly longer than the prefix: a message that stops after "failed - " gives no reason
        // and is not accepted.
        return StartsWith(message, prefix) && message.size() > prefix.size();
    };
}

}  // namespace

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // Flushing here brings buffered write errors to light while they can still be thrown; the
    // stream's destructor would swallow them. A failed open ends here too, since the stream is
    // then already in a failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// ---------------------------------------------------------------------------------------
// Encoders

Bytes EncodePng(int width, int height, bool alpha) {
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const int channels = alpha ? 4 : 3;
    Bytes pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)] =
                    SampleValue(x, y, c);
    // With a null buffer the first call only works out the size needed; the second call writes
    // into a buffer of that size. The row stride of 0 in both means tightly packed rows, as pixels
    // is laid out.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    // The second call sets size to the bytes really written, so anything beyond them is cut off.
    out.resize(size);
    return out;
}

Bytes EncodeJpeg(int width, int height, bool progressive, bool grey) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // problems through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // A null buffer with size 0 makes libjpeg allocate and grow the output itself; the memory then
    // belongs to the caller.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and reset the other settings, so this call comes after
    // the former and before quality and progression.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(std::size_t(width) * std::size_t(cinfo.input_components));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < cinfo.input_components; ++c)
                row[std::size_t(x) * std::size_t(cinfo.input_components) + std::size_t(c)] = SampleValue(x, y, c);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress has flushed the last data.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // jpeg_destroy_compress does not release the memory destination's buffer, so it is freed here,
    // after the copy.
    std::free(buffer);
    return out;
}

namespace {

// Output callback for giflib: UserData is the Bytes given to EGifOpen. The full length is returned
// because giflib takes any other count as a write error.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

Bytes EncodeGif(int width, int height, bool interlaced, int transparentIndex) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
    GifColorType colors[16];
    for (int i = 0; i < 16; ++i)
        colors[i] = {GifByteType(i * 16), GifByteType(255 - i * 15), GifByteType((i * 71) & 0xFF)};
    // giflib accepts only a power of two as the colour count.
    ColorMapObject* map = GifMakeMapObject(16, colors);
    // Selects GIF89a, which the control extension needs; the version goes out with the screen
    // descriptor, so it must be set before that.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 4, 0, map);
    // Index 0 is a valid transparent colour, so a negative number stands for none. The control
    // block applies to the image that follows it and is therefore written before the image
    // descriptor.
    if (transparentIndex >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparentIndex;
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    // Without a local colour map the image uses the global one. The interlace flag does not
    // reorder anything: lines are stored as sent, so in an interlaced file the second line sent is
    // row 8 of the picture.
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // The remainder keeps each index inside the 16-colour map.
        for (int x = 0; x < width; ++x) row[std::size_t(x)] = GifPixelType(SampleValue(x, y, 0) % 16);
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
    // giflib made its own copy of the map for the screen descriptor, so this one is still ours to
    // free.
    GifFreeMapObject(map);
    return out;
}

// ---------------------------------------------------------------------------------------
// Samples

std::vector<SamplePicture> BmpSamples() {
    std::vector<SamplePicture> samples;
    const struct { TPixelFormat format; const char* name; } kinds[] = {
        {pf1bit, "1bit.bmp"}, {pf4bit, "4bit.bmp"}, {pf8bit, "8bit.bmp"},
        {pf16bit, "16bit.bmp"}, {pf24bit, "24bit.bmp"}, {pf32bit, "32bit.bmp"}};
    for (const auto& kind : kinds) {
        TBitmap bitmap;
        // Rows of 13 pixels need padding to 4 bytes at every depth but 32 bits: at 24 bits 39
        // bytes become 40, at 1 bit 2 become 4.
        bitmap.SetSize(13, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                bitmap.SetPixel(x, y, RGB(SampleValue(x, y, 0), SampleValue(x, y, 1), SampleValue(x, y, 2)));
        bitmap.SetPixelFormat(kind.format);
        samples.push_back({kind.name, bitmap.SaveToMemory(), 13, 7});
    }
    // RLE8, 4 x 3: a run, an absolute run, a delta, end of line and end of bitmap.
    Bytes rle8 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 8, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0,
                  1, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0, 255, 255, 255, 0, 3, 1, 0, 3, 1, 0, 1, 0, 0, 0, 0, 2, 1, 0, 2, 1, 0, 0, 0, 1};
    // Pixel data starts at 62, after 54 header bytes and two palette entries of 4. In the second
    // coded row the delta skips column 0 and the run fills columns 1 and 2; the third row has no
    // pixels at all.
    samples.push_back({"rle8.bmp", rle8, 4, 3});
    return samples;
}

std::vector<SamplePicture> PngSamples() {
    return {{"rgb.png", EncodePng(17, 9, false), 17, 9}, {"rgba.png", EncodePng(6, 11, true), 6, 11}};
}

// Straight RGBA of the sample values, fully opaque unless alpha.
Bytes SampleRgba(int width, int height, bool alpha) {
    // Opaque pictures keep their fourth byte, so the length is always width * height * 4: 532
    // bytes for 19 x 7.
    Bytes rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) rgba.push_back(c == 3 && !alpha ? 255 : SampleValue(x, y, c));
    return rgba;
}

std::vector<SamplePicture> WebpSamples() {
    return {{"lossy.webp", EncodeWebp(19, 7, SampleRgba(19, 7, false), false), 19, 7},
            {"lossy_alpha.webp", EncodeWebp(8, 12, SampleRgba(8, 12, true), false), 8, 12},
            {"lossless_alpha.webp", EncodeWebp(13, 5, SampleRgba(13, 5, true), true), 13, 5},
            {"animation.webp", EncodeWebpAnimation(6, 4, {SampleRgba(6, 4, true), SampleRgba(6, 4, false)}), 6, 4}};
}

std::vector<SamplePicture> SvgSamples() {
    // The raw strings need a delimiter because url(#g) is followed by a quote, which would end a
    // plain one.
    const std::string drawing =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="16"><defs><linearGradient id="g">)svg"
        R"svg(<stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient></defs>)svg"
        R"svg(<rect width="24" height="16" fill="url(#g)"/><circle cx="12" cy="8" r="5" fill-opacity="0.5"/></svg>)svg";
    return {{"drawing.svg", Bytes(drawing.begin(), drawing.end()), 24, 16},
            {"drawing.svgz", GzipBytes(drawing), 24, 16}};
}

std::vector<SamplePicture> JpegSamples() {
    // Sizes that are not multiples of 8 leave partly filled blocks at the edges: 9 x 17 takes 2 x
    // 3 blocks.
    return {{"baseline.jpg", EncodeJpeg(21, 10, false, false), 21, 10},
            {"grey.jpg", EncodeJpeg(9, 17, false, true), 9, 17},
            {"progressive.jpg", EncodeJpeg(48, 40, true, false), 48, 40}};
}

std::vector<SamplePicture> GifSamples() {
    // A height of 19 gives each of the four interlace passes some rows.
    return {{"plain.gif", EncodeGif(15, 8, false, -1), 15, 8},
            {"interlaced.gif", EncodeGif(7, 19, true, 2), 7, 19}};
}

std::vector<SamplePicture> TiffSamples() {
    std::vector<SamplePicture> samples;
    // Fills n bytes regardless of the picture's layout, so n must be the packed row size times the
    // height.
    auto rows = [](std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = SampleValue(int(i % 37), int(i / 37), int(i % 3));
        return b;
    };
    ImageFixture grey;
    grey.width = 9;
    grey.height = 6;
    grey.rowsPerStrip = 2;
    grey.rows = rows(9 * 6);
    samples.push_back({"grey8_strips.tif", MakeTiff(grey), 9, 6});

    ImageFixture rgb;
    rgb.width = 11;
    rgb.height = 5;
    rgb.bitsPerSample = {8, 8, 8};
    rgb.samplesPerPixel = 3;
    rgb.photometric = 2;
    rgb.compression = 5;
    rgb.predictor = true;
    rgb.rows = rows(11 * 5 * 3);
    samples.push_back({"rgb_lzw_predictor.tif", MakeTiff(rgb), 11, 5});

    ImageFixture palette;
    palette.width = 10;
    palette.height = 4;
    palette.bitsPerSample = {4};
    palette.photometric = 3;
    palette.compression = 5;
    palette.rowsPerStrip = 3;
    // A 4-bit palette has 16 colours, stored as 16 reds, 16 greens, then 16 blues. The largest
    // value, 47 * 1365 = 64155, still fits 16 bits.
    for (std::uint32_t i = 0; i < 48; ++i) palette.colorMap.push_back(i * 1365);
    // Ten 4-bit pixels pack into 5 bytes.
    palette.rows = rows(5 * 4);
    // Directory first, strips last: cutting the end cuts strips, not the directory.
    samples.push_back({"palette4_lzw.tif", MakeTiff(palette, 512), 10, 4});

    ImageFixture bilevel;
    bilevel.width = 12;
    bilevel.height = 3;
    bilevel.bitsPerSample = {1};
    bilevel.photometric = 0;
    // Twelve 1-bit pixels take one and a half bytes, rounded up to 2 because each row starts on a
    // byte.
    bilevel.rows = rows(2 * 3);
    samples.push_back({"bilevel.tif", MakeTiff(bilevel, 256), 12, 3});
    return samples;
}

// ---------------------------------------------------------------------------------------
// Loaders

std::vector<FormatLoader> BmpLoaders() {
    return {{"TBitmap::LoadFromFile", ".bmp",
             [](const std::string& path) {
                 TBitmap bitmap;
                 bitmap.LoadFromFile(path);
                 return bitmap;
             },
             // "<path>: <sentence>."
             [](const std::string& message, const std::string& path) {
                 // The 3 covers the colon, the space and the final full stop, so at least one
                 // character must stand between them.
                 return StartsWith(message, path + ": ") && message.size() > path.size() + 3 &&
                        message.back() == '.';
             }}};
}

std::vector<FormatLoader> PngLoaders() {
    return {{"LoadPngFile", ".png", [](const std::string& path) { return LoadPngFile(path); },
             DecoderError("PNG")}};
}

std::vector<FormatLoader> WebpLoaders() {
    return {{"LoadWebpFile", ".webp", [](const std::string& path) { return LoadWebpFile(path); },
             DecoderError("WebP")}};
}

std::vector<FormatLoader> SvgLoaders() {
    return {{"LoadSvgFile", ".svg", [](const std::string& path) { return LoadSvgFile(path); },
             DecoderError("SVG")}};
}

std::vector<FormatLoader> JpegLoaders() {
    return {{"LoadJpegFile", ".jpg", [](const std::string& path) { return LoadJpegFile(path); },
             DecoderError("JPEG")}};
}

std::vector<FormatLoader> GifLoaders() {
    return {{"LoadGifFile", ".gif", [](const std::string& path) { return LoadGifFile(path); },
             DecoderError("GIF")}};
}

namespace {

// This message does not name the file, so the path is taken only to fit isFormatError's signature.
bool IsTiffError(const std::string& message, const std::string&) {
    const std::string prefix = "Reading TIFF file failed - ";
    return StartsWith(message, prefix) && message.size() > prefix.size();
}

}  // namespace

std::vector<FormatLoader> TiffLoaders() {
    const auto isTiffError = IsTiffError;
    return {{"TTiffImage::LoadFromTifFile", ".tif",
             [](const std::string& path) {
                 TTiffImage image;
                 image.LoadFromTifFile(path);
                 return TBitmap(image);
             },
             isTiffError},
            {"TTiffImage::LoadFromTifFileEx", ".tif",
             [](const std::string& path) {
                 TTiffImage image;
                 image.LoadFromTifFileEx(path);
                 return TBitmap(image);
             },
             isTiffError},
            {"TTiffImage::LoadTiffFromStream", ".tif",
             [](const std::string& path) {
                 std::ifstream in(path, std::ios::binary);
                 // The extra parentheses keep this from being parsed as a function declaration.
                 const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                 QByteArray bytes(content.data(), qsizetype(content.size()));
                 // QBuffer refers to bytes without copying them, so bytes is declared first and
                 // outlives it.
                 QBuffer buffer(&bytes);
                 buffer.open(QIODevice::ReadOnly);
                 TTiffImage image;
                 image.LoadTiffFromStream(&buffer);
                 return TBitmap(image);
             },
             isTiffError}};
}

std::vector<FormatLoader> LibtiffLoaders() {
    // Kept apart from TiffLoaders so that tests choose this reader explicitly; its errors must
    // have the same prefix.
    return {{"LoadTiffWithLibtiff", ".tif", [](const std::string& path) { return LoadTiffWithLibtiff(path); },
             IsTiffError}};
}

}  // namespace pictavo::test
