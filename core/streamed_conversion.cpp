#include "core/streamed_conversion.h"

#include "core/conversion.h"
#include "core/image_loading.h"
#include "core/resampled_entries.h"
#include "icons/ico_file.h"
#include "pictures/picture_rows.h"
#include "raster/row_stream.h"

#include <QFile>
#include <QFileInfo>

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

}  // namespace

bool ConvertStreamedToIconFile(const QString& inputName, const QString& outputName, const TIconOptions& options,
                               TColor chosenColor, std::int32_t& result) {
    if (!QFileInfo(inputName).isFile()) return false;
    const std::unique_ptr<TPictureRowReader> reader = OpenRows(DecoderKindOf(inputName), inputName.toStdString());
    if (!reader) return false;
    const TRowPictureInfo& info = reader->Info();
    if (info.Width < 1 || info.Height < 1) return false;

    TRowSource source{info.Width, info.Height, info.Format, clNone, false, false};
    if (!TurnOf(info.Orientation, source)) return false;
    const THeaderPicture picture{{info.Width, info.Height}, info.Format == TRowFormat::Rgba32, info.OwnTransparentColor,
                                 chosenColor};
    TRowsPlan plan;
    if (!PlanEntriesFromRows(picture, options, plan)) return false;
    source.ColorKey = plan.ColorKey;

    std::vector<TRgbaImage> resampled;
    {
        TStreamedResampler resampler(source, plan.Sizes, options.Scaling);
        reader->ReadRows(resampler);
        resampled = resampler.Finish();
    }
    std::vector<TIconEntry> entries;
    const std::int32_t made = MakeEntriesFromRows(picture, options, plan, std::move(resampled), entries);
    result = made > 0 ? WriteIconEntries(QFile::encodeName(outputName).toStdString(), entries) : made;
    return true;
}

}  // namespace pictavo
