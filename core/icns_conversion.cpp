/*
 * Makes the pictures of kIcnsSides in one call and writes them as one file; a single picture takes
 * the same path as a list of one source.
 */
#include "core/icns_conversion.h"

#include "core/conversion.h"
#include "icons/icns_file.h"

#include <QFile>

#include <vector>

namespace pictavo {

std::int32_t ConvertToIcnsFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options) {
    const TIconSource source[] = {{{}, image, extras}};
    return ConvertToIcnsFile(source, fileName, options);
}

std::int32_t ConvertToIcnsFile(std::span<const TIconSource> sources, const QString& fileName,
                               const TIconOptions& options) {
    if (sources.empty()) return cvNoIcon;
    // Tested first because MakeStraightEntryPictures gives an empty list here, which would reach
    // WriteIcnsFile instead of giving cvNoIcon.
    for (const TIconSource& source : sources)
        if (source.Image.Empty()) return cvNoIcon;
    const std::vector<TRgbaImage> pictures = MakeStraightEntryPictures(sources, kIcnsSides, options);
    return WriteIcnsFile(QFile::encodeName(fileName).toStdString(), pictures);
}

}  // namespace pictavo
