/*
 * Cuts a file name at its last dot and lowers the rest byte by byte, independent of the locale.
 */
#include "pictures/picture_decoders.h"

namespace pictavo {

std::string LowerExtension(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    // In "a.b/c" the dot at 1 precedes the slash at 3, so the result is empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = fileName.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace pictavo
