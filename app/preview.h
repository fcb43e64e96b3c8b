#pragma once
// The square preview: a picture stretched into a whole multiple of the cells per side,
// over the panel's background, with an optional grid of one cell per icon pixel.

#include "core/cursor_conversion.h"
#include "core/icon_options.h"
#include "core/picture_extras.h"
#include "raster/bitmap.h"
#include "raster/resample.h"

#include <QImage>

namespace pictavo {

// The colour of the panel behind the preview (RGB FFFBF0).
constexpr TColor clCream = RGB(0xFF, 0xFB, 0xF0);

// Cells per side for the item index of the size choice.
int PreviewCells(int sizeIndex, int imageWidth);

// The side of the preview square: the largest multiple of cells that fits the box.
int PreviewSquare(int boxWidth, int boxHeight, int cells);

// The whole box as it is painted: the background, the picture stretched into the square
// (pixels it treats as transparent left showing the background), and the grid in black.
TBitmap RenderPreview(const TBitmap& picture, int boxWidth, int boxHeight, int cells,
                      bool grid, TColor background);

// The picture's pixel that the preview of nearest neighbour shows at (x, y) of the box, as
// RenderPreview stretches the picture into its square; false outside the square.
bool PreviewPicturePixel(const TBitmap& picture, int boxWidth, int boxHeight, int cells, int x, int y,
                         TPicturePoint& pixel);

// What the preview shows of an icon scaled otherwise than by nearest neighbour: its entry of
// cells x cells pixels as options (format, scaling, fit) make it, transparent where the
// picture is now (so nothing for a colour not yet picked) or, for "Automatic", where its
// own transparency says; a 32-bit entry carries its alpha, so that drawing it blends it
// over the background.
TBitmap ScaledPreviewPicture(const TBitmap& image, const TPictureExtras& extras, int cells, TIconOptions options);

// A 24-bit bitmap as an image for the screen.
QImage BitmapToQImage(const TBitmap& bitmap);

}  // namespace pictavo
