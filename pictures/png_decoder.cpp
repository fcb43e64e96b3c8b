// PNG through libpng. libpng reports errors by longjmp: every call that can fail runs
// inside ReadHeader, ReadImage or ReadStreamedRows, whose only job is to catch that jump;
// their frames hold no objects with destructors. Everything with a destructor lives in
// PngFile.

#include <png.h>

#include <csetjmp>
#include <memory>
#include <cstdio>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_rows.h"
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
    // Streamed: rows go to sink, indices through table (blue-green-red) via indexRow.
    TRowSink* sink = nullptr;
    const TColorTable* table = nullptr;
    std::uint8_t* indexRow = nullptr;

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

// The rows of a picture that is not interlaced into reader.sink: indices (unpacked to a
// byte) as the colours of the table, the others as blue-green-red or straight RGBA bytes.
bool ReadStreamedRows(PngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_structp png = reader.png;
    const int colorType = png_get_color_type(png, reader.info);
    const int depth = png_get_bit_depth(png, reader.info);
    const bool indexed = reader.form == PngForm::Index1 || reader.form == PngForm::Index4 || reader.form == PngForm::Index8;
    if (depth < 8 && indexed) png_set_packing(png);
    if (depth == 16) png_set_scale_16(png);
    if (reader.form == PngForm::Bgr) png_set_bgr(png);
    if (reader.form == PngForm::Bgra) {
        png_set_expand(png);
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, reader.info);
    if (png_get_rowbytes(png, reader.info) > reader.rowCapacity) {
        reader.rowTooLong = true;
        return false;
    }
    const png_uint_32 width = png_get_image_width(png, reader.info), height = png_get_image_height(png, reader.info);
    for (png_uint_32 y = 0; y < height; ++y) {
        std::uint8_t* out = reader.sink->NextRow();
        png_read_row(png, indexed ? reader.indexRow : out, nullptr);
        if (indexed) {
            const TColorTable& table = *reader.table;
            for (png_uint_32 x = 0; x < width; ++x, out += 3) {
                const TColor colour = table[reader.indexRow[x]];
                out[0] = GetBValue(colour);
                out[1] = GetGValue(colour);
                out[2] = GetRValue(colour);
            }
        }
        reader.sink->RowDone();
    }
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

// How a PNG file's pixels are read, from its header.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    bool keyed = false;
    TColor key = clNone;
    TColorTable table;  // padded to the format's size
    TPixelFormat format = pf24bit;
};

// An open PNG file with its header read.
class PngFile {
public:
    // An empty file leaves Empty() true; a header that cannot be read throws.
    explicit PngFile(const std::string& fileName)
        : fileName_(fileName), failText_(Tr("Reading PNG image \"%s\" failed - %s")) {
        file_ = OpenPictureFile(fileName, failText_);
        if (!file_) return;
        reader_.file = file_.get();
        reader_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader_, PngError, PngWarning);
        if (reader_.png != nullptr) reader_.info = png_create_info_struct(reader_.png);
        if (reader_.info == nullptr) Fail(failText_, fileName, Tr("out of memory"));
        if (!ReadHeader(reader_)) LibraryFailure();
        png_get_IHDR(reader_.png, reader_.info, &layout_.width, &layout_.height, &layout_.depth, &layout_.colorType,
                     nullptr, nullptr, nullptr);
    }
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    bool Empty() const { return !file_; }
    PngReader& Reader() { return reader_; }
    const PngLayout& Layout() const { return layout_; }
    const std::string& FailText() const { return failText_; }
    bool Interlaced() const { return png_get_interlace_type(reader_.png, reader_.info) != PNG_INTERLACE_NONE; }
    std::uint64_t Bytes() const { return FileBytes(file_.get()); }

    // The transparency (none, one colour, or an alpha channel) and the form of the rows.
    void ChooseForm() {
        PngLayout& l = layout_;
        png_bytep transAlpha = nullptr;
        int transCount = 0;
        png_color_16p transColor = nullptr;
        const bool hasTrns = png_get_tRNS(reader_.png, reader_.info, &transAlpha, &transCount, &transColor) != 0;
        const int depth = l.depth;
        if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp palette = nullptr;
            int paletteCount = 0;
            png_get_PLTE(reader_.png, reader_.info, &palette, &paletteCount);
            for (int i = 0; i < paletteCount; ++i) l.table.push_back(RGB(palette[i].red, palette[i].green, palette[i].blue));
            int translucent = 0, clearIndex = -1;
            if (hasTrns && transAlpha != nullptr) {
                for (int i = 0; i < transCount && i < paletteCount; ++i) {
                    if (transAlpha[i] == 255) continue;
                    ++translucent;
                    if (transAlpha[i] == 0) clearIndex = i;
                }
            }
            if (translucent == 1 && clearIndex >= 0) {
                l.keyed = true;
                l.key = l.table[std::size_t(clearIndex)];
            }
            if (translucent > 0 && !l.keyed) {
                reader_.form = PngForm::Bgra;
            } else {
                reader_.form = depth == 1 ? PngForm::Index1 : depth == 4 ? PngForm::Index4 : PngForm::Index8;
            }
        } else if (l.colorType == PNG_COLOR_TYPE_GRAY) {
            l.table = GreyRamp(depth);
            reader_.form = depth == 1 ? PngForm::Index1 : depth == 4 ? PngForm::Index4 : PngForm::Index8;
            if (hasTrns && transColor != nullptr && SampleFits(transColor->gray, depth)) {
                const std::uint8_t v = ScaleSample(transColor->gray, depth);
                l.keyed = true;
                l.key = RGB(v, v, v);
            }
        } else if (l.colorType == PNG_COLOR_TYPE_RGB) {
            reader_.form = PngForm::Bgr;
            if (hasTrns && transColor != nullptr && SampleFits(transColor->red, depth) &&
                SampleFits(transColor->green, depth) && SampleFits(transColor->blue, depth)) {
                l.keyed = true;
                l.key = RGB(ScaleSample(transColor->red, depth), ScaleSample(transColor->green, depth),
                            ScaleSample(transColor->blue, depth));
            }
        } else {
            reader_.form = PngForm::Bgra;  // grey + alpha, RGBA
        }
        switch (reader_.form) {
        case PngForm::Index1: l.format = pf1bit; break;
        case PngForm::Index4: l.format = pf4bit; break;
        case PngForm::Index8: l.format = pf8bit; break;
        case PngForm::Bgr: l.format = pf24bit; break;
        case PngForm::Bgra: l.format = pf32bit; break;
        }
        if (BitsPerPixelOf(l.format) <= 8) PadTable(l.table, l.format);
    }

    // Rows (without their filter bytes) that deflate can give from the file.
    void CheckCodedRows() {
        const std::uint64_t codedRowBytes =
            (std::uint64_t(layout_.width) * png_get_channels(reader_.png, reader_.info) * layout_.depth + 7) / 8;
        if (codedRowBytes * layout_.height > MaxDeflateOutput(Bytes())) FailTooShort(failText_, fileName_);
    }

    [[noreturn]] void LibraryFailure() {
        if (reader_.rowTooLong) Fail(failText_, fileName_, Tr("unsupported pixel layout"));
        Fail(failText_, fileName_, reader_.shortRead ? ShortReadReason(reader_.file) : std::string(reader_.message));
    }

private:
    std::string fileName_;
    std::string failText_;
    FilePtr file_;
    PngReader reader_;
    PngLayout layout_;
};

class PngRowReader final : public TPictureRowReader {
public:
    explicit PngRowReader(std::unique_ptr<PngFile> png) : png_(std::move(png)) {
        const PngLayout& layout = png_->Layout();
        info_.Width = int(layout.width);
        info_.Height = int(layout.height);
        info_.Format = png_->Reader().form == PngForm::Bgra ? TRowFormat::Rgba32 : TRowFormat::Bgr24;
        info_.OwnTransparentColor = layout.keyed ? layout.key : clNone;
    }

    void ReadRows(TRowSink& sink) override {
        PngReader& reader = png_->Reader();
        const std::size_t width = png_->Layout().width;
        const bool indexed = reader.form != PngForm::Bgr && reader.form != PngForm::Bgra;
        std::vector<std::uint8_t> indexRow(indexed ? width : 0);
        reader.sink = &sink;
        reader.table = &png_->Layout().table;
        reader.indexRow = indexRow.data();
        reader.rowCapacity = indexed ? width : width * std::size_t(RowFormatBytes(info_.Format));
        if (!ReadStreamedRows(reader)) png_->LibraryFailure();
    }

private:
    std::unique_ptr<PngFile> png_;
};

}  // namespace

TBitmap LoadPngFile(const std::string& fileName, TRgbaImage* straight) {
    PngFile png(fileName);
    if (png.Empty()) return {};
    PngReader& reader = png.Reader();
    const PngLayout& layout = png.Layout();
    const png_uint_32 width = layout.width, height = layout.height;
    CheckPictureSize(width, height, png.FailText(), fileName);
    png.ChooseForm();

    TBitmap bitmap;
    bitmap.SetPixelFormat(layout.format);
    if (BitsPerPixelOf(layout.format) <= 8) bitmap.SetPalette(layout.table);
    // The bitmap within the budget, and rows that deflate can give from the file.
    CheckDecodedSize(std::uint64_t(DibRowBytes(int(width), BitsPerPixelOf(layout.format))) * height, png.Bytes(),
                     width, height, png.FailText(), fileName);
    png.CheckCodedRows();
    bitmap.SetSize(int(width), int(height));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bitmap.ScanLine(int(y));
    reader.rows = rows.data();
    reader.rowCapacity = bitmap.RowBytes();

    if (!ReadImage(reader)) png.LibraryFailure();

    if (reader.form == PngForm::Bgra) {
        if (straight != nullptr) *straight = StraightRgbaOfBitmap(bitmap);
        PremultiplyStraightBitmap(bitmap);
    }
    if (layout.keyed) {
        bitmap.SetTransparentColor(layout.key);
        bitmap.SetTransparent(true);
    }
    return bitmap;
}

std::unique_ptr<TPictureRowReader> OpenPngRows(const std::string& fileName) {
    auto png = std::make_unique<PngFile>(fileName);
    // An interlaced picture comes in passes over the whole picture.
    if (png->Empty() || png->Interlaced()) return nullptr;
    CheckStreamedSize(png->Layout().width, png->Layout().height, png->FailText(), fileName);
    png->ChooseForm();
    png->CheckCodedRows();
    return std::make_unique<PngRowReader>(std::move(png));
}

}  // namespace pictavo
