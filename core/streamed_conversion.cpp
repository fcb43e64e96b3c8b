#include "core/streamed_conversion.h"

#include "core/conversion.h"
#include "core/icon_bundle.h"
#include "core/image_loading.h"
#include "core/resampled_entries.h"
#include "icons/icns_file.h"
#include "icons/ico_file.h"
#include "pictures/coding_bounds.h"
#include "pictures/picture_rows.h"
#include "raster/row_stream.h"
#include "tiff/tiff_rows.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pictavo {

namespace {

// The row reader of the formats that stream; null for the others.
std::unique_ptr<TPictureRowReader> OpenRows(TPictureKind kind, const std::string& name) {
    switch (kind) {
    case TPictureKind::Jpeg: return OpenJpegRows(name);
    case TPictureKind::Png: return OpenPngRows(name);
    case TPictureKind::Gif: return OpenGifRows(name);
    case TPictureKind::Bmp: return OpenBmpRows(name);
    case TPictureKind::Tiff: return OpenTiffRows(name);
    case TPictureKind::Webp: return OpenWebpRows(name);
    default: return nullptr;
    }
}

// How the stored rows turn into the picture, as EXIF's orientation says.
bool TurnOf(int orientation, TRowSource& source) {
    switch (orientation) {
    case 1: return true;
    case 2: source.MirrorX = true; return true;
    case 3: source.MirrorX = source.FlipY = true; return true;
    case 4: source.FlipY = true; return true;
    case 5: source.Transpose = true; return true;
    case 6: source.Transpose = source.MirrorX = true; return true;
    case 7: source.Transpose = source.MirrorX = source.FlipY = true; return true;
    case 8: source.Transpose = source.FlipY = true; return true;
    default: return false;
    }
}

// What a conversion takes beside the picture: the entries, their encoding, the decoder.
constexpr std::uint64_t kStreamBaseBytes = std::uint64_t(8) << 20;
// The most a turned picture's held rows may take: what the largest picture held whole does.
constexpr std::uint64_t kMaxTurnedStreamBytes = std::uint64_t(kMaxBitmapPixels) * 4;

// A picture whose rows can stream into the entries of options.
struct TStream {
    std::unique_ptr<TPictureRowReader> Reader;
    TRowSource Source;
    THeaderPicture Picture;
    TRowsPlan Plan;
};

// Plans the resampled sizes of a picture known by its header; false for the whole-picture path.
using TPlanner = std::function<bool(const THeaderPicture& picture, TRowsPlan& plan)>;

// Opens the picture and plans its entries; false when it needs the whole-picture path
// (stream.Reader is left open when the header was read). Throws the header's errors.
bool OpenStream(const QString& inputName, TColor chosenColor, TScaling scaling, const TPlanner& plan,
                TStream& stream) {
    if (!QFileInfo(inputName).isFile()) return false;
    stream.Reader = OpenRows(DecoderKindOf(inputName), inputName.toStdString());
    if (!stream.Reader) return false;
    const TRowPictureInfo& info = stream.Reader->Info();
    if (info.Width < 1 || info.Height < 1) return false;
    stream.Source = TRowSource{info.Width, info.Height, info.Format, clNone, false, false};
    if (!TurnOf(info.Orientation, stream.Source)) return false;
    const TSize turned = stream.Source.Transpose ? TSize{info.Height, info.Width} : TSize{info.Width, info.Height};
    stream.Picture = THeaderPicture{turned, info.Format == TRowFormat::Rgba32,
                                    info.OwnTransparentColor, chosenColor};
    if (!plan(stream.Picture, stream.Plan)) return false;
    stream.Source.ColorKey = stream.Plan.ColorKey;
    // A picture turned by a quarter holds the stored rows its filter windows span: where
    // that is more than the whole picture would take, the whole-picture path (and its
    // limits) has it.
    if (stream.Source.Transpose &&
        TStreamedResampler::MemoryBytes(stream.Source, stream.Plan.Sizes, scaling) > kMaxTurnedStreamBytes)
        return false;
    return true;
}

bool OpenIconStream(const QString& inputName, const TIconOptions& options, TColor chosenColor, TStream& stream) {
    return OpenStream(inputName, chosenColor, options.Scaling, [&options](const THeaderPicture& picture, TRowsPlan& plan) {
        return PlanEntriesFromRows(picture, options, plan);
    }, stream);
}

bool OpenIcnsStream(const QString& inputName, const TIconOptions& options, TColor chosenColor, TStream& stream) {
    return OpenStream(inputName, chosenColor, options.Scaling, [&options](const THeaderPicture& picture, TRowsPlan& plan) {
        return PlanStraightPicturesFromRows(picture, options, kIcnsSides, plan);
    }, stream);
}

// The images of the stream's plan, from its rows.
std::vector<TRgbaImage> Resampled(TStream& stream, const TIconOptions& options) {
    TStreamedResampler resampler(stream.Source, stream.Plan.Sizes, options.Scaling, options.Light);
    stream.Reader->ReadRows(resampler);
    return resampler.Finish();
}

}  // namespace

bool ConvertStreamedToIconFile(const QString& inputName, const QString& outputName, const TIconOptions& options,
                               TColor chosenColor, std::int32_t& result) {
    TStream stream;
    if (!OpenIconStream(inputName, options, chosenColor, stream)) return false;
    std::vector<TRgbaImage> resampled = Resampled(stream, options);
    std::vector<TIconEntry> entries;
    const std::int32_t made = MakeEntriesFromRows(stream.Picture, options, stream.Plan, std::move(resampled), entries);
    result = made > 0 ? WriteIconEntries(QFile::encodeName(outputName).toStdString(), entries) : made;
    return true;
}

bool ConvertStreamedToIcnsFile(const QString& inputName, const QString& outputName, const TIconOptions& options,
                               TColor chosenColor, std::int32_t& result) {
    TStream stream;
    if (!OpenIcnsStream(inputName, options, chosenColor, stream)) return false;
    const std::vector<TRgbaImage> pictures =
        MakeStraightPicturesFromRows(stream.Picture, options, stream.Plan, Resampled(stream, options));
    result = WriteIcnsFile(QFile::encodeName(outputName).toStdString(), pictures);
    return true;
}

bool StreamBundlePictures(const QString& inputName, const TBundleOptions& options, TColor chosenColor,
                          TBundlePictureSet& made) {
    const std::vector<int> sides = BundlePictureSides(options);
    // A photo far larger than the pictures is scaled to one size first, as the bundle of the
    // photo held whole scales it: only without a colour key, and with its alpha as it is.
    bool reduced = false;
    const TPlanner plan = [&](const THeaderPicture& picture, TRowsPlan& planned) {
        const TTransparencyChoice choice = options.Icon.Transparency;
        const TSize size = ReducedBundlePicture(picture.Size, options);
        if (size.Width > 0) {
            const bool keyless = picture.OwnTransparentColor == clNone &&
                                 (choice == tcAlpha || (choice == tcOff && !picture.HasAlpha));
            if (!keyless) return false;
            reduced = true;
            planned.Sizes = {size};
            planned.ColorKey = clNone;
            return true;
        }
        return PlanStraightPicturesFromRows(picture, options.Icon, sides, planned);
    };
    TStream stream;
    if (!OpenStream(inputName, chosenColor, options.Icon.Scaling, plan, stream)) return false;
    std::vector<TRgbaImage> resampled = Resampled(stream, options.Icon);
    if (reduced) made.Reduced = std::make_shared<const TRgbaImage>(std::move(resampled.front()));
    else made.Pictures = MakeStraightPicturesFromRows(stream.Picture, options.Icon, stream.Plan, std::move(resampled));
    return true;
}

std::uint64_t IconConversionBytes(const QString& inputName, const TIconOptions& options, TColor chosenColor,
                                  bool icns) {
    const std::uint64_t fileBytes = std::uint64_t(std::max<qint64>(QFileInfo(inputName).size(), 0));
    try {
        TStream stream;
        if (icns ? OpenIcnsStream(inputName, options, chosenColor, stream)
                 : OpenIconStream(inputName, options, chosenColor, stream))
            return kStreamBaseBytes + stream.Reader->Info().BufferBytes +
                   TStreamedResampler::MemoryBytes(stream.Source, stream.Plan.Sizes, options.Scaling);
        if (stream.Reader) {
            // The whole picture, its straight pixels and the resampler's sums of each chunk.
            const TRowPictureInfo& info = stream.Reader->Info();
            return kStreamBaseBytes + std::uint64_t(info.Width) * std::uint64_t(info.Height) * 12;
        }
    } catch (const std::exception&) {
        return kStreamBaseBytes;  // refused before its pixels: it takes nothing
    }
    // Known only by its file: what decoding such a file may take.
    return kStreamBaseBytes + DecodingBudget(fileBytes);
}

}  // namespace pictavo
