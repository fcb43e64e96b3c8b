// The TIFF kinds outside the own codec, through libtiff's RGBA reading, on a file of the
// fuzz data (one temporary file per process): a picture whose straight pixels match it
// when it has alpha, or the load error. A picture of those kinds that loads whole streams
// the same rows, a strip or a row of tiles at a time.

#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "tiff/libtiff_reader.h"
#include "tiff/tiff_kind.h"
#include "tiff/tiff_rows.h"

using namespace pictavo;

namespace {

// Every row the reader streams, one after the other.
class TKeptRows final : public TRowSink {
public:
    explicit TKeptRows(std::size_t rowBytes) : rowBytes_(rowBytes) {}
    std::uint8_t* NextRow() override {
        rows.resize(rows.size() + rowBytes_);
        return rows.data() + rows.size() - rowBytes_;
    }
    void RowDone() override {}
    std::vector<std::uint8_t> rows;

private:
    std::size_t rowBytes_;
};

// The rows of the picture as LoadTiffWithLibtiff gives it: straight RGBA, or blue-green-red.
std::vector<std::uint8_t> WholeRows(const TBitmap& bitmap, const TRgbaImage& straight) {
    if (!straight.Empty()) return straight.Pixels;
    std::vector<std::uint8_t> rows;
    const std::size_t rowBytes = std::size_t(bitmap.Width()) * 3;
    for (int y = 0; y < bitmap.Height(); ++y)
        rows.insert(rows.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + rowBytes);
    return rows;
}

void CheckStreamedRows(const std::string& fileName, const TBitmap& bitmap, const TRgbaImage& straight) {
    if (bitmap.Width() > kMaxStreamedSide || bitmap.Height() > kMaxStreamedSide) return;
    const std::unique_ptr<TPictureRowReader> reader = OpenTiffRows(fileName);
    if (!reader) return;  // a block too large to hold: the whole picture is read
    const TRowPictureInfo& info = reader->Info();
    fuzz::Check(info.Width == bitmap.Width() && info.Height == bitmap.Height(), "streamed rows of another size");
    fuzz::Check((info.Format == TRowFormat::Rgba32) == !straight.Empty(), "streamed rows of another format");
    TKeptRows sink(std::size_t(info.Width) * std::size_t(RowFormatBytes(info.Format)));
    reader->ReadRows(sink);
    fuzz::Check(sink.rows == WholeRows(bitmap, straight), "streamed rows unlike the whole picture's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& fileName = fuzz::WriteTempFile({data, size}, ".tif");
    const bool foreign = IsForeignTiffKind(fileName);
    try {
        TRgbaImage straight;
        const TBitmap bitmap = LoadTiffWithLibtiff(fileName, &straight);
        fuzz::Check(!bitmap.Empty(), "an empty picture without an error");
        fuzz::Check(bitmap.HasAlpha() == !straight.Empty(), "alpha without straight pixels or the reverse");
        if (!straight.Empty()) {
            fuzz::Check(straight.Width == bitmap.Width() && straight.Height == bitmap.Height() &&
                            straight.Pixels.size() == std::size_t(straight.Width) * std::size_t(straight.Height) * 4,
                        "straight pixels of another size");
        }
        (void)bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1);
        // What loads whole streams alike.
        if (foreign) {
            try {
                CheckStreamedRows(fileName, bitmap, straight);
            } catch (const Exception&) {
                fuzz::Check(false, "streamed rows fail where the whole picture loads");
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
