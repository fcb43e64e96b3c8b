// JPEG through libjpeg-turbo. The library reports errors through error_exit, which here
// jumps back with longjmp: every library call runs inside ReadHeader or ReadImage, whose
// frames hold no objects with destructors. Everything with a destructor lives in
// LoadJpegFile.

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/exif_orientation.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_rows.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

using namespace decoder_support;

// A progressive file may hold very many scans, each of which costs a pass over the blocks
// of its components (a refinement scan visits every coefficient, even inside an end-of-band
// run: some 60 ns a block); real encoders write about ten. TurboJPEG's scan limit is 500;
// a large picture gets fewer, so that all passes together stay near kMaxScanBlockPasses
// blocks (half a second), but never fewer than kMinScanLimit.
constexpr int kMaxScans = 500;
constexpr int kMinScanLimit = 24;
constexpr std::uint64_t kMaxScanBlockPasses = std::uint64_t(1) << 23;

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    int code = 0;  // the library's message code of the failure
    std::FILE* file = nullptr;
    bool cmyk = false;
    bool invertedCmyk = false;  // Adobe's files store CMYK inverted
    bool multipleScans = false;  // progressive and the like: decoded through a whole-picture buffer
    int maxScans = kMaxScans;
    int orientation = 1;  // EXIF's; 1 when the file has none
    TRowSink* sink = nullptr;         // where the rows go
    std::uint8_t* cmykRow = nullptr;  // CMYK arrives here first

    ~JpegReader() { jpeg_destroy_decompress(&cinfo); }  // harmless when never created
};

JpegReader& ReaderOf(j_common_ptr cinfo) { return *static_cast<JpegReader*>(cinfo->client_data); }

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    JpegReader& reader = ReaderOf(cinfo);
    reader.code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, reader.message);
    std::longjmp(reader.jump, 1);
}

// Warnings that mean the data is cut off or corrupt stop the decoding; the harmless
// ones (extra bytes between markers, unknown JFIF versions and the like) are ignored.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        JpegErrorExit(cinfo);
    default:
        break;
    }
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    JpegReader& reader = ReaderOf(cinfo);
    if (dinfo->input_scan_number > reader.maxScans) {
        std::snprintf(reader.message, sizeof reader.message, "more than %d scans", reader.maxScans);
        std::longjmp(reader.jump, 1);
    }
}

// greyAsBgr: grey pictures come as equal blue, green and red bytes.
bool ReadHeader(JpegReader& reader, bool greyAsBgr) {
    j_decompress_ptr cinfo = &reader.cinfo;
    if (setjmp(reader.jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, reader.file);
    reader.progress.progress_monitor = JpegProgress;
    cinfo->progress = &reader.progress;
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    // The first EXIF segment counts, as in other viewers.
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        reader.orientation = ExifOrientation({marker->data, marker->data_length});
        break;
    }
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = greyAsBgr ? JCS_EXT_BGR : JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        reader.cmyk = true;
        reader.invertedCmyk = cinfo->saw_Adobe_marker;
        break;
    default:
        cinfo->out_color_space = JCS_EXT_BGR;
        break;
    }
    jpeg_calc_output_dimensions(cinfo);
    reader.multipleScans = jpeg_has_multiple_scans(cinfo);
    return true;
}

std::uint8_t Product255(unsigned a, unsigned b) { return std::uint8_t((a * b + 127) / 255); }

void CmykToBgr(const std::uint8_t* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = Product255(y, k);
        out[1] = Product255(m, k);
        out[2] = Product255(c, k);
    }
}

bool ReadImage(JpegReader& reader) {
    j_decompress_ptr cinfo = &reader.cinfo;
    if (setjmp(reader.jump)) return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* target = reader.sink->NextRow();
        JSAMPROW row = reader.cmyk ? reader.cmykRow : target;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            std::snprintf(reader.message, sizeof reader.message, "no data");
            return false;
        }
        if (reader.cmyk) CmykToBgr(row, target, cinfo->output_width, reader.invertedCmyk);
        reader.sink->RowDone();
    }
    // Not jpeg_finish_decompress: what follows the last scan line does not change the
    // picture, so a missing end marker is no reason to refuse it.
    return true;
}

// The picture turned and mirrored as EXIF's orientation 2 to 8 says: pixel (x, y) of the
// result is pixel Source(x, y) of the stored one.
TBitmap Oriented(const TBitmap& stored, int orientation) {
    const int w = stored.Width(), h = stored.Height();
    const bool transposed = orientation >= 5;
    TBitmap result;
    result.SetPixelFormat(stored.PixelFormat());
    if (stored.PixelFormat() == pf8bit) result.SetPalette(stored.Palette());
    result.SetSize(transposed ? h : w, transposed ? w : h);
    const std::size_t bytes = stored.PixelFormat() == pf8bit ? 1 : 3;
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) rows[std::size_t(y)] = stored.ScanLine(y);
    for (int y = 0; y < result.Height(); ++y) {
        std::uint8_t* out = result.ScanLine(y);
        for (int x = 0; x < result.Width(); ++x, out += bytes) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(out, rows[std::size_t(sy)] + std::size_t(sx) * bytes, bytes);
        }
    }
    return result;
}

// The 8 x 8 blocks of all components.
std::uint64_t TotalBlocks(const jpeg_decompress_struct& cinfo) {
    std::uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += std::uint64_t(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
    return blocks;
}

int ScanLimit(std::uint64_t blocks) {
    const std::uint64_t limit = kMaxScanBlockPasses / std::max<std::uint64_t>(blocks, 1);
    return int(std::clamp<std::uint64_t>(limit, kMinScanLimit, kMaxScans));
}

// For a file of several scans (progressive and the like) the coefficients of the whole
// picture that the library keeps until the last scan: 64 two-byte values per block of each
// component.
std::uint64_t CoefficientBytes(const JpegReader& reader) {
    const jpeg_decompress_struct& cinfo = reader.cinfo;
    std::uint64_t bytes = 0;
    if (reader.multipleScans) {
        for (int i = 0; i < cinfo.num_components; ++i) {
            const jpeg_component_info& component = cinfo.comp_info[i];
            bytes += std::uint64_t(component.width_in_blocks) * component.height_in_blocks *
                     DCTSIZE2 * sizeof(JCOEF);
        }
    }
    return bytes;
}

// The bitmap and the coefficients.
std::uint64_t DecodedBytes(const JpegReader& reader, bool grey) {
    const jpeg_decompress_struct& cinfo = reader.cinfo;
    const std::uint64_t bitmapBytes =
        std::uint64_t(DibRowBytes(int(cinfo.output_width), grey ? 8 : 24)) * cinfo.output_height;
    // A turned picture is copied once.
    return (reader.orientation == 1 ? bitmapBytes : 2 * bitmapBytes) + CoefficientBytes(reader);
}

// An open JPEG file with its header read, decoded into a sink.
class JpegFile {
public:
    // An empty file leaves Empty() true; a header that cannot be read throws.
    JpegFile(const std::string& fileName, bool greyAsBgr)
        : fileName_(fileName), failText_(Tr("Reading JPEG image \"%s\" failed - %s")) {
        file_ = OpenPictureFile(fileName, failText_);
        if (!file_) return;
        reader_.file = file_.get();
        reader_.cinfo.err = jpeg_std_error(&reader_.errors);
        reader_.cinfo.client_data = &reader_;
        reader_.errors.error_exit = JpegErrorExit;
        reader_.errors.emit_message = JpegEmitMessage;
        reader_.errors.output_message = JpegOutputMessage;
        if (!ReadHeader(reader_, greyAsBgr)) LibraryFailure();
        fileBytes_ = FileBytes(file_.get());
    }
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;

    bool Empty() const { return !file_; }
    JpegReader& Reader() { return reader_; }
    const std::string& FailText() const { return failText_; }
    const std::string& FileName() const { return fileName_; }
    std::uint64_t Bytes() const { return fileBytes_; }

    // The bounds of what the file can hold, once the caller's own size checks passed.
    void CheckBlocks() {
        const std::uint64_t blocks = TotalBlocks(reader_.cinfo);
        if (blocks > MaxJpegBlocks(fileBytes_)) FailTooShort(failText_, fileName_);
        reader_.maxScans = ScanLimit(blocks);
    }

    void Decode(TRowSink& sink) {
        std::vector<std::uint8_t> cmykRow(reader_.cmyk ? std::size_t(reader_.cinfo.output_width) * 4 : 0);
        reader_.sink = &sink;
        reader_.cmykRow = cmykRow.data();
        if (!ReadImage(reader_)) LibraryFailure();
    }

private:
    [[noreturn]] void LibraryFailure() {
        // A read error looks to the library like the end of the file; ask the file.
        const bool shortRead = reader_.code == JWRN_JPEG_EOF || reader_.code == JERR_INPUT_EOF ||
                               reader_.code == JERR_INPUT_EMPTY;
        if (shortRead || std::ferror(reader_.file)) Fail(failText_, fileName_, ShortReadReason(reader_.file));
        Fail(failText_, fileName_, reader_.message);
    }

    std::string fileName_;
    std::string failText_;
    FilePtr file_;
    JpegReader reader_;
    std::uint64_t fileBytes_ = 0;
};

// The rows of a bitmap of the picture's size, top to bottom.
class BitmapRows final : public TRowSink {
public:
    explicit BitmapRows(TBitmap& bitmap) : bitmap_(bitmap) {}
    std::uint8_t* NextRow() override { return bitmap_.ScanLine(y_); }
    void RowDone() override { ++y_; }

private:
    TBitmap& bitmap_;
    int y_ = 0;
};

class JpegRowReader final : public TPictureRowReader {
public:
    explicit JpegRowReader(std::unique_ptr<JpegFile> jpeg) : jpeg_(std::move(jpeg)) {
        const jpeg_decompress_struct& cinfo = jpeg_->Reader().cinfo;
        info_.Width = int(cinfo.output_width);
        info_.Height = int(cinfo.output_height);
        info_.Format = TRowFormat::Bgr24;
        info_.Orientation = jpeg_->Reader().orientation;
    }
    void ReadRows(TRowSink& sink) override { jpeg_->Decode(sink); }

private:
    std::unique_ptr<JpegFile> jpeg_;
};

}  // namespace

TBitmap LoadJpegFile(const std::string& fileName) {
    JpegFile jpeg(fileName, false);
    if (jpeg.Empty()) return {};
    const JpegReader& reader = jpeg.Reader();
    const JDIMENSION width = reader.cinfo.output_width;
    const JDIMENSION height = reader.cinfo.output_height;
    CheckPictureSize(width, height, jpeg.FailText(), fileName);
    const bool grey = reader.cinfo.out_color_space == JCS_GRAYSCALE;
    CheckDecodedSize(DecodedBytes(reader, grey), jpeg.Bytes(), width, height, jpeg.FailText(), fileName);
    jpeg.CheckBlocks();

    TBitmap bitmap;
    if (grey) {
        bitmap.SetPixelFormat(pf8bit);
        bitmap.SetPalette(GreyRamp(8));
    } else {
        bitmap.SetPixelFormat(pf24bit);
    }
    bitmap.SetSize(int(width), int(height));
    BitmapRows rows(bitmap);
    jpeg.Decode(rows);
    if (reader.orientation != 1) return Oriented(bitmap, reader.orientation);
    return bitmap;
}

std::unique_ptr<TPictureRowReader> OpenJpegRows(const std::string& fileName) {
    auto jpeg = std::make_unique<JpegFile>(fileName, true);
    if (jpeg->Empty()) return nullptr;
    const JpegReader& reader = jpeg->Reader();
    const JDIMENSION width = reader.cinfo.output_width, height = reader.cinfo.output_height;
    CheckStreamedSize(width, height, jpeg->FailText(), fileName);
    // Only a file of several scans holds anything of the whole picture.
    CheckDecodedSize(CoefficientBytes(reader), jpeg->Bytes(), width, height, jpeg->FailText(), fileName);
    jpeg->CheckBlocks();
    return std::make_unique<JpegRowReader>(std::move(jpeg));
}

}  // namespace pictavo
