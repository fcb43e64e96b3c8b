#include "core/image_loading.h"

#include <QFileInfo>

#include "core/icon_loading.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_kind.h"
#include "pictures/svg_drawing.h"
#include "platform/translation.h"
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

// The format the extension's decoder reads: the selector's, and of the general loader's
// extensions only .jpg and .jpeg reach it through the lookup text (".jp", ".jpe" or a
// lone dot find its entries too, but it has no decoder for them).
TPictureKind NamedKind(QChar selector, const std::string& fileName) {
    switch (selector.toLatin1()) {
        case '0': {
            const std::string extension = LowerExtension(fileName);
            return extension == ".jpg" || extension == ".jpeg" ? TPictureKind::Jpeg : TPictureKind::Unknown;
        }
        case '1': return TPictureKind::Gif;
        case '2': return TPictureKind::Png;
        case '3': return TPictureKind::Bmp;
        case '4': return TPictureKind::Tiff;
        case '5': return TPictureKind::Webp;
        case '6': return TPictureKind::Svg;
        default: return TPictureKind::Unknown;
    }
}

// Decodes a picture of that kind into image as LoadImageInto says; false when there is
// no picture.
bool DecodeInto(TPictureKind kind, const std::string& name, TBitmap& image, TPictureExtras* extras) {
    if (kind == TPictureKind::Bmp) {
        // The bitmap reads a BMP file itself: pixels and format change, its transparency
        // state stays as it was.
        image.LoadFromFile(name);
        const bool loaded = !image.Empty();
        if (loaded && extras) *extras = TPictureExtras{};
        return loaded;
    }
    TBitmap picture;
    TPictureExtras pictureExtras;
    switch (kind) {
        case TPictureKind::Jpeg: picture = LoadJpegFile(name); break;
        case TPictureKind::Gif: picture = LoadGifFile(name); break;
        case TPictureKind::Png: picture = LoadPngPicture(name, pictureExtras); break;
        case TPictureKind::Tiff: picture = LoadTiffPicture(name, pictureExtras); break;
        case TPictureKind::Webp: picture = LoadWebpPicture(name, pictureExtras); break;
        case TPictureKind::Svg: picture = LoadSvgPicture(name, pictureExtras); break;
        case TPictureKind::Ico:
        case TPictureKind::Cur: picture = LoadIconPicture(name, pictureExtras); break;
        case TPictureKind::Icns: picture = LoadIcnsPicture(name, pictureExtras); break;
        case TPictureKind::Program: picture = LoadProgramIconPicture(name, pictureExtras); break;
        case TPictureKind::Unknown:
        case TPictureKind::Bmp: return false;
    }
    if (picture.Empty()) return false;
    // A decoder that keys one colour of the file (PNG tRNS, GIF) leaves it transparent.
    if (!pictureExtras.Straight && picture.Transparent())
        pictureExtras.OwnTransparentColor = picture.EffectiveTransparentColor();
    image.Assign(picture);
    if (extras) *extras = std::move(pictureExtras);
    return true;
}

// Why no picture came of the file, for the line after its name; empty when the decoder's
// empty picture is all there is to say (a bitmap without pixels, a GIF without an image).
QString FailureReason(TPictureKind kind, const TFilePrefix& prefix) {
    std::string reason;
    if (!prefix.Error.empty()) {
        reason = prefix.Error;
    } else if (prefix.Bytes.empty()) {
        reason = Tr("The file is empty.");
    } else if (kind == TPictureKind::Unknown) {
        reason = FormatText(Tr("This file is not a picture Pictavo can read (%s)."), {ReadablePictureKinds()});
    }
    return QString::fromStdString(reason);
}

// The extension's decoder for a file whose first bytes agree with it or tell nothing (its
// error says best what is wrong); the first bytes' for one without a known extension or
// under another format's.
TPictureKind KindToDecode(const QString& fileName, const TFilePrefix& prefix) {
    const TPictureKind content = PictureKindOf(prefix.Bytes);
    const TPictureKind named = NamedKind(DecoderSelector(fileName), fileName.toStdString());
    const bool byExtension =
        named != TPictureKind::Unknown && (content == TPictureKind::Unknown || content == named);
    return byExtension ? named : content;
}

}  // namespace

TPictureKind DecoderKindOf(const QString& fileName) {
    return KindToDecode(fileName, ReadFilePrefix(fileName.toStdString()));
}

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
    const TFilePrefix prefix = ReadFilePrefix(name);
    const TPictureKind kind = KindToDecode(fileName, prefix);
    const bool loaded = DecodeInto(kind, name, image, extras);

    result.Status = loaded ? TImageLoadStatus::Loaded : TImageLoadStatus::Failed;
    if (!loaded) {
        result.Message = MessageFor("Error loading image:", fileName);
        if (const QString reason = FailureReason(kind, prefix); !reason.isEmpty())
            result.Message += QStringLiteral("\r\n") + reason;
    }
    return result;
}

}  // namespace pictavo
