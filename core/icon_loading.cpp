#include "core/icon_loading.h"

#include "pictures/coding_bounds.h"
#include "platform/exception.h"
#include "platform/translation.h"
#include "raster/alpha_bitmap.h"

#include <QFile>

namespace pictavo {

namespace {

// An icon's directory names at most 65535 entries of a few hundred kilobytes each; a
// larger file is refused before it is read.
constexpr qint64 kLargestIconFile = qint64(256) << 20;

[[noreturn]] void FailIcon(const std::string& fileName, const std::string& reason) {
    throw Exception(FormatText(Tr("Reading icon \"%s\" failed - %s"), {fileName, reason}));
}

}  // namespace

TIconFile LoadIconFile(const std::string& fileName) {
    QFile file(QFile::decodeName(fileName.c_str()));
    if (!file.open(QIODevice::ReadOnly)) FailIcon(fileName, file.errorString().toStdString());
    const qint64 size = file.size();
    if (size > kLargestIconFile) FailIcon(fileName, Tr("the file is too large for an icon"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && file.read(reinterpret_cast<char*>(bytes.data()), size) != size)
        FailIcon(fileName, file.errorString().toStdString());
    try {
        return ReadIconFile(std::move(bytes), {DecodingBudget(std::uint64_t(size)), MaxDeflateOutput});
    } catch (const Exception& e) {
        FailIcon(fileName, e.what());
    }
}

TBitmap LoadIconPicture(const std::string& fileName, TPictureExtras& extras) {
    auto icon = std::make_shared<const TIconFile>(LoadIconFile(fileName));
    const std::size_t best = BestIconEntry(*icon);
    if (best == icon->Entries.size())
        FailIcon(fileName, FormatText(Tr("no entry can be read (the first: %s)"), {Tr(icon->Entries.front().Decoded.Error)}));
    auto straight = std::make_shared<const TRgbaImage>(icon->Entries[best].Decoded.Image);
    TBitmap picture = BitmapFromStraightRgba(*straight);
    extras.Straight = std::move(straight);
    extras.Icon = std::move(icon);
    return picture;
}

}  // namespace pictavo
