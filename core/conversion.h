#pragma once
// The conversion behind "Save as icon" and pictavo-convert, without dialogs: a picture and
// icon options in, entry bitmaps or an icon file out.

#include "core/icon_options.h"
#include "core/icon_sources.h"
#include "core/picture_extras.h"
#include "icons/icon_entries.h"
#include "raster/bitmap.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

// The working bitmap's transparency as the window leaves it for a choice: tcOff turns it
// off, tcSelect fixes `color` as if it had been clicked in the preview, tcAuto takes the
// bottom-left pixel of a picture without transparency of its own. The picture's own
// (tcAlpha, and tcAuto on such a picture): an alpha channel is shown by blending (the flag
// off), one transparent colour by its key (extras.OwnTransparentColor).
void ApplyTransparencyChoice(TBitmap& image, TTransparencyChoice choice, TColor color,
                             const TPictureExtras& extras = {});

// The picture's own size when options put it unscaled (side 0) into an entry larger than
// an icon holds, kLargestIconSide in width or height; an empty size otherwise.
TSize OversizedEntry(const TBitmap& image, const TPictureExtras& extras, const TIconOptions& options);

// The bitmap of the entry of `side` exactly as ConvertToIconFile puts it into the icon for
// options (their Sides and Png aside; at 4 and 8 bits before its colours are put onto the
// entry's table); empty for a side outside 0 to kLargestEntrySide or an empty picture. A
// drawing (extras.Drawing) is rendered afresh at the side (side 0: its own size); other
// sides than the picture's own are scaled from the picture itself. With fiPad a picture
// that is not square is scaled to its proportions and centred in the square, its margin
// transparent.
// - 4, 8, 24 bits: the picture unscaled (side 0, or already side x side), or drawn by
//   nearest neighbour into a white side x side square, which takes the picture's pixels
//   everywhere, also where it is transparent; the bitmap's transparency follows the choice.
//   Scaled otherwise, drawn or padded: the straight pixels composited over white, as the
//   nearest square shows a picture with alpha; with a choice other than tcOff the pixels
//   less than half opaque take the picture's effective transparent colour, which marks
//   them for the mask. A picture's own alpha (tcAlpha, or tcAuto on a picture with alpha)
//   masks exactly the pixels less than half opaque, under a key colour no other pixel has.
// - 32 bits: a pf32bit bitmap whose fourth byte is straight (not premultiplied) alpha,
//   Transparent and the alpha mark off. A picture with alpha (extras.Straight) gives its own
//   colours and alpha; any other picture its pixels with alpha 0 where the choice's colour
//   key (the effective transparent colour, as for the mask) matches and 255 elsewhere.
// Throws pictavo::Exception when a drawing cannot be rendered.
TBitmap MakeIconEntryBitmap(const TBitmap& image, const TPictureExtras& extras, int side,
                            const TIconOptions& options);

// Where the picture lies in the entry of side (1 to kLargestEntrySide): the whole square, or
// with fiPad a picture that is not square at its proportions, centred as the entry holds it.
TRect EntryPictureRect(const TBitmap& image, int side, const TIconOptions& options);

// The straight pixels of the 32-bit entry of each of sides (1 to kLargestEntrySide), as
// MakeIconEntryBitmap makes them with options (their Format aside), scaled in one pass
// over the picture; empty for a side out of range or an empty picture. Throws as
// MakeIconEntryBitmap does.
std::vector<TRgbaImage> MakeStraightEntryPictures(const TBitmap& image, const TPictureExtras& extras,
                                                  std::span<const int> sides, const TIconOptions& options);
// The same from several pictures: each side's from the source ChooseIconSource gives for
// it, one pass per source; empty also when sources are empty or one is.
std::vector<TRgbaImage> MakeStraightEntryPictures(std::span<const TIconSource> sources, std::span<const int> sides,
                                                  const TIconOptions& options);

// Result of ConvertToIconFile when no icon could be made (nothing is written).
constexpr std::int32_t cvNoIcon = 0;

// The encoded entries of the icon ConvertToIconFile writes for options, in its order (a
// side listed twice gives one entry), without writing anything. Returns the number of
// entries (entries holds them), cvNoIcon (no sides, a side out of range, an oversized
// entry, an empty picture) or the negative result of an entry's encoding; entries is
// empty then. Throws as MakeIconEntryBitmap does.
std::int32_t MakeIconEntries(const TBitmap& image, const TPictureExtras& extras, const TIconOptions& options,
                             std::vector<TIconEntry>& entries);
// The same from several pictures: each entry from the source ChooseIconSource gives for its
// side (side 0 and the oversized check: the first source), one resampler pass per source.
std::int32_t MakeIconEntries(std::span<const TIconSource> sources, const TIconOptions& options,
                             std::vector<TIconEntry>& entries);

// Makes the icon of one entry per side of options and writes it to fileName, complete or
// not at all. The entries' pixels are scaled in one pass over the picture, each entry holds
// the bitmap MakeIconEntryBitmap gives for its side, encoded as SaveIconToFile encodes an
// icon (4, 8, 24 bits, with the mask of its transparent colour; 4 and 8 bits with the colour
// table and dithering of options.Palette and options.Dither) or as a 32-bit entry (BMP or
// PNG, as options.Png says); an icon of one 4-, 8- or 24-bit entry with paFixed and diNone
// is the file SaveIconToFile writes. Returns the bytes written, one of SaveIconToFile's negative results, or cvNoIcon
// (no sides, a side out of range, an oversized entry, an empty picture). With `written`,
// the entries the file holds are left there when it was written (cleared otherwise).
std::int32_t ConvertToIconFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options, std::vector<TIconEntry>* written = nullptr);
// The same from several pictures, the entries made as MakeIconEntries makes them of sources.
std::int32_t ConvertToIconFile(std::span<const TIconSource> sources, const QString& fileName,
                               const TIconOptions& options, std::vector<TIconEntry>* written = nullptr);

}  // namespace pictavo
