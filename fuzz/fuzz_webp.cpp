// The WebP decoder on a file of the fuzz data: a picture, an empty bitmap, or the
// decoder's error. The straight pixels of a picture with alpha match its size.

#include "fuzz/fuzz_support.h"
#include "pictures/picture_decoders.h"
#include "platform/exception.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& fileName = fuzz::WriteTempFile({data, size}, ".webp");
    try {
        TRgbaImage straight;
        const TBitmap bitmap = LoadWebpFile(fileName, &straight);
        if (bitmap.Empty()) return 0;
        (void)bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1);
        fuzz::Check(bitmap.HasAlpha() == !straight.Empty(), "straight pixels exactly for alpha");
        if (!straight.Empty()) {
            fuzz::Check(straight.Width == bitmap.Width() && straight.Height == bitmap.Height() &&
                            straight.Pixels.size() == std::size_t(straight.Width) * straight.Height * 4,
                        "straight pixels of the bitmap's size");
        }
    } catch (const Exception&) {
    }
    return 0;
}
