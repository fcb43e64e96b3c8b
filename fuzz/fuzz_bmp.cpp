// The Windows bitmap reader from memory: a picture or its error.

#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "raster/bitmap.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An own copy, so that the sanitizer sees the exact end.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    std::copy(data, data + size, bytes.get());
    TBitmap bitmap;
    try {
        bitmap.LoadFromMemory(bytes.get(), size);
    } catch (const Exception&) {
        return 0;
    }
    // A loaded bitmap can be read and written back (small ones: a run-length file of a
    // few bytes may stand for a picture of many megabytes, which is the reader's to take
    // but would make every run here slow).
    if (!bitmap.Empty()) (void)bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1);
    if (!bitmap.Empty() && std::uint64_t(bitmap.Width()) * std::uint64_t(bitmap.Height()) <= 1u << 20) {
        const std::vector<std::uint8_t> saved = bitmap.SaveToMemory();
        TBitmap again;
        again.LoadFromMemory(saved.data(), saved.size());
        fuzz::Check(again.Width() == bitmap.Width() && again.Height() == bitmap.Height() &&
                        again.PixelFormat() == bitmap.PixelFormat(),
                    "a saved bitmap does not load back the same");
    }
    return 0;
}
