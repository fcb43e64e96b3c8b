#pragma once
// What a loaded picture offers beyond the working bitmap, for the icon conversion: its
// own straight pixels when it carries alpha, and the drawing itself when it is a vector
// picture. The preview and the 4-, 8- and 24-bit formats use the working bitmap only.

#include "pictures/scalable_drawing.h"
#include "raster/rgba_image.h"

#include <memory>

namespace pictavo {

struct TPictureExtras {
    // The picture's colours and alpha as the file holds them (reduced to 8 bits per
    // sample); null for a picture without alpha. Same size as the working bitmap.
    std::shared_ptr<const TRgbaImage> Straight;
    // The drawing of a vector picture; null for raster pictures.
    std::shared_ptr<const TScalableDrawing> Drawing;

    bool HasAlpha() const { return Straight != nullptr; }
};

}  // namespace pictavo
