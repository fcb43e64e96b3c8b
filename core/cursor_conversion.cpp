/*
 * Makes the icon entries of a picture and writes them as a cursor, carrying one point of the
 * picture into each entry's size. The point is checked before any entry is made. The hot spots are
 * then worked out in the order of the entries, so that the two lists given to WriteCursorEntries
 * match by position.
 */
#include "core/cursor_conversion.h"

#include "core/conversion.h"

#include <QFile>

#include <algorithm>

namespace pictavo {

namespace {

// The entry pixel whose span holds the centre of the picture's pixel `at` of `length`, for
// a picture placed over [start, end) of the entry.
int ScaledCoordinate(int at, int length, int start, int end) {
    const std::int64_t span = end - start;
    // Doubling both sides keeps the half pixel of the centre in integers: pixel 50 of 100 in an
    // entry of 32 gives 101 * 32 / 200 = 16.
    const std::int64_t scaled = start + (2 * std::int64_t(at) + 1) * span / (2 * std::int64_t(length));
    // The inner max keeps the bounds in order, as std::clamp requires, when the span is empty.
    return int(std::clamp<std::int64_t>(scaled, start, std::max(start, end - 1)));
}

}  // namespace

bool IsInsidePicture(const TBitmap& image, TPicturePoint point) {
    return point.X >= 0 && point.Y >= 0 && point.X < image.Width() && point.Y < image.Height();
}

THotSpot EntryHotSpot(const TBitmap& image, const TIconOptions& options, int width, int height,
                      TPicturePoint point) {
    if (!IsInsidePicture(image, point) || width <= 0 || height <= 0) return {};
    // The entry of side 0 has the picture's own size and need not be square; past this line width
    // alone serves as the side.
    if (width == image.Width() && height == image.Height())
        return {std::uint16_t(point.X), std::uint16_t(point.Y)};
    const TRect placed = EntryPictureRect(image, width, options);
    return {std::uint16_t(ScaledCoordinate(point.X, image.Width(), placed.Left, placed.Right)),
            std::uint16_t(ScaledCoordinate(point.Y, image.Height(), placed.Top, placed.Bottom))};
}

std::int32_t ConvertToCursorFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                                 const TIconOptions& options, TPicturePoint hotSpot,
                                 std::vector<TIconEntry>* written) {
    std::vector<TIconEntry> entries;
    std::int32_t result = IsInsidePicture(image, hotSpot) ? MakeIconEntries(image, extras, options, entries) : cvNoIcon;
    if (result > 0) {
        std::vector<THotSpot> hotSpots;
        for (const TIconEntry& entry : entries)
            hotSpots.push_back(EntryHotSpot(image, options, entry.Width, entry.Height, hotSpot));
        result = WriteCursorEntries(QFile::encodeName(fileName).toStdString(), entries, hotSpots);
    }
    if (written != nullptr) {
        if (result > 0) *written = std::move(entries);
        else written->clear();
    }
    return result;
}

}  // namespace pictavo
