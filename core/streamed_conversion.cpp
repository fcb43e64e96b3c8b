#include "core/streamed_conversion.h"

#include "core/conversion.h"
#include "core/image_loading.h"
#include "core/resampled_entries.h"
#include "icons/ico_file.h"
#include "pictures/coding_bounds.h"
#include "pictures/picture_rows.h"
#include "raster/row_stream.h"
#include "tiff/tiff_rows.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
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
    case TPictureKind::Tiff: return OpenTiffRows(name);
    default: return nullptr;
    }
}

// How the stored rows turn into the picture: EXIF's mirrors and half turn; the quarter
// turns (5 to 8) would need the whole picture.
bool TurnOf(int orientation, TRowSource& source) {
    switch (orientation) {
    case 1: return true;
    case 2: source.MirrorX = true; return true;
    case 3: source.MirrorX = source.FlipY = true; return true;
    case 4: source.FlipY = true; return true;
    default: return false;
    }
}

// What a conversion takes beside the picture: the entries, their encoding, the decoder.
constexpr std::uint64_t kStreamBaseBytes = std::uint64_t(8) << 20;

// A picture whose rows can stream into the entries of options.
struct TStream {
    std::unique_ptr<TPictureRowReader> Reader;
    TRowSource Source;
    THeaderPicture Picture;
    TRowsPlan Plan;
};

// Opens the picture and plans its entries; false when it needs the whole-picture path
// (stream.Reader is left open when the header was read). Throws the header's errors.
bool OpenStream(const QString& inputName, const TIconOptions& options, TColor chosenColor, TStream& stream) {
    if (!QFileInfo(inputName).isFile()) return false;
    stream.Reader = OpenRows(DecoderKindOf(inputName), inputName.toStdString());
    if (!stream.Reader) return false;
    const TRowPictureInfo& info = stream.Reader->Info();
    if (info.Width < 1 || info.Height < 1) return false;
    stream.Source = TRowSource{info.Width, info.Height, info.Format, clNone, false, false};
    if (!TurnOf(info.Orientation, stream.Source)) return false;
    stream.Picture = THeaderPicture{{info.Width, info.Height}, info.Format == TRowFormat::Rgba32,
                                    info.OwnTransparentColor, chosenColor};
    if (!PlanEntriesFromRows(stream.Picture, options, stream.Plan)) return false;
    stream.Source.ColorKey = stream.Plan.ColorKey;
    return true;
}

}  // namespace

bool ConvertStreamedToIconFile(const QString& inputName, const QString& outputName, const TIconOptions& options,
                               TColor chosenColor, std::int32_t& result) {
    TStream stream;
    if (!OpenStream(inputName, options, chosenColor, stream)) return false;
    std::vector<TRgbaImage> resampled;
    {
        TStreamedResampler resampler(stream.Source, stream.Plan.Sizes, options.Scaling, options.Light);
        stream.Reader->ReadRows(resampler);
        resampled = resampler.Finish();
    }
    std::vector<TIconEntry> entries;
    const std::int32_t made = MakeEntriesFromRows(stream.Picture, options, stream.Plan, std::move(resampled), entries);
    result = made > 0 ? WriteIconEntries(QFile::encodeName(outputName).toStdString(), entries) : made;
    return true;
}

std::uint64_t IconConversionBytes(const QString& inputName, const TIconOptions& options, TColor chosenColor) {
    const std::uint64_t fileBytes = std::uint64_t(std::max<qint64>(QFileInfo(inputName).size(), 0));
    try {
        TStream stream;
        if (OpenStream(inputName, options, chosenColor, stream))
            return kStreamBaseBytes + stream.Reader->Info().BufferBytes +
                   TStreamedResampler::MemoryBytes(stream.Source.Width, stream.Source.Format, stream.Plan.Sizes);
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
