/*
 * Turns the bytes of one icon image into top-down RGBA, taking the PNG or the BMP path by the
 * first eight bytes. Both paths read the header first and size the pixel buffer only once the
 * announced dimensions have passed their limits. A refusal on either path returns a fresh result
 * that carries just the reason, so pixels decoded up to then are dropped. The functions share no
 * state, and a result owns its pixels.
 */
#include "icons/icon_entry_reader.h"

#include "icons/dib.h"
#include "platform/translation.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace pictavo {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

TDecodedEntry Failed(std::string reason) {
    TDecodedEntry entry;
    entry.Error = std::move(reason);
    return entry;
}

// libpng's simplified reader keeps its errors in the image structure, so no longjmp crosses
// this frame.
TDecodedEntry DecodePngEntry(std::span<const std::uint8_t> data) {
    TDecodedEntry entry;
    entry.Png = true;
    entry.BitCount = 32;
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng wants the structure zeroed and its version set before the first call, otherwise it
    // refuses to read.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return Failed(PICTAVO_N_("the PNG entry cannot be read"));
    const std::uint64_t width = image.width, height = image.height;
    // The sides are bounded as well as their product: 65535 x 256 gives 16776960 pixels and
    // passes, 65535 x 257 does not. The begun read holds libpng memory, so leaving here has to
    // free it.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || width * height > kMostEntryPixels) {
        png_image_free(&image);
        return Failed(PICTAVO_N_("the entry is larger than an icon entry can be"));
    }
    // The begin call stored the file's own format here. Replacing it makes libpng convert to four
    // bytes per pixel, the size the buffer below is given.
    image.format = PNG_FORMAT_RGBA;
    entry.Image.Width = int(width);
    entry.Image.Height = int(height);
    entry.Image.Pixels.assign(std::size_t(4 * width * height), 0);
    // A row stride of 0 means tightly packed rows. This call releases libpng's memory whether it
    // succeeds or not, so no free follows.
    if (!png_image_finish_read(&image, nullptr, entry.Image.Pixels.data(), 0, nullptr))
        return Failed(PICTAVO_N_("the PNG entry cannot be read"));
    return entry;
}

TDecodedEntry DecodeBmpEntry(std::span<const std::uint8_t> data) {
    if (data.size() < BitmapInfoHeaderBytes) return Failed(PICTAVO_N_("the entry is shorter than its header"));
    const TBitmapInfoHeader header = LoadBitmapInfoHeader(data.data());
    if (header.biSize < BitmapInfoHeaderBytes || header.biSize > data.size())
        return Failed(PICTAVO_N_("the entry's header size is wrong"));
    const int bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return Failed(PICTAVO_N_("the entry has an unknown number of bits per pixel"));
    if (header.biCompression != 0) return Failed(PICTAVO_N_("the entry's pixels are compressed"));
    // The height counts the colour rows and the mask rows.
    const std::int64_t width = header.biWidth, doubled = header.biHeight;
    // A negative height, which in a DIB means top-down rows, is refused here, as is an odd one,
    // which cannot be split into equal colour and mask halves.
    if (width <= 0 || doubled <= 0 || doubled % 2 != 0) return Failed(PICTAVO_N_("the entry's width or height is wrong"));
    const std::int64_t height = doubled / 2;
    // Both factors are positive and below 2^31, so the 64-bit product cannot wrap.
    if (std::uint64_t(width) * std::uint64_t(height) > kMostEntryPixels)
        return Failed(PICTAVO_N_("the entry is larger than an icon entry can be"));

    std::uint64_t colors = 0;
    if (bits <= 8) {
        colors = header.biClrUsed == 0 ? std::uint64_t(1) << bits : header.biClrUsed;
        if (colors > (std::uint64_t(1) << bits)) return Failed(PICTAVO_N_("the entry's colour table is too long"));
    }
    const std::uint64_t tableAt = header.biSize;
    // The blocks follow each other without gaps. For 32 x 32 at 4 bits with a 40-byte header and
    // biClrUsed 0, the rows start at 40 + 4 * 16 = 104, the mask at 104 + 16 * 32 = 616, and the
    // data ends at 616 + 4 * 32 = 744.
    const std::uint64_t rowsAt = tableAt + 4 * colors;
    const std::uint64_t colorStride = DibStride(width, bits), maskStride = DibStride(width, 1);
    const std::uint64_t maskAt = rowsAt + colorStride * std::uint64_t(height);
    const std::uint64_t end = maskAt + maskStride * std::uint64_t(height);
    // Some writers leave the mask out of a 32-bit entry, whose alpha says it all.
    const bool noMask = bits == 32 && end > data.size() && maskAt <= data.size();
    // From here on the colour rows lie wholly within data, and so does the mask unless noMask is
    // set. A 32-bit mask that is cut off partway counts as absent too.
    if (end > data.size() && !noMask) return Failed(PICTAVO_N_("the entry's data ends before its pixels and mask"));

    TDecodedEntry entry;
    entry.BitCount = bits;
    entry.NoMask = noMask;
    TRgbaImage& image = entry.Image;
    image.Width = int(width);
    image.Height = int(height);
    image.Pixels.assign(std::size_t(4 * width * height), 0);
    const std::uint8_t* table = data.data() + tableAt;
    bool anyAlpha = false;
    for (std::int64_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        const std::uint8_t* row = data.data() + rowsAt + colorStride * std::uint64_t(height - 1 - y);
        const std::uint8_t* mask = noMask ? nullptr : data.data() + maskAt + maskStride * std::uint64_t(height - 1 - y);
        std::uint8_t* out = image.Pixels.data() + std::size_t(4 * width * y);
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            const bool masked = mask != nullptr && (mask[x / 8] & (0x80 >> (x % 8))) != 0;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 gives shift 4 and
                // x = 3 gives shift 0, both in byte 1 of the row.
                const int shift = 8 - bits * int(x % perByte + 1);
                const std::uint64_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
                // A table may be shorter than the depth allows, so a pixel can name a colour that
                // is not there; reading it would take row bytes for a colour.
                if (index >= colors) return Failed(PICTAVO_N_("a pixel of the entry is beyond its colour table"));
                const std::uint8_t* quad = table + 4 * index;
                out[0] = quad[2];
                out[1] = quad[1];
                out[2] = quad[0];
                out[3] = masked ? 0 : 255;
            } else {
                const std::uint8_t* pixel = row + std::size_t(x) * std::size_t(bits / 8);
                out[0] = pixel[2];
                out[1] = pixel[1];
                out[2] = pixel[0];
                // At 32 bits the stored alpha wins over the mask for now; the mask is used only if
                // the whole image turns out to have no alpha.
                out[3] = bits == 32 ? pixel[3] : masked ? 0 : 255;
                if (bits == 32 && pixel[3] != 0) anyAlpha = true;
            }
        }
    }
    // A 32-bit entry without any alpha is one whose mask says what is transparent (and
    // opaque when it has no mask either).
    if (bits == 32 && !anyAlpha && noMask) {
        for (std::size_t i = 3; i < image.Pixels.size(); i += 4) image.Pixels[i] = 255;
    } else if (bits == 32 && !anyAlpha) {
        // This needs a second pass because only the last pixel settles that every alpha byte was
        // 0.
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint8_t* mask = data.data() + maskAt + maskStride * std::uint64_t(height - 1 - y);
            std::uint8_t* out = image.Pixels.data() + std::size_t(4 * width * y);
            for (std::int64_t x = 0; x < width; ++x)
                out[4 * x + 3] = (mask[x / 8] & (0x80 >> (x % 8))) != 0 ? 0 : 255;
        }
    }
    return entry;
}

}  // namespace

bool IsPngEntryData(std::span<const std::uint8_t> data) {
    // The size test has to come first, as the comparison reads eight bytes of data.
    return data.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
}

TDecodedEntry DecodeIconEntry(std::span<const std::uint8_t> data) {
    if (data.empty()) return Failed(PICTAVO_N_("the entry holds no data"));
    return IsPngEntryData(data) ? DecodePngEntry(data) : DecodeBmpEntry(data);
}

}  // namespace pictavo
