#pragma once
// Decoders for the picture formats the raster layer does not read itself: PNG (libpng),
// JPEG (libjpeg-turbo), GIF (giflib) and WebP (libwebp).
//
// Every loader takes a UTF-8 file name and gives the decoded picture. An empty bitmap
// means the file holds no picture (a file of 0 bytes, a GIF without an image). A file
// that cannot be read, damaged or truncated data and pictures of more than
// kMaxPicturePixels pixels throw pictavo::Exception with a message naming the file and
// the reason.

#include <cstdint>
#include <string>

#include "pictures/coding_bounds.h"
#include "raster/bitmap.h"
#include "raster/rgba_image.h"

namespace pictavo {

// PNG, any colour type, bit depth and interlacing; 16-bit samples are rounded to 8 bits.
// - An alpha channel (grey+alpha, RGBA) or a palette with partial transparency: pf32bit
//   marked HasAlpha, premultiplied (each colour channel = colour x alpha / 255, rounded).
// - One transparent colour (tRNS on grey or RGB, or a palette whose only transparency
//   is one fully transparent entry): Transparent on, TransparentColor that colour.
// - Otherwise palette and grey pictures keep a colour table (1 bit: pf1bit; 4 bits:
//   pf4bit; 2, 8 and 16 bits: pf8bit; grey gets a grey ramp), RGB becomes pf24bit.
// With straight given, a picture with alpha also leaves its straight pixels there (16-bit
// samples rounded as in the bitmap); for any other picture straight is left alone.
TBitmap LoadPngFile(const std::string& fileName, TRgbaImage* straight = nullptr);

// JPEG, baseline and progressive. Grey: pf8bit with a grey ramp; YCbCr, RGB, CMYK and
// YCCK: pf24bit. An EXIF Orientation of 2 to 8 (in the first EXIF segment) turns and
// mirrors the picture as it says; without one, or with a broken one, it stays as stored.
TBitmap LoadJpegFile(const std::string& fileName);

// GIF: the first image, interlaced or not, on the logical screen, as pf8bit with the
// image's colour table (the local one, else the global one). A transparency index gives
// Transparent on, tmFixed, with that entry's colour as TransparentColor.
TBitmap LoadGifFile(const std::string& fileName);

// WebP, lossy or lossless, still or animated (the first frame on its canvas). Without
// alpha: pf24bit. With alpha (and every animation, whose canvas may be transparent):
// pf32bit marked HasAlpha, premultiplied, and with straight given its straight pixels
// there too. A picture larger than its file can hold, or than the decoder affords for a
// file of that size, is refused before anything is decoded.
TBitmap LoadWebpFile(const std::string& fileName, TRgbaImage* straight = nullptr);

// The extension of a file name with its dot, in lower case (ASCII letters only): the text
// from the last dot on; empty when there is none or it lies in a folder name.
std::string LowerExtension(const std::string& fileName);

}  // namespace pictavo
