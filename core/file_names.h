#pragma once
// File-name helpers of the conversion command. The path delimiter is '/'; the folder and
// file-name parts come from env/prog_paths.h (ExtractFilePath, ExtractFileName).

#include <QString>

namespace pictavo {

// The name without its extension: everything from the last dot on is removed, unless that
// dot lies before the last '/'. "/a.b/pic.png" -> "/a.b/pic"; "/a.b/pic" stays.
QString StripExt(const QString& fileName);

// The name with its extension replaced by ext (one leading dot of ext is dropped; an empty
// ext just strips). An empty name gives an empty result.
QString NewExt(const QString& fileName, const QString& ext);

}  // namespace pictavo
