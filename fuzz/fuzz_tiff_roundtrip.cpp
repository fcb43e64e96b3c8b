// The TIFF writer -> reader round trip on random small bitmaps: what the writer saves into
// a memory stream, uncompressed or LZW, loads back at the same size with every pixel the
// colour it had when it was saved (the writer first maps 1-, 4- and 8-bit bitmaps onto its
// own black-and-white or grey palette; the bitmap keeps that palette). The one planned
// difference: the reader shows 4-bit grey j as the palette grey nearest to 16 j + 15, one
// step up (240 at most).

#include <QBuffer>
#include <QByteArray>

#include "fuzz/fuzz_support.h"
#include "tiff/tiff_image.h"

using namespace pictavo;

namespace {

constexpr TPixelFormat kFormats[] = {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit};

void FillRandom(TTiffImage& image, fuzz::ByteReader& in) {
    const TPixelFormat format = kFormats[in.U8() % std::size(kFormats)];
    image.SetPixelFormat(format);
    const int bits = BitsPerPixelOf(format);
    if (bits <= 8) {
        TColorTable palette(in.InRange(1, 1u << bits));
        for (TColor& c : palette) c = in.U32() & 0xFFFFFF;
        image.SetPalette(palette);
    }
    image.SetSize(int(in.InRange(1, 70)), int(in.InRange(1, 40)));
    for (int y = 0; y < image.Height(); ++y) {
        const std::span<const std::uint8_t> bytes = in.Take(image.RowBytes());
        std::copy(bytes.begin(), bytes.end(), image.ScanLine(y));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const bool compressing = in.U8() & 1;
    TTiffImage source;
    FillRandom(source, in);

    QByteArray file;
    {
        QBuffer out(&file);
        out.open(QIODevice::WriteOnly);
        try {
            source.SaveTiffToStream(&out, compressing);
        } catch (const ETiffError& error) {
            fuzz::Fail(error.what());
        }
    }

    QBuffer back(&file);
    back.open(QIODevice::ReadOnly);
    TTiffImage loaded;
    try {
        loaded.LoadTiffFromStream(&back);
    } catch (const ETiffError& error) {
        fuzz::Fail(error.what());
    }
    fuzz::Check(loaded.Width() == source.Width() && loaded.Height() == source.Height(),
                "the loaded image has another size");
    const bool grey4 = source.PixelFormat() == pf4bit;
    for (int y = 0; y < source.Height(); ++y) {
        for (int x = 0; x < source.Width(); ++x) {
            TColor expected = source.Pixel(x, y);
            if (grey4) {
                const auto g = std::uint8_t(std::min(GetRValue(expected) + 16, 240));
                expected = RGB(g, g, g);
            }
            fuzz::Check(loaded.Pixel(x, y) == expected, "a pixel did not survive the round trip");
        }
    }
    return 0;
}
