/*
 * Splits a copy of a bitmap into an icon's mask and colour image, taking the mask before
 * transparency is switched off.
 */
#include "icons/icon.h"

#include <utility>

namespace pictavo {

TIcon BitmapToIcon(const TBitmap& bitmap) {
    TIcon icon;
    if (bitmap.Empty()) return icon;
    TBitmap temp(bitmap);
    if (!temp.Transparent()) temp.SetTransparentColor(clNone);
    icon.Mask = temp.MaskHandle();
    temp.SetTransparent(false);
    icon.Color = std::move(temp);
    return icon;
}

}  // namespace pictavo
