#include "core/conversion.h"

#include "core/resampled_entries.h"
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

namespace {

// "Automatic" on a picture that says itself where it is transparent takes that.
TTransparencyChoice OwnOrChosen(TTransparencyChoice choice, const TPictureExtras& extras) {
    return choice == tcAuto && extras.HasOwnTransparency() ? tcAlpha : choice;
}

}  // namespace

void ApplyTransparencyChoice(TBitmap& image, TTransparencyChoice choice, TColor color, const TPictureExtras& extras) {
    switch (OwnOrChosen(choice, extras)) {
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
    case tcAlpha:
        // An alpha channel shows by blending; one transparent colour by its key.
        image.SetTransparent(false);
        if (!extras.Straight && extras.OwnTransparentColor != clNone) {
            image.SetTransparentMode(tmFixed);
            image.SetTransparentColor(extras.OwnTransparentColor);
            image.SetTransparent(true);
        }
        break;
    }
}

TSize OversizedEntry(const TBitmap& image, const TPictureExtras& extras, const TIconOptions& options) {
    if (std::find(options.Sides.begin(), options.Sides.end(), 0) == options.Sides.end()) return {};
    const TSize own = extras.Drawing ? TSize{extras.Drawing->Width(), extras.Drawing->Height()}
                                     : TSize{image.Width(), image.Height()};
    if (own.Width > kLargestIconSide || own.Height > kLargestIconSide) return own;
    return {};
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

// A 4-, 8- or 24-bit entry of straight pixels whose alpha decides the mask: pixels less than
// half opaque are masked (with `masked`), the others composited over white. The key that
// marks the mask is a colour no other pixel has, so no opaque pixel is masked with them.
TBitmap AlphaMaskedEntryBitmap(const TRgbaImage& rgba, bool masked) {
    if (!masked) return CompositedEntryBitmap(rgba, clNone);
    TBitmap bitmap;
    bitmap.SetSize(rgba.Width, rgba.Height);
    std::vector<bool> used(std::size_t(1) << 24);
    const std::uint8_t* in = rgba.Pixels.data();
    for (int y = 0; y < rgba.Height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < rgba.Width; ++x, in += 4, out += 3) {
            const unsigned alpha = in[3];
            if (alpha < 128) continue;  // keyed below
            for (int c = 0; c < 3; ++c)
                out[2 - c] = std::uint8_t((in[c] * alpha + 255u * (255u - alpha) + 127u) / 255u);
            used[RGB(out[2], out[1], out[0])] = true;
        }
    }
    // Black first: masked pixels are written black anyway.
    TColor key = clBlack;
    while (used[key]) ++key;
    in = rgba.Pixels.data();
    for (int y = 0; y < rgba.Height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < rgba.Width; ++x, in += 4, out += 3) {
            if (in[3] >= 128) continue;
            out[0] = GetBValue(key);
            out[1] = GetGValue(key);
            out[2] = GetRValue(key);
        }
    }
    bitmap.SetTransparentMode(tmFixed);
    bitmap.SetTransparentColor(key);
    bitmap.SetTransparent(true);
    return bitmap;
}

// The picture is padded into the square rather than stretched to it.
bool IsPaddedIn(TSize picture, int side, const TIconOptions& options) {
    return side > 0 && options.Fit == fiPad && picture.Width != picture.Height;
}

// What the picture is scaled to for the entry of side: the square, or for a padded entry
// the picture's proportions inside it.
TSize ScaledSizeIn(TSize picture, int side, const TIconOptions& options) {
    if (!IsPaddedIn(picture, side, options)) return {side, side};
    const std::int64_t width = picture.Width, height = picture.Height;
    if (width > height) return {side, int(std::max<std::int64_t>(1, (2 * side * height + width) / (2 * width)))};
    return {int(std::max<std::int64_t>(1, (2 * side * width + height) / (2 * height))), side};
}

// Where the pixels of an entry come from.
enum TEntrySource {
    esDrawing,        // the drawing rendered at the entry's size
    esOwnPixels,      // the picture at its own size
    esNearestSquare,  // the working bitmap drawn into the square by nearest neighbour
    esResampled,      // the resampler's pass over the picture
};

// The pixels of one entry before encoding: either a bitmap whose transparency marks the
// mask (the picture as nearest neighbour takes it), or straight RGBA; AlphaMask when the
// straight pixels' alpha decides a 4-, 8- or 24-bit entry's mask.
struct TEntryPicture {
    TBitmap Keyed;
    std::shared_ptr<const TRgbaImage> Straight;
    bool AlphaMask = false;
};

// A picture and the options of its icon, with the transparency resolved: the picture's own
// (its alpha or its one transparent colour) for tcAlpha and for tcAuto on a picture that has
// one, else the choice as the window's working bitmap holds it.
class TEntryMaker {
public:
    TEntryMaker(const TBitmap& image, const TPictureExtras& extras, const TIconOptions& options)
        : image_(image), extras_(extras), options_(options), size_{image.Width(), image.Height()},
          straight_(extras.Straight != nullptr) {
        TTransparencyChoice choice = OwnOrChosen(options.Transparency, extras);
        if (choice == tcAlpha) {
            if (extras.Straight) {
                alphaMask_ = true;
            } else if (extras.OwnTransparentColor != clNone) {
                // The file's transparent colour, as if it had been picked.
                keyed_ = image;  // shares the pixels
                keyed_.SetTransparent(false);
                keyed_.SetTransparentMode(tmFixed);
                keyed_.SetTransparentColor(extras.OwnTransparentColor);
                keyed_.SetTransparent(true);
                choice = tcSelect;
            } else {
                choice = tcOff;  // an opaque picture stays opaque
            }
        }
        choice_ = choice;
        key_ = alphaMask_ ? clNone : ColorKeyOf(Keyed(), choice_);
    }

    // A picture known by its header: its key is the file's colour or the chosen one (an
    // automatic key, its bottom-left pixel, is not known; keyKnown_ says so).
    TEntryMaker(const THeaderPicture& picture, const TIconOptions& options)
        : image_(NoBitmap()), extras_(NoExtras()), options_(options), size_(picture.Size),
          straight_(picture.HasAlpha) {
        TTransparencyChoice choice = options.Transparency;
        if (choice == tcAuto && (picture.HasAlpha || picture.OwnTransparentColor != clNone)) choice = tcAlpha;
        if (choice == tcAlpha) {
            if (picture.HasAlpha) alphaMask_ = true;
            else if (picture.OwnTransparentColor != clNone) choice = tcSelect, key_ = picture.OwnTransparentColor;
            else choice = tcOff;
        } else if (choice == tcSelect) {
            key_ = picture.ChosenColor;
        }
        keyKnown_ = choice != tcAuto;
        choice_ = choice;
    }

    bool KeyKnown() const { return keyKnown_; }
    TColor Key() const { return key_; }
    // The entry of side comes from the resampler alone.
    bool Resampled(int side) const { return SourceOf(side) == esResampled; }

    // Every resampled entry of sides, made in one pass over the picture's rows, or every
    // entry of a drawing, all from one reading of it; empty images for the others.
    std::vector<TRgbaImage> ResampledEntries(const std::vector<int>& sides) const {
        std::vector<TSize> sizes(sides.size());
        if (extras_.Drawing) {
            for (std::size_t i = 0; i < sides.size(); ++i)
                sizes[i] = sides[i] > 0 ? ScaledSize(sides[i])
                                        : TSize{extras_.Drawing->Width(), extras_.Drawing->Height()};
            return extras_.Drawing->RenderSizes(sizes, options_.Light);
        }
        bool any = false;
        for (std::size_t i = 0; i < sides.size(); ++i)
            if (SourceOf(sides[i]) == esResampled) {
                sizes[i] = ScaledSize(sides[i]);
                any = true;
            }
        if (!any) return std::vector<TRgbaImage>(sides.size());
        if (extras_.Straight) return ResampleRgbaSizes(*extras_.Straight, sizes, options_.Scaling, options_.Light);
        return ResampleBitmapSizes(Keyed(), key_, sizes, options_.Scaling, options_.Light);
    }

    // What the resampler makes for each of sides.
    std::vector<TSize> ResampledSizes(const std::vector<int>& sides) const {
        std::vector<TSize> sizes;
        for (int side : sides) sizes.push_back(ScaledSize(side));
        return sizes;
    }

    // The entry of side from its source; `resampled` is the pass's (or the drawing's) image
    // of that side.
    TEntryPicture EntryPicture(int side, TRgbaImage&& resampled) const {
        TEntryPicture picture;
        picture.AlphaMask = alphaMask_;
        switch (SourceOf(side)) {
        case esOwnPixels:
            // Shared, not copied: a large picture of its own size is not held twice more.
            if (extras_.Straight && (options_.Format == cf32Bit || alphaMask_)) picture.Straight = extras_.Straight;
            else picture.Keyed = NearestIconBitmap(Keyed(), side, choice_);
            break;
        case esNearestSquare:
            picture.Keyed = NearestIconBitmap(Keyed(), side, choice_);
            break;
        case esDrawing:
        case esResampled:
            picture.Straight = Framed(side, std::move(resampled));
            break;
        }
        return picture;
    }

    // The bitmap a 4-, 8- or 24-bit entry holds.
    TBitmap KeyedBitmapOf(const TEntryPicture& picture) const {
        if (!picture.Straight) return picture.Keyed;
        if (picture.AlphaMask) return AlphaMaskedEntryBitmap(*picture.Straight, choice_ != tcOff);
        return CompositedEntryBitmap(*picture.Straight, key_);
    }

    // The encoded entry, or the negative result of its encoding; cvNoIcon for empty pixels.
    std::int32_t EncodeEntry(const TEntryPicture& picture, TIconEntry& entry) const {
        if (options_.Format == cf32Bit) {
            TRgbaImage made;
            const TRgbaImage& pixels = StraightPixelsOf(picture, made);
            if (pixels.Empty()) return cvNoIcon;
            return MakeStraightIconEntry(pixels, IsPngEntry(pixels), entry);
        }
        const TBitmap bitmap = KeyedBitmapOf(picture);
        if (bitmap.Empty()) return cvNoIcon;
        return MakeIconEntry(BitmapToIcon(bitmap), options_.Format, entry, options_.Palette, options_.Dither);
    }

    // The straight pixels a 32-bit entry holds: the picture's own, or made from the keyed
    // bitmap into `made`.
    static const TRgbaImage& StraightPixelsOf(const TEntryPicture& picture, TRgbaImage& made) {
        if (picture.Straight) return *picture.Straight;
        made = KeyedPixelsOf(picture.Keyed);
        return made;
    }

private:
    // The working bitmap with the transparency the conversion keys.
    const TBitmap& Keyed() const { return keyed_.Empty() ? image_ : keyed_; }

    bool IsPadded(int side) const { return IsPaddedIn(size_, side, options_); }

    TSize ScaledSize(int side) const { return ScaledSizeIn(size_, side, options_); }

    // Scaled pixels as the entry of side holds them: padded into its square when they do
    // not fill it, with a mask by their alpha.
    std::shared_ptr<const TRgbaImage> Framed(int side, TRgbaImage&& scaled) const {
        if (!IsPadded(side) || scaled.Empty()) return std::make_shared<const TRgbaImage>(std::move(scaled));
        return std::make_shared<const TRgbaImage>(CentredInSquare(scaled, side));
    }

    TEntrySource SourceOf(int side) const {
        if (extras_.Drawing) return esDrawing;
        if (side == 0 || (size_.Width == side && size_.Height == side)) return esOwnPixels;
        // Only the resampler scales a picture's own alpha and pads.
        if (options_.Scaling != scNearest || IsPadded(side) || (straight_ && (options_.Format == cf32Bit || alphaMask_)))
            return esResampled;
        return esNearestSquare;
    }

    bool IsPngEntry(const TRgbaImage& pixels) const {
        switch (options_.Png) {
        case peNever: return false;
        case peAlways: return true;
        case peAuto: break;
        }
        return pixels.Width >= kLargestIconSide || pixels.Height >= kLargestIconSide;
    }

    static const TBitmap& NoBitmap() {
        static const TBitmap none;
        return none;
    }
    static const TPictureExtras& NoExtras() {
        static const TPictureExtras none;
        return none;
    }

    const TBitmap& image_;
    const TPictureExtras& extras_;
    const TIconOptions& options_;
    TSize size_;
    bool straight_ = false;
    bool keyKnown_ = true;
    TBitmap keyed_;  // empty, or the working bitmap keyed with the file's own colour
    TTransparencyChoice choice_ = tcOff;
    bool alphaMask_ = false;
    TColor key_ = clNone;
};

// The sides of options, each once; false when there is none or one out of range.
bool DistinctIconSides(const TIconOptions& options, std::vector<int>& sides) {
    for (int side : options.Sides) {
        if (!IsIconSide(side)) return false;
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
    }
    return !sides.empty();
}

// The entries of sides, `resampled` holding the resampler's image of each resampled one;
// the number of entries, or the negative result of an entry's encoding (entries empty).
std::int32_t EncodeEntries(const TEntryMaker& maker, const std::vector<int>& sides, std::vector<TRgbaImage>&& resampled,
                           std::vector<TIconEntry>& entries) {
    std::vector<TIconEntry> made(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Each entry's pixels are released once it is encoded.
        const TEntryPicture picture = maker.EntryPicture(sides[i], std::move(resampled[i]));
        if (const std::int32_t failed = maker.EncodeEntry(picture, made[i]); failed != 0) return failed;
    }
    entries = std::move(made);
    return std::int32_t(entries.size());
}

// The options of the straight 32-bit pictures of an ICNS file or a bundle.
TIconOptions StraightOptions(const TIconOptions& options) {
    TIconOptions straight = options;
    straight.Format = cf32Bit;
    return straight;
}

// An entry picture's straight pixels as an image of their own.
TRgbaImage StraightPicture(const TEntryPicture& picture) {
    TRgbaImage made;
    const TRgbaImage& pixels = TEntryMaker::StraightPixelsOf(picture, made);
    return &pixels == &made ? std::move(made) : pixels;
}

// The plan of sides for a picture known by its header: false unless each comes from the
// resampler alone, with the colour key known before the pixels.
bool PlanSides(const THeaderPicture& picture, const TIconOptions& options, const std::vector<int>& sides,
               TRowsPlan& plan) {
    if (sides.empty() || options.Scaling == scNearest) return false;
    const TEntryMaker maker(picture, options);
    if (!maker.KeyKnown()) return false;
    for (int side : sides)
        if (!maker.Resampled(side)) return false;
    plan.Sides = sides;
    plan.Sizes = maker.ResampledSizes(sides);
    plan.ColorKey = maker.Key();
    return true;
}

}  // namespace

TBitmap MakeIconEntryBitmap(const TBitmap& image, const TPictureExtras& extras, int side,
                            const TIconOptions& options) {
    if (side < 0 || side > kLargestEntrySide || image.Empty()) return TBitmap();
    const TEntryMaker maker(image, extras, options);
    std::vector<TRgbaImage> resampled = maker.ResampledEntries({side});
    const TEntryPicture picture = maker.EntryPicture(side, std::move(resampled.front()));
    TRgbaImage made;
    if (options.Format == cf32Bit) return BitmapOfStraightPixels(TEntryMaker::StraightPixelsOf(picture, made));
    return maker.KeyedBitmapOf(picture);
}

TRect EntryPictureRect(const TBitmap& image, int side, const TIconOptions& options) {
    const TSize size = ScaledSizeIn({image.Width(), image.Height()}, side, options);
    // As CentredInSquare places it.
    const int left = (side - size.Width) / 2, top = (side - size.Height) / 2;
    return {left, top, left + size.Width, top + size.Height};
}

std::vector<TRgbaImage> MakeStraightEntryPictures(const TBitmap& image, const TPictureExtras& extras,
                                                  std::span<const int> sides, const TIconOptions& options) {
    const TIconSource source[] = {{{}, image, extras}};
    return MakeStraightEntryPictures(source, sides, options);
}

std::int32_t MakeIconEntries(const TBitmap& image, const TPictureExtras& extras, const TIconOptions& options,
                             std::vector<TIconEntry>& entries) {
    const TIconSource source[] = {{{}, image, extras}};
    return MakeIconEntries(source, options, entries);
}

namespace {

// Calls each(i, maker, picture) for the entry of every side, made by the maker of its
// source; the sides of one source are resampled in one pass. Stops when each returns false.
template <class Each>
bool ForEachEntryPicture(std::span<const TIconSource> sources, std::span<const int> sides,
                         const TIconOptions& options, Each&& each) {
    std::vector<std::size_t> chosen(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) chosen[i] = ChooseIconSource(sources, sides[i]).Index;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        std::vector<int> own;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < sides.size(); ++i)
            if (chosen[i] == s) {
                own.push_back(sides[i]);
                at.push_back(i);
            }
        if (own.empty()) continue;
        const TEntryMaker maker(sources[s].Image, sources[s].Extras, options);
        std::vector<TRgbaImage> resampled = maker.ResampledEntries(own);
        for (std::size_t k = 0; k < own.size(); ++k)
            // Each entry's pixels are released once each has taken them.
            if (!each(at[k], maker, maker.EntryPicture(own[k], std::move(resampled[k])))) return false;
    }
    return true;
}

}  // namespace

std::int32_t MakeIconEntries(std::span<const TIconSource> sources, const TIconOptions& options,
                             std::vector<TIconEntry>& entries) {
    entries.clear();
    std::vector<int> sides;
    if (!DistinctIconSides(options, sides) || sources.empty()) return cvNoIcon;
    for (const TIconSource& source : sources)
        if (source.Image.Empty()) return cvNoIcon;
    if (OversizedEntry(sources.front().Image, sources.front().Extras, options).Width > 0) return cvNoIcon;

    std::vector<TIconEntry> made(sides.size());
    std::int32_t failed = 0;
    ForEachEntryPicture(sources, sides, options,
                        [&](std::size_t i, const TEntryMaker& maker, const TEntryPicture& picture) {
                            failed = maker.EncodeEntry(picture, made[i]);
                            return failed == 0;
                        });
    if (failed != 0) return failed;
    entries = std::move(made);
    return std::int32_t(entries.size());
}

bool PlanEntriesFromRows(const THeaderPicture& picture, const TIconOptions& options, TRowsPlan& plan) {
    std::vector<int> sides;
    return DistinctIconSides(options, sides) && PlanSides(picture, options, sides, plan);
}

bool PlanStraightPicturesFromRows(const THeaderPicture& picture, const TIconOptions& options,
                                  std::span<const int> sides, TRowsPlan& plan) {
    for (int side : sides)
        if (side < 1 || side > kLargestEntrySide) return false;
    return PlanSides(picture, StraightOptions(options), {sides.begin(), sides.end()}, plan);
}

std::vector<TRgbaImage> MakeStraightPicturesFromRows(const THeaderPicture& picture, const TIconOptions& options,
                                                     const TRowsPlan& plan, std::vector<TRgbaImage>&& resampled) {
    const TIconOptions straight = StraightOptions(options);  // the maker keeps a reference
    const TEntryMaker maker(picture, straight);
    std::vector<TRgbaImage> pictures(plan.Sides.size());
    for (std::size_t i = 0; i < plan.Sides.size(); ++i)
        pictures[i] = StraightPicture(maker.EntryPicture(plan.Sides[i], std::move(resampled[i])));
    return pictures;
}

std::int32_t MakeEntriesFromRows(const THeaderPicture& picture, const TIconOptions& options, const TRowsPlan& plan,
                                 std::vector<TRgbaImage>&& resampled, std::vector<TIconEntry>& entries) {
    entries.clear();
    return EncodeEntries(TEntryMaker(picture, options), plan.Sides, std::move(resampled), entries);
}

std::vector<TRgbaImage> MakeStraightEntryPictures(std::span<const TIconSource> sources, std::span<const int> sides,
                                                  const TIconOptions& options) {
    if (sources.empty()) return {};
    for (const TIconSource& source : sources)
        if (source.Image.Empty()) return {};
    for (int side : sides)
        if (side < 1 || side > kLargestEntrySide) return {};
    std::vector<TRgbaImage> pictures(sides.size());
    ForEachEntryPicture(sources, sides, StraightOptions(options),
                        [&](std::size_t i, const TEntryMaker&, const TEntryPicture& picture) {
                            pictures[i] = StraightPicture(picture);
                            return true;
                        });
    return pictures;
}

std::int32_t ConvertToIconFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options, std::vector<TIconEntry>* written) {
    const TIconSource source[] = {{{}, image, extras}};
    return ConvertToIconFile(source, fileName, options, written);
}

std::int32_t ConvertToIconFile(std::span<const TIconSource> sources, const QString& fileName,
                               const TIconOptions& options, std::vector<TIconEntry>* written) {
    std::vector<TIconEntry> entries;
    const std::int32_t made = MakeIconEntries(sources, options, entries);
    const std::int32_t result =
        made > 0 ? WriteIconEntries(QFile::encodeName(fileName).toStdString(), entries) : made;
    if (written != nullptr) {
        if (result > 0) *written = std::move(entries);
        else written->clear();
    }
    return result;
}

}  // namespace pictavo
