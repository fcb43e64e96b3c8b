#include "icons/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace pictavo {

namespace {

// The PNG encoder's state. libpng reports errors by longjmp: every call that can fail runs
// inside WritePngImage, whose frame holds no objects with destructors.
struct TPngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::uint8_t* out = nullptr;  // room for the whole file, made before encoding
    std::size_t capacity = 0;
    std::size_t size = 0;

    ~TPngWriter() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

[[noreturn]] void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWriteWarning(png_structp, png_const_charp) {}

void PngWriteData(png_structp png, png_bytep data, std::size_t length) {
    auto* writer = static_cast<TPngWriter*>(png_get_io_ptr(png));
    if (length > writer->capacity - writer->size) png_error(png, "PNG larger than its room");
    std::memcpy(writer->out + writer->size, data, length);
    writer->size += length;
}

void PngFlush(png_structp) {}

bool WritePngImage(TPngWriter& writer, const TRgbaImage& image) {
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, &writer, PngWriteData, PngFlush);
    png_set_IHDR(writer.png, writer.info, png_uint_32(image.Width), png_uint_32(image.Height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(writer.png, writer.info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Each row's best filter, then runs only: as small as zlib's default search on scaled
    // pictures and flat icon art alike, in a seventh of the time.
    png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_strategy(writer.png, Z_RLE);
    png_write_info(writer.png, writer.info);
    for (int y = 0; y < image.Height; ++y)
        png_write_row(writer.png, image.Pixels.data() + std::size_t(y) * std::size_t(image.Width) * 4);
    png_write_end(writer.png, writer.info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const TRgbaImage& image) {
    if (image.Empty() || image.Pixels.size() != std::size_t(image.Width) * std::size_t(image.Height) * 4) return {};
    // Room for the largest PNG these pixels can give (deflate's worst case of the filtered
    // rows, the chunks around them), so that nothing is allocated while libpng runs.
    const std::uint64_t raw = std::uint64_t(image.Height) * (1 + 4 * std::uint64_t(image.Width));
    const std::uint64_t room = compressBound(uLong(raw)) + 12 * (raw / 4096 + 1) + 1024;
    std::vector<std::uint8_t> data(room);
    TPngWriter writer;
    writer.out = data.data();
    writer.capacity = data.size();
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, PngWriteError, PngWriteWarning);
    if (writer.png == nullptr) return {};
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr || !WritePngImage(writer, image)) return {};
    data.resize(writer.size);
    data.shrink_to_fit();  // the room above is far larger than the file
    return data;
}

}  // namespace pictavo
