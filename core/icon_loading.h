#pragma once
// Icon, cursor and ICNS files and the icons of Windows programs as pictures: the whole
// file read within the decoding budget, and the working picture taken from its best entry.

#include "core/picture_extras.h"
#include "icons/icns_reader.h"
#include "icons/icon_file_reader.h"
#include "raster/bitmap.h"

#include <string>
#include <vector>

namespace pictavo {

// The file's directory and decoded entries. Throws pictavo::Exception ("Reading icon ...
// failed - reason") when the file cannot be read, is too large, or is no icon or cursor.
TIconFile LoadIconFile(const std::string& fileName);

// An ICNS file and the list of its elements. Throws pictavo::Exception as LoadIconFile does.
struct TIcnsFile {
    std::vector<std::uint8_t> Bytes;
    std::vector<TIcnsElement> Elements;
};
TIcnsFile LoadIcnsFile(const std::string& fileName);

// Each icon and cursor group of a Windows program, read as LoadIconFile reads a file.
// Throws pictavo::Exception when the file is no program or its resources are damaged.
struct TProgramIcon {
    std::string Name;  // the resource's name, or "#" and its id
    TIconFile Icon;
};
std::vector<TProgramIcon> LoadProgramIcons(const std::string& fileName);

// The picture of the file's best entry (BestIconEntry) with its alpha: extras gets its
// straight pixels and the whole file. Throws pictavo::Exception when no entry can be
// decoded, naming the first entry's reason.
TBitmap LoadIconPicture(const std::string& fileName, TPictureExtras& extras);

// The largest picture element of an ICNS file that can be read, with its alpha (extras
// gets its straight pixels). Throws pictavo::Exception when none can be read, with the
// reason of the largest (a JPEG 2000 element, damaged data).
TBitmap LoadIcnsPicture(const std::string& fileName, TPictureExtras& extras);

// A Windows program's (or library's) first icon group as LoadIconPicture reads an icon:
// extras gets the group's whole icon. Throws pictavo::Exception when the file is no
// program, its resources are damaged or it holds no icons.
TBitmap LoadProgramIconPicture(const std::string& fileName, TPictureExtras& extras);

}  // namespace pictavo
