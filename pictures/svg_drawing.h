#pragma once
// SVG drawings (plain or gzip-compressed) through librsvg. The drawing is parsed from the
// file's bytes alone: references to other files, images or fonts by URL are not followed
// (pictures embedded as data: URLs are part of the file and do show).

#include <chrono>
#include <memory>
#include <string>

#include "pictures/scalable_drawing.h"
#include "raster/bitmap.h"
#include "raster/rgba_image.h"

namespace pictavo {

// How long parsing a drawing, or one of its renderings, may take: the bound stops drawings
// that would keep the renderer busy for minutes. A sanitizer build runs several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds kSvgRenderTimeLimit{4000};
#else
inline constexpr std::chrono::milliseconds kSvgRenderTimeLimit{800};
#endif

// The working bitmap: the drawing rendered once at its own size (its width and height, else
// its viewBox, scaled to the one of the two that is given), pf32bit marked HasAlpha,
// premultiplied. With straight given, the same
// rendering with straight alpha; with drawing given, the drawing itself, to be rendered
// afresh for icon entries (from the same parse). An empty bitmap for a file of 0 bytes. A file that cannot be
// read, is no SVG, has neither size nor viewBox, or whose picture is larger than
// kMaxPicturePixels or than a file of its size is afforded, throws pictavo::Exception.
TBitmap LoadSvgFile(const std::string& fileName, TRgbaImage* straight = nullptr,
                    std::shared_ptr<const TScalableDrawing>* drawing = nullptr);

}  // namespace pictavo
