#pragma once
// Icon and cursor files as pictures: the whole file read within the decoding budget, and
// the working picture taken from its best entry.

#include "core/picture_extras.h"
#include "icons/icon_file_reader.h"
#include "raster/bitmap.h"

#include <string>

namespace pictavo {

// The file's directory and decoded entries. Throws pictavo::Exception ("Reading icon ...
// failed - reason") when the file cannot be read, is too large, or is no icon or cursor.
TIconFile LoadIconFile(const std::string& fileName);

// The picture of the file's best entry (BestIconEntry) with its alpha: extras gets its
// straight pixels and the whole file. Throws pictavo::Exception when no entry can be
// decoded, naming the first entry's reason.
TBitmap LoadIconPicture(const std::string& fileName, TPictureExtras& extras);

}  // namespace pictavo
