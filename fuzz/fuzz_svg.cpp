// The SVG loader on a file of the fuzz data (plain or gzip-compressed): a picture, an
// empty bitmap, or the loader's error; a loaded drawing also renders at an icon size.

#include "fuzz/fuzz_support.h"
#include "pictures/svg_drawing.h"
#include "platform/exception.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& fileName = fuzz::WriteTempFile({data, size}, ".svg");
    try {
        TRgbaImage straight;
        std::shared_ptr<const TScalableDrawing> drawing;
        const TBitmap bitmap = LoadSvgFile(fileName, &straight, &drawing);
        if (bitmap.Empty()) return 0;
        fuzz::Check(drawing != nullptr && drawing->Width() == bitmap.Width() &&
                        drawing->Height() == bitmap.Height(),
                    "the drawing's size is the bitmap's");
        fuzz::Check(straight.Width == bitmap.Width() && straight.Height == bitmap.Height(),
                    "straight pixels of the bitmap's size");
        const TRgbaImage icon = drawing->Render(16, 16);
        fuzz::Check(icon.Width == 16 && icon.Height == 16 && icon.Pixels.size() == 16 * 16 * 4,
                    "a rendering of the size asked for");
    } catch (const Exception&) {
    }
    return 0;
}
