#include "core/image_loading.h"

#include <QFileInfo>

#include "pictures/picture_decoders.h"
#include "pictures/svg_drawing.h"
#include "tiff/libtiff_reader.h"
#include "tiff/tiff_image.h"
#include "tiff/tiff_kind.h"

namespace pictavo {

namespace {

void KeepStraightPixels(TRgbaImage&& straight, TPictureExtras& extras) {
    if (!straight.Empty()) extras.Straight = std::make_shared<const TRgbaImage>(std::move(straight));
}

// TIFF pictures through the codec's own loader, and the kinds it leaves out through
// libtiff; a file neither can load throws its load error ("Reading TIFF file failed -
// ...").
TBitmap LoadTiffPicture(const std::string& fileName, TPictureExtras& extras) {
    if (IsForeignTiffKind(fileName)) {
        TRgbaImage straight;
        TBitmap picture = LoadTiffWithLibtiff(fileName, &straight);
        KeepStraightPixels(std::move(straight), extras);
        return picture;
    }
    TTiffImage tiff;
    tiff.LoadFromTifFile(fileName);
    return TBitmap(tiff);
}

TBitmap LoadPngPicture(const std::string& fileName, TPictureExtras& extras) {
    TRgbaImage straight;
    TBitmap picture = LoadPngFile(fileName, &straight);
    KeepStraightPixels(std::move(straight), extras);
    return picture;
}

TBitmap LoadWebpPicture(const std::string& fileName, TPictureExtras& extras) {
    TRgbaImage straight;
    TBitmap picture = LoadWebpFile(fileName, &straight);
    KeepStraightPixels(std::move(straight), extras);
    return picture;
}

// The working bitmap is the drawing at its own size; the icon entries render the drawing
// afresh at theirs.
TBitmap LoadSvgPicture(const std::string& fileName, TPictureExtras& extras) {
    TRgbaImage straight;
    TBitmap picture = LoadSvgFile(fileName, &straight, &extras.Drawing);
    KeepStraightPixels(std::move(straight), extras);
    return picture;
}

QString MessageFor(const char* situation, const QString& fileName) {
    return QString::fromLatin1(situation) + QStringLiteral("\r\n") + fileName;
}

}  // namespace

QChar DecoderSelector(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || fileName.indexOf(QLatin1Char('/'), dot) >= 0) return {};
    const QString extension = fileName.mid(dot).toLower();
    const QString lookup = QString::fromLatin1(kDecoderLookupText);
    const qsizetype found = lookup.indexOf(extension);
    if (found <= 0) return {};
    return lookup.at(found - 1);
}

TImageLoadResult LoadImageInto(const QString& fileName, TBitmap& image, TPictureExtras* extras) {
    TImageLoadResult result;
    if (fileName.isEmpty()) return result;
    if (!QFileInfo(fileName).isFile()) {
        result.Status = TImageLoadStatus::NotFound;
        result.Message = MessageFor("Image not found:", fileName);
        return result;
    }

    const std::string name = fileName.toStdString();
    bool loaded = false;
    const QChar selector = DecoderSelector(fileName);
    if (selector == QLatin1Char('3')) {
        // The bitmap reads a BMP file itself: pixels and format change, its transparency
        // state stays as it was.
        image.LoadFromFile(name);
        loaded = !image.Empty();
        if (loaded && extras) *extras = TPictureExtras{};
    } else if (selector >= QLatin1Char('0') && selector <= QLatin1Char('6')) {
        TBitmap picture;
        TPictureExtras pictureExtras;
        switch (selector.toLatin1()) {
        case '0': picture = LoadPictureFile(name); break;
        case '1': picture = LoadGifFile(name); break;
        case '2': picture = LoadPngPicture(name, pictureExtras); break;
        case '4': picture = LoadTiffPicture(name, pictureExtras); break;
        case '5': picture = LoadWebpPicture(name, pictureExtras); break;
        case '6': picture = LoadSvgPicture(name, pictureExtras); break;
        }
        loaded = !picture.Empty();
        if (loaded) {
            image.Assign(picture);
            if (extras) *extras = std::move(pictureExtras);
        }
    }

    result.Status = loaded ? TImageLoadStatus::Loaded : TImageLoadStatus::Failed;
    if (!loaded) result.Message = MessageFor("Error loading image:", fileName);
    return result;
}

}  // namespace pictavo
