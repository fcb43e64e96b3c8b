// The TIFF kinds outside the own codec, through libtiff's RGBA reading, on a file of the
// fuzz data (one temporary file per process): a picture whose straight pixels match it
// when it has alpha, or the load error.

#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "tiff/libtiff_reader.h"
#include "tiff/tiff_kind.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& fileName = fuzz::WriteTempFile({data, size}, ".tif");
    (void)IsForeignTiffKind(fileName);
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
    } catch (const Exception&) {
    }
    return 0;
}
