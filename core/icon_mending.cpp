/*
 * Builds the new entry list in two passes: first the usable entries of the icon are copied with
 * their encoded data, then MakeIconEntries is asked for the sides still lacking. Everything is
 * gathered in a local list and handed over at the end, so the caller's list stays empty on every
 * early return.
 */
#include "core/icon_mending.h"

#include "icons/dib.h"

#include <algorithm>

namespace pictavo {

namespace {

// The directory's fields of a sound entry, from its own data.
TIconEntry KeptEntry(const TIconFile& icon, const TIconFileEntry& entry) {
    TIconEntry kept;
    kept.Width = entry.Decoded.Image.Width;
    kept.Height = entry.Decoded.Image.Height;
    kept.Planes = 1;
    kept.BitCount = std::uint16_t(entry.Header.BitCount);
    const std::span<const std::uint8_t> data = icon.Data(entry);
    // Only palette entries stored as bitmaps have a colour count. A biClrUsed of 0 means the full
    // table: 4 bits give 16, while 8 bits give 256, which does not fit the byte and is recorded as
    // 0.
    if (!entry.Header.Png && entry.Header.BitCount <= 8) {
        const TBitmapInfoHeader header = LoadBitmapInfoHeader(data.data());
        const std::uint32_t colors = header.biClrUsed != 0 ? header.biClrUsed : 1u << entry.Header.BitCount;
        kept.ColorCount = colors < 256 ? std::uint8_t(colors) : 0;
    }
    kept.Data.assign(data.begin(), data.end());
    return kept;
}

bool SameSizeAndDepth(const TIconEntry& a, const TIconEntry& b) {
    return a.Width == b.Width && a.Height == b.Height && a.BitCount == b.BitCount;
}

}  // namespace

std::int32_t MendIconEntries(const TIconFile& icon, const TBitmap& image, const TPictureExtras& extras,
                             const TIconOptions& options, std::vector<TIconEntry>& entries) {
    entries.clear();
    std::vector<TIconEntry> mended;
    for (const TIconFileEntry& entry : icon.Entries) {
        if (!entry.Sound() || entry.Decoded.Image.Width > kLargestIconSide || entry.Decoded.Image.Height > kLargestIconSide)
            continue;
        TIconEntry kept = KeptEntry(icon, entry);
        if (std::none_of(mended.begin(), mended.end(), [&](const TIconEntry& e) { return SameSizeAndDepth(e, kept); }))
            mended.push_back(std::move(kept));
    }
    if (mended.empty()) return cvNoIcon;

    TIconOptions missing = options;
    missing.Sides.clear();
    for (int side : options.Sides) {
        // One side out of range refuses the whole request, even though sound entries were found.
        if (side < 0 || side > kLargestIconSide) return cvNoIcon;
        // The picture's own size is the best entry's, which is kept.
        if (side == 0) continue;
        // Depth is not compared: a kept 32 x 32 entry of 16 colours satisfies side 32 whatever
        // options.Format asks for.
        const bool has = std::any_of(mended.begin(), mended.end(),
                                     [side](const TIconEntry& e) { return e.Width == side && e.Height == side; });
        if (!has) missing.Sides.push_back(side);
    }
    if (!missing.Sides.empty()) {
        std::vector<TIconEntry> made;
        // MakeIconEntries gets only the missing sides, with all other options unchanged. A result
        // of zero or less is passed on as it is.
        const std::int32_t result = MakeIconEntries(image, extras, missing, made);
        if (result <= 0) return result;
        for (TIconEntry& entry : made) mended.push_back(std::move(entry));
    }
    entries = std::move(mended);
    return std::int32_t(entries.size());
}

}  // namespace pictavo
