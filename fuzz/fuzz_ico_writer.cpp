// The ICO writer on random small bitmaps, its file read back by Qt's ICO reader: the
// file loads, at the bitmap's size, each pixel the colour the chosen depth gives it,
// black under the mask, and (at the palette depths, where Qt reads the mask) transparent
// exactly where the mask says. Then the bitmap as a 16- or 256-colour entry with a table
// of its own (dithered or not), read back: transparent and black exactly under the mask,
// every colour kept when they fit the table. Then the bitmap's colours with random alpha
// as 32-bit straight entries (BMP and PNG) of one file.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "fuzz/fuzz_support.h"
#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"
#include "icons/icon_entry_reader.h"
#include "raster/bitmap.h"
#include "raster/palette.h"

#include <set>

using namespace pictavo;

namespace {

constexpr TPixelFormat kFormats[] = {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit};

TBitmap RandomBitmap(fuzz::ByteReader& in) {
    TBitmap bitmap;
    const TPixelFormat format = kFormats[in.U8() % std::size(kFormats)];
    bitmap.SetPixelFormat(format);
    const int bits = BitsPerPixelOf(format);
    if (bits <= 8) {
        TColorTable palette(in.InRange(1, 1u << bits));
        for (TColor& c : palette) c = in.U32() & 0xFFFFFF;
        bitmap.SetPalette(palette);
    }
    bitmap.SetSize(int(in.InRange(1, 40)), int(in.InRange(1, 40)));
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        const std::span<const std::uint8_t> bytes = in.Take(bitmap.RowBytes());
        std::copy(bytes.begin(), bytes.end(), row);
    }
    const std::uint8_t flags = in.U8();
    bitmap.SetTransparent(flags & 1);
    if (flags & 2) bitmap.SetTransparentColor(in.U32() & 0xFFFFFF);
    if (format == pf32bit) bitmap.SetHasAlpha(flags & 4);
    return bitmap;
}

// The colour a pixel takes at the icon's depth.
TColor Expected(TColor color, std::uint8_t format) {
    static TNearestColor mono(MonoColorTable()), sixteen(StandardColorTable16()),
        icon256(IconPalette256());
    switch (format) {
    case cfMonochrome: return mono.Table()[std::size_t(mono.IndexOf(color))];
    case cf16Colors: return sixteen.Table()[std::size_t(sixteen.IndexOf(color))];
    case cf256Colors: return icon256.Table()[std::size_t(icon256.IndexOf(color))];
    default: return color;
    }
}

void CheckChosenColors(const TBitmap& bitmap, const TIcon& icon, fuzz::ByteReader& in) {
    const std::uint8_t flags = in.U8();
    const std::uint8_t format = flags & 1 ? cf256Colors : cf16Colors;
    const TDither dither = flags & 2 ? diDiffusion : diNone;
    TIconEntry entry;
    fuzz::Check(MakeIconEntry(icon, format, entry, paAdaptive, dither) == 0, "no entry of its own colours");
    const TDecodedEntry decoded = DecodeIconEntry(entry.Data);
    fuzz::Check(decoded.Ok(), "the entry of its own colours cannot be read back");
    std::set<TColor> shown;
    bool anyMasked = false;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const bool masked = icon.Mask.Pixel(x, y) == clWhite;
            anyMasked |= masked;
            if (!masked) shown.insert(bitmap.Pixel(x, y));
        }
    const std::size_t room = (format == cf16Colors ? 16u : 256u) - (anyMasked && !shown.contains(clBlack) ? 1 : 0);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p =
                decoded.Image.Pixels.data() + 4 * (std::size_t(y) * std::size_t(bitmap.Width()) + std::size_t(x));
            const bool masked = icon.Mask.Pixel(x, y) == clWhite;
            fuzz::Check((p[3] == 0) == masked, "the entry of its own colours is transparent elsewhere than the mask");
            if (masked) fuzz::Check(RGB(p[0], p[1], p[2]) == clBlack, "a pixel under the mask is not black");
            else if (shown.size() <= room)
                fuzz::Check(RGB(p[0], p[1], p[2]) == bitmap.Pixel(x, y), "a colour that fits the table was changed");
        }
}

// The bitmap's colours as straight RGBA, alpha from the input (0 where it runs out).
TRgbaImage StraightPixelsOf(const TBitmap& bitmap, fuzz::ByteReader& in) {
    TRgbaImage image;
    image.Width = bitmap.Width();
    image.Height = bitmap.Height();
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const TColor c = bitmap.Pixel(x, y);
            image.Pixels.insert(image.Pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c), in.U8()});
        }
    return image;
}

// One file of a BMP and a PNG entry of the same straight pixels: the BMP entry holds them
// exactly, with a mask bit exactly where alpha is 0, and Qt reads both entries back as
// the same premultiplied pixels.
void CheckStraightEntries(const TRgbaImage& image) {
    std::vector<TIconEntry> entries(2);
    fuzz::Check(MakeStraightIconEntry(image, false, entries[0]) == 0, "no BMP entry");
    fuzz::Check(MakeStraightIconEntry(image, true, entries[1]) == 0, "no PNG entry");
    const std::vector<std::uint8_t>& bmp = entries[0].Data;
    const std::size_t colorStride = 4 * std::size_t(image.Width), maskStride = (std::size_t(image.Width) + 31) / 32 * 4;
    fuzz::Check(bmp.size() == 40 + (colorStride + maskStride) * std::size_t(image.Height), "the BMP entry's size");
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const std::uint8_t* p = image.Pixels.data() + 4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x));
            const std::size_t row = std::size_t(image.Height - 1 - y);
            const std::uint8_t* stored = bmp.data() + 40 + row * colorStride + 4 * std::size_t(x);
            fuzz::Check(stored[0] == p[2] && stored[1] == p[1] && stored[2] == p[0] && stored[3] == p[3],
                        "a pixel of the BMP entry is not the straight one");
            const bool maskBit = bmp[40 + colorStride * std::size_t(image.Height) + row * maskStride +
                                     std::size_t(x / 8)] &
                                 (0x80 >> (x % 8));
            fuzz::Check(maskBit == (p[3] == 0), "the mask differs from alpha 0");
        }

    const std::string& fileName = fuzz::TempFileName(".ico");
    fuzz::Check(WriteIconEntries(fileName, entries) > 0, "the entries were not written");
    QImageReader reader(QString::fromStdString(fileName), "ico");
    fuzz::Check(reader.imageCount() == 2, "Qt does not see both entries");
    for (int i = 0; i < 2; ++i) {
        fuzz::Check(reader.jumpToImage(i), "Qt cannot reach an entry");
        const QImage read = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        fuzz::Check(read.width() == image.Width && read.height() == image.Height, "an entry has another size");
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const std::uint8_t* p =
                    image.Pixels.data() + 4 * (std::size_t(y) * std::size_t(image.Width) + std::size_t(x));
                fuzz::Check(reinterpret_cast<const QRgb*>(read.constScanLine(y))[x] ==
                                qPremultiply(qRgba(p[0], p[1], p[2], p[3])),
                            "Qt reads another pixel from a straight entry");
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const std::uint8_t format = in.U8() % 5;
    const TBitmap bitmap = RandomBitmap(in);
    const TIcon icon = BitmapToIcon(bitmap);
    fuzz::Check(!icon.Empty(), "no icon for a bitmap");

    const std::string& fileName = fuzz::TempFileName(".ico");
    const std::int32_t written = SaveIconToFile(fileName, icon, format);
    fuzz::Check(written > 0, "the icon was not written");
    QFile file(QString::fromStdString(fileName));
    fuzz::Check(file.open(QIODevice::ReadOnly), "the icon file cannot be opened");
    QByteArray bytes = file.readAll();
    fuzz::Check(bytes.size() == written, "the icon file is not as long as reported");

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    fuzz::Check(!image.isNull(), "Qt cannot read the icon");
    fuzz::Check(image.width() == bitmap.Width() && image.height() == bitmap.Height(),
                "the icon has another size than its bitmap");
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const QRgb read = image.pixel(x, y);
            const TColor readColor =
                RGB(std::uint8_t(qRed(read)), std::uint8_t(qGreen(read)), std::uint8_t(qBlue(read)));
            const bool masked = icon.Mask.Pixel(x, y) == clWhite;
            if (format == cf32Bit) {
                // Qt takes the fourth byte as alpha and premultiplies: only opaque pixels
                // keep their exact colour.
                if (qAlpha(read) == 255 && !masked)
                    fuzz::Check(readColor == bitmap.Pixel(x, y), "a pixel of the icon has another colour");
            } else if (format == cf24Bit) {
                // Qt reads 24-bit icons without their mask; the pixels under it are black.
                fuzz::Check(readColor == (masked ? clBlack : bitmap.Pixel(x, y)),
                            "a pixel of the icon has another colour");
            } else {
                fuzz::Check((qAlpha(read) == 0) == masked, "transparency differs from the mask");
                if (!masked)
                    fuzz::Check(readColor == Expected(bitmap.Pixel(x, y), format),
                                "a pixel of the icon has another colour than its palette gives");
            }
        }
    }
    CheckChosenColors(bitmap, icon, in);
    CheckStraightEntries(StraightPixelsOf(bitmap, in));
    return 0;
}
