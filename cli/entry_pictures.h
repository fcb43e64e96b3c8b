#pragma once
// pictavo-convert --entries all: every entry of an icon, cursor, ICNS file or program as a
// PNG file of its own.

#include <string>

namespace pictavo {

// Writes each entry of input that can be read to stem-WxH-BITS.png (a program's entries to
// stem-GROUP-WxH-BITS.png when it has several groups; a repeated name gets -2, -3, ...): a
// PNG entry's own bytes, any other entry's straight pixels as RGBA. An existing picture is
// replaced only with overwrite. Returns pictavo-convert's exit status: 0, 1 the input cannot
// be read, 2 it is no icon or a picture would be replaced, 3 a file cannot be written.
int WriteEntryPictures(const std::string& input, const std::string& stem, bool overwrite);

}  // namespace pictavo
