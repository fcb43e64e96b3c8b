#pragma once
// Loading a picture file into the working bitmap, for the main window and for
// pictavo-convert alike: the check for the file, the choice of decoder by the file's
// extension or its first bytes, the decoding and the replacement of the working bitmap.
// What the window does afterwards (transparency, repaint, size label, dialogs) is the
// window's.

#include <QChar>
#include <QString>

#include "core/picture_extras.h"
#include "pictures/picture_kind.h"
#include "raster/bitmap.h"

namespace pictavo {

// The extensions the loader knows, each after its decoder's selector character.
inline constexpr char kDecoderLookupText[] = "0.jpg;0.jpeg;1.gif;2.png;3.bmp;4.tif;4.tiff;5.webp;6.svg;6.svgz";

// The selector for a file: the character of kDecoderLookupText just before the first
// occurrence of the file's extension (from the last dot of the file name on, in lower
// case). Being a substring search, ".jp" finds "0.jpg" and a lone dot the first entry.
// A null QChar when the extension is empty or does not occur.
//   '0' the general picture loader (JPEG for .jpg and .jpeg, nothing for the shortened
//   forms), '1' GIF, '2' PNG, '3' the bitmap's own BMP loader,
//   '4' TIFF, '5' WebP, '6' SVG (plain or compressed).
QChar DecoderSelector(const QString& fileName);

// The format whose decoder LoadImageInto chooses for an existing file: the extension's
// when the first bytes agree with it or tell nothing, else the first bytes'.
TPictureKind DecoderKindOf(const QString& fileName);

enum class TImageLoadStatus {
    NoFileName,  // empty file name: nothing happened
    NotFound,    // no such file: the working bitmap is unchanged
    Failed,      // no picture the program reads, or the decoder gave an empty picture
    Loaded,      // the working bitmap holds the new picture
};

struct TImageLoadResult {
    TImageLoadStatus Status = TImageLoadStatus::NoFileName;
    // "Image not found:" or "Error loading image:", CR LF, the file name (never
    // translated); after a failure that has a reason, CR LF and the reason (translated):
    // the file is empty, unreadable, an icon, or no picture of the formats read. Empty
    // for NoFileName and Loaded.
    QString Message;
    bool Loaded() const { return Status == TImageLoadStatus::Loaded; }
};

// Loads fileName into image. The extension's decoder (DecoderSelector) reads a file
// whose first bytes are of its format or of none PictureKindOf knows; the decoder of the
// first bytes reads a file whose extension names no decoder or another format. On
// Loaded, image holds the decoded picture (pixels, size, pixel format, palette, alpha
// mark and the decoder's transparency state; a BMP file keeps image's transparency state
// instead, as the bitmap reads it itself), and extras, when given, what the picture
// offers beyond it (straight pixels of a picture with alpha, the drawing of a vector
// picture). On Failed, image keeps its picture, except that a BMP file that gives an
// empty picture leaves image empty. A decoder error (damaged or unreadable file, picture
// too large) is thrown as pictavo::Exception with the decoder's message, and image is
// unchanged. On anything but Loaded extras is left as it was.
TImageLoadResult LoadImageInto(const QString& fileName, TBitmap& image, TPictureExtras* extras = nullptr);

}  // namespace pictavo
