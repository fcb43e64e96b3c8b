#include "core/icns_conversion.h"

#include "core/conversion.h"
#include "icons/icns_file.h"

#include <QFile>

#include <vector>

namespace pictavo {

std::int32_t ConvertToIcnsFile(const TBitmap& image, const TPictureExtras& extras, const QString& fileName,
                               const TIconOptions& options) {
    if (image.Empty()) return cvNoIcon;
    const std::vector<TRgbaImage> pictures = MakeStraightEntryPictures(image, extras, kIcnsSides, options);
    return WriteIcnsFile(QFile::encodeName(fileName).toStdString(), pictures);
}

}  // namespace pictavo
