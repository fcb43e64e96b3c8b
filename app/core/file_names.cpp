/*
 * Cuts or replaces a file name's extension purely as text; NewExt builds on StripExt.
 */
#include "app/core/file_names.h"

namespace pictavo {

QString StripExt(const QString& fileName) {
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        // A dot in a folder name does not count: "/a.b/c" comes back whole.
        if (fileName[i] == u'/') break;
        if (fileName[i] == u'.') return fileName.left(i);
    }
    return fileName;
}

QString NewExt(const QString& fileName, const QString& ext) {
    if (fileName.isEmpty()) return QString();
    QString result = StripExt(fileName);
    const QString bare = ext.startsWith(u'.') ? ext.mid(1) : ext;
    if (!bare.isEmpty()) result += u'.' + bare;
    return result;
}

}  // namespace pictavo
