#pragma once
// Decoders that hand a picture's rows to a sink as they decode them, for conversions that
// need only scaled entries: the whole picture is never held. The header is read when the
// reader is opened, so that the caller can choose this path, or the whole-picture loaders
// of picture_decoders.h, before anything is decoded.

#include "pictures/coding_bounds.h"
#include "raster/bitmap.h"
#include "raster/row_stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pictavo {

struct TRowPictureInfo {
    int Width = 0;   // as stored, before Orientation
    int Height = 0;
    TRowFormat Format = TRowFormat::Bgr24;
    int Orientation = 1;  // EXIF's 1 to 8 (4: rows stored bottom row first)
    TColor OwnTransparentColor = clNone;
    std::uint64_t BufferBytes = 0;  // what the reader holds beside the sink's rows, at most
};

class TPictureRowReader {
public:
    virtual ~TPictureRowReader() = default;
    const TRowPictureInfo& Info() const { return info_; }
    // Decodes every row into sink, top to bottom, once. A damaged or truncated file throws
    // pictavo::Exception with the message its whole-picture loader gives.
    virtual void ReadRows(TRowSink& sink) = 0;

protected:
    TRowPictureInfo info_;
};

// JPEG through libjpeg-turbo's scan lines: grey, colour and CMYK as LoadJpegFile reads them,
// grey as equal blue, green and red. Null for a file of 0 bytes; a header the file cannot
// hold, a side above kMaxStreamedSide and the errors of the header throw as LoadJpegFile.
std::unique_ptr<TPictureRowReader> OpenJpegRows(const std::string& fileName);

// PNG through libpng's rows: a picture with alpha as straight RGBA, the others as
// blue-green-red, with the one transparent colour LoadPngFile keys. Null for a file of
// 0 bytes and for an interlaced picture (it comes in passes over the whole picture).
std::unique_ptr<TPictureRowReader> OpenPngRows(const std::string& fileName);

// GIF through giflib's lines: the first image on its screen as LoadGifFile draws it, in
// blue-green-red, with its transparent entry's colour. Null for a file without an image
// and for an interlaced image.
std::unique_ptr<TPictureRowReader> OpenGifRows(const std::string& fileName);

// WebP through libwebp's incremental decoder: a still picture as LoadWebpFile reads it,
// straight RGBA with alpha, else blue-green-red. Null for a file of 0 bytes and for an
// animation (its first frame is composed on the canvas). The whole file is held (about
// BufferBytes with what the decoder keeps); the errors of the header and a picture beyond
// what its file affords throw as LoadWebpFile. The few damaged pictures the incremental
// decoder refuses are decoded whole, within LoadWebpFile's budget.
std::unique_ptr<TPictureRowReader> OpenWebpRows(const std::string& fileName);

// Windows bitmaps read piece by piece: every kind TBitmap::LoadFromFile reads, in
// blue-green-red as the resampler takes that bitmap (the fourth byte of 32-bit pixels is
// not alpha there), bottom-up files with Orientation 4. Null for a bitmap without pixels
// and for a side above kMaxStreamedSide (the loader reads it when it has no more than
// kMaxBitmapPixels). The header's errors, uncompressed rows the file does not hold and an
// RLE picture beyond what its file may decode to throw, before any row, with the message
// LoadFromFile gives.
std::unique_ptr<TPictureRowReader> OpenBmpRows(const std::string& fileName);

}  // namespace pictavo
