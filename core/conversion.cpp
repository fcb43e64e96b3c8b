#include "core/conversion.h"

#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"

#include <QFile>

#include <algorithm>
#include <iterator>

namespace pictavo {

std::uint8_t ColorFormatOfIndex(int colorIndex) {
    switch (colorIndex) {
    case 0: return cf16Colors;
    case 1: return cf256Colors;
    case 2: return cf24Bit;
    default: return cf256Colors;
    }
}

int IconSideOfIndex(int sizeIndex) {
    static constexpr int sides[IconSizeItemCount] = {0, 16, 24, 32, 48, 64, 128, 256};
    if (sizeIndex < 0 || sizeIndex >= IconSizeItemCount) return -1;
    return sides[sizeIndex];
}

void ApplyTransparencyChoice(TBitmap& image, TTransparencyChoice choice, TColor color) {
    switch (choice) {
    case tcOff:
        image.SetTransparent(false);
        break;
    case tcAuto:
        image.SetTransparent(true);
        image.SetTransparentMode(tmAuto);
        break;
    case tcSelect:
        image.SetTransparent(false);
        image.SetTransparentMode(tmFixed);
        image.SetTransparentColor(color);
        image.SetTransparent(true);
        break;
    }
}

namespace {

constexpr int kLargestIconSide = 256;
constexpr int kAllSides[] = {16, 24, 32, 48, 64, 128, 256};

// MakeIconBitmap for a side (0: the picture's own size; below 0: none).
TBitmap NearestIconBitmap(const TBitmap& image, int side, TTransparencyChoice choice) {
    TBitmap icon;
    if (choice == tcAuto) {
        icon.SetTransparentMode(tmAuto);
    } else if (choice == tcSelect) {
        icon.SetTransparentMode(tmFixed);
        icon.SetTransparentColor(image.EffectiveTransparentColor());
    }

    if (side == 0 || (side > 0 && image.Width() == side && image.Height() == side)) {
        icon.Assign(image);
    } else if (side > 0) {
        icon.SetWidth(side);
        icon.SetHeight(side);
        // Every pixel is drawn, also those of the transparent colour, so that the mask
        // below covers exactly where image held that colour. A transparent source is
        // copied as it is stored (its alpha unused), as drawing a transparent bitmap does.
        TBitmap source(image);
        if (source.Transparent()) {
            source.SetTransparent(false);
            source.SetHasAlpha(false);
        }
        icon.StretchDraw(TRect{0, 0, side, side}, source);
    }

    icon.SetTransparent(choice != tcOff);
    return icon;
}

// The colour the choice makes transparent in the picture itself: its bottom-left pixel
// for tcAuto, the chosen colour for tcSelect, none for tcOff.
TColor ColorKeyOf(const TBitmap& image, TTransparencyChoice choice) {
    if (choice == tcOff) return clNone;
    TBitmap keyed(image);  // shares the pixels
    if (choice == tcAuto) keyed.SetTransparentMode(tmAuto);
    return keyed.EffectiveTransparentColor();
}

// Straight RGBA of a bitmap's pixels, alpha 0 where its mask would be set.
TRgbaImage KeyedPixelsOf(const TBitmap& bitmap) {
    TRgbaImage rgba;
    rgba.Width = bitmap.Width();
    rgba.Height = bitmap.Height();
    rgba.Pixels.resize(4 * std::size_t(rgba.Width) * std::size_t(rgba.Height));
    const TColor key = bitmap.Transparent() ? bitmap.EffectiveTransparentColor() : clNone;
    std::vector<std::uint8_t> row(DibRowBytes(rgba.Width, 24));
    std::uint8_t* out = rgba.Pixels.data();
    for (int y = 0; y < rgba.Height; ++y) {
        bitmap.GetRow(y, 24, row.data(), nullptr);
        for (int x = 0; x < rgba.Width; ++x, out += 4) {
            const std::uint8_t* p = row.data() + 3 * std::size_t(x);
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = RGB(p[2], p[1], p[0]) == key ? 0 : 255;
        }
    }
    return rgba;
}

// The 32-bit entry bitmap: blue-green-red-alpha, alpha straight (StraightRgbaOfBitmap
// reads it back).
TBitmap BitmapOfStraightPixels(const TRgbaImage& rgba) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(rgba.Width, rgba.Height);
    const std::uint8_t* in = rgba.Pixels.data();
    for (int y = 0; y < rgba.Height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < rgba.Width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return bitmap;
}

// A 4-, 8- or 24-bit entry of scaled straight pixels: composited over white; with a key,
// pixels less than half opaque take the key colour, so that the mask covers them.
TBitmap CompositedEntryBitmap(const TRgbaImage& rgba, TColor key) {
    TBitmap bitmap;
    bitmap.SetSize(rgba.Width, rgba.Height);
    const std::uint8_t* in = rgba.Pixels.data();
    for (int y = 0; y < rgba.Height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < rgba.Width; ++x, in += 4, out += 3) {
            const unsigned alpha = in[3];
            if (key != clNone && alpha < 128) {
                out[0] = GetBValue(key);
                out[1] = GetGValue(key);
                out[2] = GetRValue(key);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                out[2 - c] = std::uint8_t((in[c] * alpha + 255u * (255u - alpha) + 127u) / 255u);
        }
    }
    if (key != clNone) {
        bitmap.SetTransparentMode(tmFixed);
        bitmap.SetTransparentColor(key);
        bitmap.SetTransparent(true);
    }
    return bitmap;
}

struct TEntrySize {
    int Width = 0, Height = 0;
};

TEntrySize EntrySizeOf(const TBitmap& image, const TPictureExtras& extras, int side) {
    if (side > 0) return {side, side};
    if (extras.Drawing) return {extras.Drawing->Width(), extras.Drawing->Height()};
    return {image.Width(), image.Height()};
}

// Whether an entry of this side needs the picture's pixels resampled.
bool IsScaled(const TBitmap& image, int side) {
    return side != 0 && !(image.Width() == side && image.Height() == side);
}

// Whether EntryPixels resamples the picture for an entry of side.
bool IsResampledEntry(const TBitmap& image, const TPictureExtras& extras, int side, int colorIndex, TScaling scaling) {
    if (extras.Drawing || !IsScaled(image, side)) return false;
    if (extras.Straight) return scaling != scNearest || IconColorFormatOfIndex(colorIndex) == cf32Bit;
    return scaling != scNearest;
}

// Straight pixels of the entry of side: the drawing rendered at its size, the picture's own
// straight pixels scaled, or the working bitmap scaled with the choice's colour key.
// `resampled`, when not empty, is that scaled picture made beforehand.
TRgbaImage EntryPixels(const TBitmap& image, const TPictureExtras& extras, int side, TScaling scaling,
                       TTransparencyChoice choice, TRgbaImage&& resampled) {
    const TEntrySize size = EntrySizeOf(image, extras, side);
    if (extras.Drawing) return extras.Drawing->Render(size.Width, size.Height);
    if (extras.Straight) {
        if (!IsScaled(image, side)) return *extras.Straight;
        if (!resampled.Empty()) return std::move(resampled);
        return ResampleRgba(*extras.Straight, size.Width, size.Height, scaling);
    }
    if (scaling == scNearest || !IsScaled(image, side)) return KeyedPixelsOf(NearestIconBitmap(image, side, choice));
    if (!resampled.Empty()) return std::move(resampled);
    return ResampleBitmap(image, ColorKeyOf(image, choice), size.Width, size.Height, scaling);
}

// The scaled pictures of all sides that EntryPixels would resample, made in one pass over
// the picture's rows; empty for the other sides.
std::vector<TRgbaImage> ResampledEntries(const TBitmap& image, const TPictureExtras& extras,
                                         const std::vector<int>& sides, const TIconOptions& options) {
    std::vector<int> resampledSides;
    for (int side : sides)
        resampledSides.push_back(IsResampledEntry(image, extras, side, options.ColorIndex, options.Scaling) ? side : 0);
    if (std::count(resampledSides.begin(), resampledSides.end(), 0) == std::ptrdiff_t(resampledSides.size()))
        return std::vector<TRgbaImage>(sides.size());
    if (extras.Straight) return ResampleRgbaSquares(*extras.Straight, resampledSides, options.Scaling);
    return ResampleBitmapSquares(image, ColorKeyOf(image, options.Transparency), resampledSides, options.Scaling);
}

TBitmap EntryBitmap(const TBitmap& image, const TPictureExtras& extras, int side, int colorIndex, TScaling scaling,
                    TTransparencyChoice choice, TRgbaImage&& resampled) {
    if (side < 0 || side > kLargestIconSide || image.Empty()) return TBitmap();
    if (IconColorFormatOfIndex(colorIndex) == cf32Bit)
        return BitmapOfStraightPixels(EntryPixels(image, extras, side, scaling, choice, std::move(resampled)));
    if (!extras.Drawing && (scaling == scNearest || !IsScaled(image, side)))
        return NearestIconBitmap(image, side, choice);
    return CompositedEntryBitmap(EntryPixels(image, extras, side, scaling, choice, std::move(resampled)),
                                 ColorKeyOf(image, choice));
}

bool IsPngEntry(const TRgbaImage& pixels, TPngEntries png) {
    switch (png) {
    case peNever: return false;
    case peAlways: return true;
    case peAuto: break;
    }
    return pixels.Width >= kLargestIconSide || pixels.Height >= kLargestIconSide;
}

}  // namespace

TBitmap MakeIconBitmap(const TBitmap& image, int sizeIndex, TTransparencyChoice choice) {
    return NearestIconBitmap(image, IconSideOfIndex(sizeIndex), choice);
}

std::uint8_t IconColorFormatOfIndex(int colorIndex) {
    return colorIndex == ColorIndex32Bit ? cf32Bit : ColorFormatOfIndex(colorIndex);
}

std::vector<int> IconSidesOfIndex(int sizeIndex) {
    if (sizeIndex == IconSizeAllIndex) return {std::begin(kAllSides), std::end(kAllSides)};
    const int side = IconSideOfIndex(sizeIndex);
    if (side < 0) return {};
    return {side};
}

TBitmap MakeIconEntryBitmap(const TBitmap& image, const TPictureExtras& extras, int side, int colorIndex,
                            TScaling scaling, TTransparencyChoice choice) {
    return EntryBitmap(image, extras, side, colorIndex, scaling, choice, TRgbaImage());
}

std::int32_t ConvertToIconFile(const TBitmap& image, const QString& fileName, int sizeIndex,
                               int colorIndex, TTransparencyChoice choice) {
    const std::uint8_t format = ColorFormatOfIndex(colorIndex);
    const TBitmap iconBitmap = MakeIconBitmap(image, sizeIndex, choice);
    const TIcon icon = BitmapToIcon(iconBitmap);
    if (icon.Empty()) return cvNoIcon;
    return SaveIconToFile(QFile::encodeName(fileName).toStdString(), icon, format);
}

std::int32_t ConvertToIconFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options) {
    std::vector<int> sides;
    for (int side : options.Sides) {
        if (side < 0 || side > kLargestIconSide) return cvNoIcon;
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
    }
    if (sides.empty()) return cvNoIcon;
    const std::string name = QFile::encodeName(fileName).toStdString();
    const std::uint8_t format = IconColorFormatOfIndex(options.ColorIndex);

    if (sides.size() == 1 && format != cf32Bit) {
        const TIcon icon = BitmapToIcon(MakeIconEntryBitmap(image, extras, sides.front(), options.ColorIndex,
                                                            options.Scaling, options.Transparency));
        if (icon.Empty()) return cvNoIcon;
        return SaveIconToFile(name, icon, format);
    }

    if (image.Empty()) return cvNoIcon;
    std::vector<TRgbaImage> resampled = ResampledEntries(image, extras, sides, options);
    std::vector<TIconEntry> entries(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        std::int32_t made = 0;
        if (format == cf32Bit) {
            // The pixels MakeIconEntryBitmap's 32-bit bitmap holds, without that bitmap, and the
            // picture's own straight pixels without a copy: a large picture of its own size is
            // not held three times more.
            const bool own = extras.Straight && !extras.Drawing && !IsScaled(image, sides[i]);
            const TRgbaImage made32 = own ? TRgbaImage()
                                          : EntryPixels(image, extras, sides[i], options.Scaling,
                                                        options.Transparency, std::move(resampled[i]));
            const TRgbaImage& pixels = own ? *extras.Straight : made32;
            if (pixels.Empty()) return cvNoIcon;
            made = MakeStraightIconEntry(pixels, IsPngEntry(pixels, options.Png), entries[i]);
        } else {
            const TBitmap bitmap = EntryBitmap(image, extras, sides[i], options.ColorIndex, options.Scaling,
                                               options.Transparency, std::move(resampled[i]));
            if (bitmap.Empty()) return cvNoIcon;
            made = MakeIconEntry(BitmapToIcon(bitmap), format, entries[i]);
        }
        if (made != 0) return made;
    }
    return WriteIconEntries(name, entries);
}

}  // namespace pictavo
