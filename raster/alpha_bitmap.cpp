/*
 * Converts between straight RGBA images and 32-bit bitmaps, whose rows hold blue, green, red,
 * alpha. Towards a bitmap, the bytes are reordered first and the colours then multiplied by alpha
 * in place; the way back only reorders, so it has to run before that multiplication.
 */
#include "raster/alpha_bitmap.h"

#include <cstddef>
#include <cstdint>

#include "platform/exception.h"

namespace pictavo {

namespace {

// RGBA to BGRA and back: the same swap of the first and third byte of each pixel.
void CopySwappingRedAndBlue(const std::uint8_t* source, std::uint8_t* target, std::size_t bytes) {
    for (std::size_t i = 0; i + 3 < bytes; i += 4) {
        target[i] = source[i + 2];
        target[i + 1] = source[i + 1];
        target[i + 2] = source[i];
        target[i + 3] = source[i + 3];
    }
}

}  // namespace

// Needs a pf32bit bitmap, as it steps four bytes per pixel. A second call would scale the colours
// by alpha again.
void PremultiplyStraightBitmap(TBitmap& bitmap) {
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            // Adding 127 rounds to nearest: colour 101 at alpha 128 gives 13055 / 255 = 51, where
            // plain division gives 50. Alpha 255 leaves a colour unchanged.
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * alpha + 127) / 255);
        }
    }
    bitmap.SetHasAlpha(true);
}

TBitmap BitmapFromStraightRgba(const TRgbaImage& image) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    if (image.Empty()) return bitmap;
    const std::uint64_t rowBytes64 = std::uint64_t(image.Width) * 4;
    // Checked before SetSize allocates, and in 64 bits so that the product does not wrap. Surplus
    // bytes are ignored.
    if (image.Pixels.size() < rowBytes64 * std::uint64_t(image.Height))
        throw Exception("RGBA image holds fewer pixels than its size");
    bitmap.SetSize(image.Width, image.Height);
    const std::size_t rowBytes = std::size_t(image.Width) * 4;
    for (int y = 0; y < image.Height; ++y) {
        CopySwappingRedAndBlue(image.Pixels.data() + std::size_t(y) * rowBytes, bitmap.ScanLine(y),
                               rowBytes);
    }
    PremultiplyStraightBitmap(bitmap);
    return bitmap;
}

TRgbaImage StraightRgbaOfBitmap(const TBitmap& bitmap) {
    TRgbaImage image;
    if (bitmap.PixelFormat() != pf32bit) return image;
    image.Width = bitmap.Width();
    image.Height = bitmap.Height();
    const std::size_t rowBytes = std::size_t(image.Width) * 4;
    image.Pixels.resize(rowBytes * std::size_t(image.Height));
    for (int y = 0; y < image.Height; ++y) {
        // The const bitmap selects the ScanLine that does not detach, so shared pixels are read
        // without being copied first.
        CopySwappingRedAndBlue(bitmap.ScanLine(y), image.Pixels.data() + std::size_t(y) * rowBytes,
                               rowBytes);
    }
    return image;
}

}  // namespace pictavo
