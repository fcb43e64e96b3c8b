// The GIF decoder on a file of the fuzz data (one temporary file per process): a
// picture, an empty bitmap, or the decoder's error.

#include "fuzz/fuzz_support.h"
#include "pictures/picture_decoders.h"
#include "platform/exception.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& fileName = fuzz::WriteTempFile({data, size}, ".gif");
    try {
        const TBitmap bitmap = LoadGifFile(fileName);
        if (!bitmap.Empty()) (void)bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1);
    } catch (const Exception&) {
    }
    return 0;
}
