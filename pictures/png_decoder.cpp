// PNG through libpng. libpng reports errors by longjmp: every call that can fail runs
// inside ReadHeader or ReadImage, whose only job is to catch that jump; their frames
// hold no objects with destructors. Everything with a destructor lives in LoadPngFile.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/picture_decoders.h"
#include "platform/translation.h"
#include "raster/alpha_bitmap.h"

namespace pictavo {

namespace {

using namespace decoder_support;

// How the decoded rows are laid out in the bitmap.
enum class PngForm {
    Index1,  // packed 1-bit indices (pf1bit)
    Index4,  // packed 4-bit indices (pf4bit)
    Index8,  // one index per byte (pf8bit)
    Bgr,     // pf24bit
    Bgra,    // pf32bit, premultiplied after reading
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char message[200] = {};
    bool shortRead = false;
    PngForm form = PngForm::Bgr;
    png_bytepp rows = nullptr;
    std::size_t rowCapacity = 0;  // bytes available in each row
    bool rowTooLong = false;

    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void PngError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, std::size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, reader->file) != length) {
        reader->shortRead = true;
        png_error(png, "short read");
    }
}

bool ReadHeader(PngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_set_read_fn(reader.png, &reader, PngRead);
    png_read_info(reader.png, reader.info);
    return true;
}

bool ReadImage(PngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_structp png = reader.png;
    const int colorType = png_get_color_type(png, reader.info);
    const int depth = png_get_bit_depth(png, reader.info);
    switch (reader.form) {
    case PngForm::Index1:
    case PngForm::Index4:
        break;  // PNG packs these rows just as the bitmap does
    case PngForm::Index8:
        if (depth < 8) png_set_packing(png);
        if (depth == 16) png_set_scale_16(png);
        break;
    case PngForm::Bgr:
        if (depth == 16) png_set_scale_16(png);
        png_set_bgr(png);
        break;
    case PngForm::Bgra:
        png_set_expand(png);  // palette to RGB, tRNS to alpha, low grey depths to 8 bits
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
        if (depth == 16) png_set_scale_16(png);
        png_set_bgr(png);
        break;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, reader.info);
    if (png_get_rowbytes(png, reader.info) > reader.rowCapacity) {
        reader.rowTooLong = true;
        return false;
    }
    png_read_image(png, reader.rows);
    return true;
}

// libpng's own 16-to-8-bit rounding (png_set_scale_16), so that a transparent colour
// from tRNS matches the pixels it was given for.
std::uint8_t Scale16(unsigned value) {
    int v = int(value >> 8);
    v += ((int(value & 0xFF) - v + 128) * 65535) >> 24;
    return std::uint8_t(v);
}

// A tRNS sample beyond the bit depth names no colour of the picture.
bool SampleFits(unsigned value, int depth) { return value <= (1u << depth) - 1; }

std::uint8_t ScaleSample(unsigned value, int depth) {
    if (depth == 16) return Scale16(value);
    return std::uint8_t(value * 255 / ((1u << depth) - 1));
}

// Unused entries stay black, so that every index a file may hold has a colour.
void PadTable(TColorTable& table, TPixelFormat format) {
    table.resize(std::size_t(1) << BitsPerPixelOf(format), clBlack);
}

}  // namespace

TBitmap LoadPngFile(const std::string& fileName, TRgbaImage* straight) {
    const std::string failText = Tr("Reading PNG image \"%s\" failed - %s");
    FilePtr file = OpenPictureFile(fileName, failText);
    if (!file) return {};

    PngReader reader;
    reader.file = file.get();
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, PngError, PngWarning);
    if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) Fail(failText, fileName, Tr("out of memory"));
    auto libraryFailure = [&] {
        Fail(failText, fileName,
             reader.shortRead ? ShortReadReason(reader.file) : std::string(reader.message));
    };

    if (!ReadHeader(reader)) libraryFailure();
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colorType, nullptr, nullptr,
                 nullptr);
    CheckPictureSize(width, height, failText, fileName);

    // The transparency: none, one colour, or an alpha channel.
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    const bool hasTrns =
        png_get_tRNS(reader.png, reader.info, &transAlpha, &transCount, &transColor) != 0;
    bool keyed = false;
    TColor key = clNone;
    TColorTable table;
    TPixelFormat format = pf24bit;

    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int paletteCount = 0;
        png_get_PLTE(reader.png, reader.info, &palette, &paletteCount);
        for (int i = 0; i < paletteCount; ++i)
            table.push_back(RGB(palette[i].red, palette[i].green, palette[i].blue));
        int translucent = 0, clearIndex = -1;
        if (hasTrns && transAlpha != nullptr) {
            for (int i = 0; i < transCount && i < paletteCount; ++i) {
                if (transAlpha[i] == 255) continue;
                ++translucent;
                if (transAlpha[i] == 0) clearIndex = i;
            }
        }
        if (translucent == 1 && clearIndex >= 0) {
            keyed = true;
            key = table[std::size_t(clearIndex)];
        }
        if (translucent > 0 && !keyed) {
            reader.form = PngForm::Bgra;
        } else {
            reader.form = depth == 1 ? PngForm::Index1 : depth == 4 ? PngForm::Index4 : PngForm::Index8;
        }
    } else if (colorType == PNG_COLOR_TYPE_GRAY) {
        table = GreyRamp(depth);
        reader.form = depth == 1 ? PngForm::Index1 : depth == 4 ? PngForm::Index4 : PngForm::Index8;
        if (hasTrns && transColor != nullptr && SampleFits(transColor->gray, depth)) {
            const std::uint8_t v = ScaleSample(transColor->gray, depth);
            keyed = true;
            key = RGB(v, v, v);
        }
    } else if (colorType == PNG_COLOR_TYPE_RGB) {
        reader.form = PngForm::Bgr;
        if (hasTrns && transColor != nullptr && SampleFits(transColor->red, depth) &&
            SampleFits(transColor->green, depth) && SampleFits(transColor->blue, depth)) {
            keyed = true;
            key = RGB(ScaleSample(transColor->red, depth), ScaleSample(transColor->green, depth),
                      ScaleSample(transColor->blue, depth));
        }
    } else {
        reader.form = PngForm::Bgra;  // grey + alpha, RGBA
    }

    switch (reader.form) {
    case PngForm::Index1: format = pf1bit; break;
    case PngForm::Index4: format = pf4bit; break;
    case PngForm::Index8: format = pf8bit; break;
    case PngForm::Bgr: format = pf24bit; break;
    case PngForm::Bgra: format = pf32bit; break;
    }

    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    if (BitsPerPixelOf(format) <= 8) {
        PadTable(table, format);
        bitmap.SetPalette(table);
    }
    // The bitmap within the budget, and rows (without their filter bytes) that deflate
    // can give from the file.
    const std::uint64_t fileBytes = FileBytes(file.get());
    CheckDecodedSize(std::uint64_t(DibRowBytes(int(width), BitsPerPixelOf(format))) * height, fileBytes,
                     width, height, failText, fileName);
    const std::uint64_t codedRowBytes =
        (std::uint64_t(width) * png_get_channels(reader.png, reader.info) * depth + 7) / 8;
    if (codedRowBytes * height > MaxDeflateOutput(fileBytes)) FailTooShort(failText, fileName);
    bitmap.SetSize(int(width), int(height));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bitmap.ScanLine(int(y));
    reader.rows = rows.data();
    reader.rowCapacity = bitmap.RowBytes();

    if (!ReadImage(reader)) {
        if (reader.rowTooLong) Fail(failText, fileName, Tr("unsupported pixel layout"));
        libraryFailure();
    }

    if (reader.form == PngForm::Bgra) {
        if (straight != nullptr) *straight = StraightRgbaOfBitmap(bitmap);
        PremultiplyStraightBitmap(bitmap);
    }
    if (keyed) {
        bitmap.SetTransparentColor(key);
        bitmap.SetTransparent(true);
    }
    return bitmap;
}

}  // namespace pictavo
