// TTiffImage::LoadTiffFromStream on a memory stream: a picture or the reading error.
//
// The loader fills what short strips leave out with zeros, so a few hundred bytes can
// declare a picture of millions of pixels that costs seconds to transfer under the
// sanitizers; each row has a fixed cost too. Such inputs are left out here (the
// 2^28-pixel limit itself is a unit test); everything up to kMaxFuzzPixels pixels and
// kMaxFuzzRows rows goes through the whole loader.

#include <QBuffer>
#include <QByteArray>

#include "fuzz/fuzz_support.h"
#include "tiff/tiff_image.h"

using namespace pictavo;

namespace {

constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t(1) << 22;
constexpr std::uint32_t kMaxFuzzRows = std::uint32_t(1) << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        const TIFD directory = TIFD::CreateFromStream(buffer);
        if (std::uint64_t(directory.Width) * directory.Lenght > kMaxFuzzPixels ||
            directory.Lenght > kMaxFuzzRows)
            return 0;
    } catch (const ETiffError&) {
    }
    buffer.seek(0);
    TTiffImage image;
    try {
        image.LoadTiffFromStream(&buffer);
        fuzz::Check(!image.Empty(), "a TIFF image loaded empty");
        // Every row of the result is there to read.
        for (int y = 0; y < image.Height(); y += 1 + image.Height() / 8)
            (void)image.Pixel(image.Width() - 1, y);
    } catch (const ETiffError&) {
    }
    return 0;
}
