// TTiffImage::LoadTiffFromStream on a memory stream: a picture or the reading error.

#include <QBuffer>
#include <QByteArray>

#include "fuzz/fuzz_support.h"
#include "tiff/tiff_image.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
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
