#include "core/conversion.h"

#include "icons/dib.h"
#include "icons/ico_file.h"
#include "icons/icon.h"
#include "icons/icon_entries.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace pictavo {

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

bool IsIconSide(int side) { return side >= 0 && side <= kLargestIconSide; }

// Whether an entry of this side needs the picture's pixels scaled.
bool IsScaled(const TBitmap& image, int side) {
    return side != 0 && !(image.Width() == side && image.Height() == side);
}

// The entry bitmap of the nearest square: the picture itself at its own size (side 0, or
// already side x side), else drawn by nearest neighbour into a white side x side square.
TBitmap NearestIconBitmap(const TBitmap& image, int side, TTransparencyChoice choice) {
    TBitmap icon;
    if (choice == tcAuto) {
        icon.SetTransparentMode(tmAuto);
    } else if (choice == tcSelect) {
        icon.SetTransparentMode(tmFixed);
        icon.SetTransparentColor(image.EffectiveTransparentColor());
    }

    if (!IsScaled(image, side)) {
        icon.Assign(image);
    } else {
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

// Where the pixels of an entry come from.
enum TEntrySource {
    esDrawing,        // the drawing rendered at the entry's size
    esOwnPixels,      // the picture at its own size
    esNearestSquare,  // the working bitmap drawn into the square by nearest neighbour
    esResampled,      // the resampler's pass over the picture
};

TEntrySource SourceOf(const TBitmap& image, const TPictureExtras& extras, int side, const TIconOptions& options) {
    if (extras.Drawing) return esDrawing;
    if (!IsScaled(image, side)) return esOwnPixels;
    // A 32-bit entry keeps a picture's own alpha, which only the resampler scales.
    if (options.Scaling != scNearest || (extras.Straight && options.Format == cf32Bit)) return esResampled;
    return esNearestSquare;
}

// The pixels of one entry before encoding: either a bitmap whose transparency marks the
// mask (the picture as nearest neighbour takes it), or straight RGBA.
struct TEntryPicture {
    TBitmap Keyed;
    std::shared_ptr<const TRgbaImage> Straight;
};

// Every resampled entry of sides, made in one pass over the picture's rows; empty images
// for the others.
std::vector<TRgbaImage> ResampledEntries(const TBitmap& image, const TPictureExtras& extras,
                                         const std::vector<int>& sides, const TIconOptions& options) {
    std::vector<int> resampledSides(sides.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (SourceOf(image, extras, sides[i], options) == esResampled) {
            resampledSides[i] = sides[i];
            any = true;
        }
    if (!any) return std::vector<TRgbaImage>(sides.size());
    if (extras.Straight) return ResampleRgbaSquares(*extras.Straight, resampledSides, options.Scaling);
    return ResampleBitmapSquares(image, ColorKeyOf(image, options.Transparency), resampledSides, options.Scaling);
}

// The entry of side from its source; `resampled` is the pass's image of that side.
TEntryPicture EntryPicture(const TBitmap& image, const TPictureExtras& extras, int side, const TIconOptions& options,
                           TRgbaImage&& resampled) {
    TEntryPicture picture;
    switch (SourceOf(image, extras, side, options)) {
    case esDrawing: {
        const int width = side > 0 ? side : extras.Drawing->Width();
        const int height = side > 0 ? side : extras.Drawing->Height();
        picture.Straight = std::make_shared<const TRgbaImage>(extras.Drawing->Render(width, height));
        break;
    }
    case esOwnPixels:
        // Shared, not copied: a large picture of its own size is not held twice more.
        if (extras.Straight && options.Format == cf32Bit) picture.Straight = extras.Straight;
        else picture.Keyed = NearestIconBitmap(image, side, options.Transparency);
        break;
    case esNearestSquare:
        picture.Keyed = NearestIconBitmap(image, side, options.Transparency);
        break;
    case esResampled:
        picture.Straight = std::make_shared<const TRgbaImage>(std::move(resampled));
        break;
    }
    return picture;
}

// The straight pixels a 32-bit entry holds: the picture's own, or made from the keyed
// bitmap into `made`.
const TRgbaImage& StraightPixelsOf(const TEntryPicture& picture, TRgbaImage& made) {
    if (picture.Straight) return *picture.Straight;
    made = KeyedPixelsOf(picture.Keyed);
    return made;
}

// The bitmap a 4-, 8- or 24-bit entry holds.
TBitmap KeyedBitmapOf(const TBitmap& image, const TEntryPicture& picture, TTransparencyChoice choice) {
    return picture.Straight ? CompositedEntryBitmap(*picture.Straight, ColorKeyOf(image, choice)) : picture.Keyed;
}

bool IsPngEntry(const TRgbaImage& pixels, TPngEntries png) {
    switch (png) {
    case peNever: return false;
    case peAlways: return true;
    case peAuto: break;
    }
    return pixels.Width >= kLargestIconSide || pixels.Height >= kLargestIconSide;
}

// The encoded entry, or the negative result of its encoding; cvNoIcon for empty pixels.
std::int32_t EncodeEntry(const TBitmap& image, const TEntryPicture& picture, const TIconOptions& options,
                         TIconEntry& entry) {
    if (options.Format == cf32Bit) {
        TRgbaImage made;
        const TRgbaImage& pixels = StraightPixelsOf(picture, made);
        if (pixels.Empty()) return cvNoIcon;
        return MakeStraightIconEntry(pixels, IsPngEntry(pixels, options.Png), entry);
    }
    const TBitmap bitmap = KeyedBitmapOf(image, picture, options.Transparency);
    if (bitmap.Empty()) return cvNoIcon;
    return MakeIconEntry(BitmapToIcon(bitmap), options.Format, entry);
}

}  // namespace

TBitmap MakeIconEntryBitmap(const TBitmap& image, const TPictureExtras& extras, int side,
                            const TIconOptions& options) {
    if (!IsIconSide(side) || image.Empty()) return TBitmap();
    const std::vector<int> sides{side};
    std::vector<TRgbaImage> resampled = ResampledEntries(image, extras, sides, options);
    const TEntryPicture picture = EntryPicture(image, extras, side, options, std::move(resampled.front()));
    TRgbaImage made;
    if (options.Format == cf32Bit) return BitmapOfStraightPixels(StraightPixelsOf(picture, made));
    return KeyedBitmapOf(image, picture, options.Transparency);
}

std::int32_t ConvertToIconFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options) {
    std::vector<int> sides;
    for (int side : options.Sides) {
        if (!IsIconSide(side)) return cvNoIcon;
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
    }
    if (sides.empty() || image.Empty()) return cvNoIcon;

    std::vector<TRgbaImage> resampled = ResampledEntries(image, extras, sides, options);
    std::vector<TIconEntry> entries(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Each entry's pixels are released once it is encoded.
        const TEntryPicture picture = EntryPicture(image, extras, sides[i], options, std::move(resampled[i]));
        if (const std::int32_t failed = EncodeEntry(image, picture, options, entries[i]); failed != 0)
            return failed;
    }
    return WriteIconEntries(QFile::encodeName(fileName).toStdString(), entries);
}

}  // namespace pictavo
