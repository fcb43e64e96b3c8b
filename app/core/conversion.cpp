/*
 * Turns a picture and the window's item indices into an icon file. ConvertToIconFile first maps
 * the colour index to a format code, then has MakeIconBitmap scale the picture and set its
 * transparency, and passes the result through BitmapToIcon to SaveIconToFile. An unknown size
 * index raises no error: it travels on as an empty bitmap.
 */
#include "app/core/conversion.h"

#include "icons/icons_to_file.h"

#include <QFile>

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
    // Checked before the table is read; -1 stays distinct from 0, which callers take as the
    // picture's own size.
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
        // Off first and on last, so that the image is never transparent with the new mode but the
        // old colour.
        image.SetTransparent(false);
        image.SetTransparentMode(tmFixed);
        image.SetTransparentColor(color);
        image.SetTransparent(true);
        break;
    }
}

TBitmap MakeIconBitmap(const TBitmap& image, int sizeIndex, TTransparencyChoice choice) {
    TBitmap icon;
    if (choice == tcAuto) {
        icon.SetTransparentMode(tmAuto);
    } else if (choice == tcSelect) {
        icon.SetTransparentMode(tmFixed);
        // The key colour is read from image, so a picked colour must already be set there, as
        // ApplyTransparencyChoice does.
        icon.SetTransparentColor(image.EffectiveTransparentColor());
    }

    const int side = IconSideOfIndex(sizeIndex);
    // With index 2 the side is 24: a 24 x 24 picture is copied, a 24 x 16 one is stretched to the
    // square, losing its proportions. Side -1 enters neither branch.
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

std::int32_t ConvertToIconFile(const TBitmap& image, const QString& fileName, int sizeIndex,
                               int colorIndex, TTransparencyChoice choice) {
    const std::uint8_t format = ColorFormatOfIndex(colorIndex);
    const TBitmap iconBitmap = MakeIconBitmap(image, sizeIndex, choice);
    const TIcon icon = BitmapToIcon(iconBitmap);
    if (icon.Empty()) return cvNoIcon;
    return SaveIconToFile(QFile::encodeName(fileName).toStdString(), icon, format);
}

}  // namespace pictavo
