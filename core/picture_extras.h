#pragma once
// What a loaded picture offers beyond the working bitmap, for the icon conversion: its
// own straight pixels when it carries alpha, the one colour its file names transparent,
// the drawing itself when it is a vector picture, and every entry of an icon file.

#include "icons/icon_file_reader.h"
#include "pictures/scalable_drawing.h"
#include "raster/bitmap.h"
#include "raster/rgba_image.h"

#include <memory>

namespace pictavo {

struct TPictureExtras {
    // The picture's colours and alpha as the file holds them (reduced to 8 bits per
    // sample); null for a picture without alpha. Same size as the working bitmap.
    std::shared_ptr<const TRgbaImage> Straight;
    // The drawing of a vector picture; null for raster pictures.
    std::shared_ptr<const TScalableDrawing> Drawing;
    // The one colour the file makes transparent (a PNG's tRNS colour, a GIF's transparent
    // entry); clNone for none, and for pictures with alpha.
    TColor OwnTransparentColor = clNone;
    // An icon or cursor file's directory and every entry; null for other pictures. The
    // picture itself is its best entry.
    std::shared_ptr<const TIconFile> Icon;

    bool HasAlpha() const { return Straight != nullptr; }
    // The picture says itself where it is transparent.
    bool HasOwnTransparency() const { return HasAlpha() || OwnTransparentColor != clNone; }
};

}  // namespace pictavo
