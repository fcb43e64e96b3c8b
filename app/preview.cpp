/*
 * Works out the geometry of the preview and paints it into a 24-bit canvas. PreviewSquare is the
 * one source of the square's side: RenderPreview stretches the picture into it from the box's top
 * left corner, and PreviewPicturePixel maps a point back through the same side, so a change to one
 * must be made to the other. ScaledPreviewPicture makes a picture that can be handed to
 * RenderPreview, and BitmapToQImage turns a canvas into an image Qt can show.
 */
#include "app/preview.h"

#include "core/conversion.h"
#include "raster/alpha_bitmap.h"

#include <algorithm>
#include <cstring>

namespace pictavo {

namespace {

// Writes pixels from left up to but not including right, in the byte order blue, green, red.
// Nothing is clipped here, so callers keep y and both ends inside the canvas.
void FillRow24(TBitmap& canvas, int y, int left, int right, TColor color) {
    std::uint8_t* row = canvas.ScanLine(y);
    for (int x = left; x < right; ++x) {
        row[3 * x] = GetBValue(color);
        row[3 * x + 1] = GetGValue(color);
        row[3 * x + 2] = GetRValue(color);
    }
}

void DrawGrid(TBitmap& canvas, int cells, int cell) {
    const int end = cells * cell;
    const int right = std::min(end, canvas.Width());
    const int bottom = std::min(end, canvas.Height());
    // One line more than there are cells, to close the last cell. With 32 cells of 10 pixels that
    // line lies at 320: a box 330 wide shows it, a box exactly 320 wide has no such column and
    // skips it.
    for (int i = 0; i <= cells; ++i) {
        const int at = i * cell;
        // Lines are drawn without their end point.
        if (at < canvas.Height()) FillRow24(canvas, at, 0, right, clBlack);
        if (at < canvas.Width())
            for (int y = 0; y < bottom; ++y) FillRow24(canvas, y, at, at + 1, clBlack);
    }
}

}  // namespace

int PreviewCells(int sizeIndex, int imageWidth) {
    switch (sizeIndex) {
        // A picture 1 to 32 pixels wide gets one cell per pixel; a wider or empty one gets 32
        // cells.
        case 0: return imageWidth >= 1 && imageWidth <= 32 ? imageWidth : 32;
        case 1: return 16;
        case 2: return 24;
        case 3: return 32;
        case 4: return 48;
        default: return 32;
    }
}

int PreviewSquare(int boxWidth, int boxHeight, int cells) {
    const int side = std::max(0, std::min(boxWidth, boxHeight));
    // Integer division drops the remainder: a 330 x 300 box with 32 cells gives 300 / 32 = 9
    // pixels per cell and a side of 288.
    return cells > 0 ? side / cells * cells : 0;
}

TBitmap RenderPreview(const TBitmap& picture, int boxWidth, int boxHeight, int cells,
                      bool grid, TColor background) {
    TBitmap canvas;
    if (boxWidth <= 0 || boxHeight <= 0) return canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(boxWidth, boxHeight);
    for (int y = 0; y < boxHeight; ++y) FillRow24(canvas, y, 0, boxWidth, background);

    const int square = PreviewSquare(boxWidth, boxHeight, cells);
    if (square > 0 && !picture.Empty()) canvas.StretchDraw(TRect{0, 0, square, square}, picture);
    if (grid && cells > 0) DrawGrid(canvas, cells, square / cells);
    return canvas;
}

bool PreviewPicturePixel(const TBitmap& picture, int boxWidth, int boxHeight, int cells, int x, int y,
                         TPicturePoint& pixel) {
    const int square = PreviewSquare(boxWidth, boxHeight, cells);
    if (picture.Empty() || square <= 0 || x < 0 || y < 0 || x >= square || y >= square) return false;
    // The source pixel of a stretched row, as StretchDraw takes it.
    const auto source = [square](int at, int length) {
        // Takes the source pixel under the centre of the box pixel. With a square of 288 and a
        // picture 32 wide, x = 8 gives 17 * 32 / 576 = 0 and x = 9 gives 19 * 32 / 576 = 1. The
        // product is formed in 64 bits so that it cannot overflow an int.
        return int((2 * std::int64_t(at) + 1) * length / (2 * std::int64_t(square)));
    };
    pixel = {source(x, picture.Width()), source(y, picture.Height())};
    return true;
}

TBitmap ScaledPreviewPicture(const TBitmap& image, const TPictureExtras& extras, int cells, TIconOptions options) {
    // Any choice other than automatic is replaced by the state the picture itself is in now.
    if (options.Transparency != tcAuto)
        options.Transparency = !image.Transparent() ? tcOff : image.TransparentMode() == tmAuto ? tcAuto : tcSelect;
    TBitmap entry = MakeIconEntryBitmap(image, extras, cells, options);
    if (!entry.Empty() && entry.PixelFormat() == pf32bit) PremultiplyStraightBitmap(entry);
    return entry;
}

QImage BitmapToQImage(const TBitmap& bitmap) {
    // BGR888 has the byte order of a 24-bit row, so the rows below can be copied unchanged. They
    // go one at a time because the two row strides may differ.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    if (bitmap.PixelFormat() != pf24bit) {
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const TColor c = bitmap.Pixel(x, y);
                image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        return image;
    }
    const std::size_t bytes = std::size_t(bitmap.Width()) * 3;
    for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.ScanLine(y), bytes);
    return image;
}

}  // namespace pictavo
