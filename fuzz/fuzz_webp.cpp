// The WebP decoder on a file of the fuzz data: a picture, an empty bitmap, or the
// decoder's error. The straight pixels of a picture with alpha match its size, and the
// rows the row reader streams of a picture the loader reads are the loader's pixels.

#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_rows.h"
#include "platform/exception.h"

using namespace pictavo;

namespace {

// Every row the reader writes, one after another.
class CollectedRows final : public TRowSink {
public:
    explicit CollectedRows(std::size_t rowBytes) : rowBytes_(rowBytes) {}
    // Grows the store by one row and returns the start of that new last row. With rows of 12 bytes
    // the third call grows 24 to 36 and returns offset 24. The next call may move the vector's
    // memory, so the pointer is good only until then.
    std::uint8_t* NextRow() override {
        bytes_.resize(bytes_.size() + rowBytes_);
        return bytes_.data() + bytes_.size() - rowBytes_;
    }
    // The reader has written straight into bytes_, so a finished row needs no further work.
    void RowDone() override {}
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::size_t rowBytes_;
    std::vector<std::uint8_t> bytes_;
};

// Expects a picture the loader has already read. Exceptions of the row reader are caught here and
// reported as failures; left alone, they would reach the caller's catch and pass as an ordinary
// refusal.
void CheckStreamedRows(const std::string& fileName, const TBitmap& bitmap, const TRgbaImage& straight) {
    std::unique_ptr<TPictureRowReader> reader;
    try {
        reader = OpenWebpRows(fileName);
    } catch (const Exception&) {
        fuzz::Fail("the row reader refused a picture the loader reads");
    }
    if (!reader) return;  // an animation
    const TRowPictureInfo& info = reader->Info();
    fuzz::Check(info.Width == bitmap.Width() && info.Height == bitmap.Height(), "streamed rows of the bitmap's size");
    fuzz::Check((info.Format == TRowFormat::Rgba32) == !straight.Empty(), "straight rows exactly for alpha");
    // Rows are collected without padding, so row y starts at y * rowBytes.
    const std::size_t rowBytes = std::size_t(info.Width) * std::size_t(RowFormatBytes(info.Format));
    CollectedRows rows(rowBytes);
    try {
        reader->ReadRows(rows);
    } catch (const Exception&) {
        fuzz::Fail("the row reader failed on a picture the loader reads");
    }
    // Checked before the comparisons, because the loop below reads rowBytes bytes for every row of
    // the picture.
    fuzz::Check(rows.Bytes().size() == rowBytes * std::size_t(info.Height), "every row streamed once");
    if (info.Format == TRowFormat::Rgba32) {
        fuzz::Check(rows.Bytes() == straight.Pixels, "streamed rows equal the straight pixels");
        return;
    }
    // The bitmap is compared row by row through ScanLine, so only the rowBytes bytes of pixels
    // count.
    for (int y = 0; y < info.Height; ++y)
        fuzz::Check(std::memcmp(rows.Bytes().data() + std::size_t(y) * rowBytes, bitmap.ScanLine(y), rowBytes) == 0,
                    "streamed rows equal the bitmap's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& fileName = fuzz::WriteTempFile({data, size}, ".webp");
    try {
        TRgbaImage straight;
        const TBitmap bitmap = LoadWebpFile(fileName, &straight);
        // An empty bitmap is an accepted result and has no last pixel to read.
        if (bitmap.Empty()) return 0;
        (void)bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1);
        fuzz::Check(bitmap.HasAlpha() == !straight.Empty(), "straight pixels exactly for alpha");
        if (!straight.Empty()) {
            fuzz::Check(straight.Width == bitmap.Width() && straight.Height == bitmap.Height() &&
                            straight.Pixels.size() == std::size_t(straight.Width) * straight.Height * 4,
                        "straight pixels of the bitmap's size");
        }
        CheckStreamedRows(fileName, bitmap, straight);
    } catch (const Exception&) {
    }
    return 0;
}
