/*
 * Replaces extensions by stripping the old one first.
 */
#include "core/file_names.h"

#include "env/prog_paths.h"

namespace pictavo {

QString StripExt(const QString& fileName) { return ChangeFileExt(fileName, QString()); }

QString NewExt(const QString& fileName, const QString& ext) {
    if (fileName.isEmpty()) return QString();
    QString result = StripExt(fileName);
    // From "pic.jpg", both "png" and ".png" give "pic.png"; a lone "." only strips.
    const QString bare = ext.startsWith(u'.') ? ext.mid(1) : ext;
    if (!bare.isEmpty()) result += u'.' + bare;
    return result;
}

}  // namespace pictavo
