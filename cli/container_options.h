#pragma once
// The options of pictavo-convert that belong to one container: the hot spot of a cursor,
// and what an ICNS file, whose sides and colours are its own, cannot take.

#include "core/cursor_conversion.h"

#include <string>

namespace pictavo {

// X,Y: two whole numbers from 0, in the picture's pixels. False for anything else.
bool ParseHotSpot(const std::string& text, TPicturePoint& point);

// CLI11's check of --hotspot: empty when the text is a hot spot, else why not.
std::string CheckHotSpot(const std::string& text);

// Why the options do not fit an output of extension ext (".cur", ".icns", ...), or empty:
// a hot spot belongs to cursors; an ICNS file holds its own sides as 32-bit pictures.
std::string CheckContainerOptions(const std::string& ext, bool sizeGiven, const std::string& colors,
                                  bool hotSpotGiven);

}  // namespace pictavo
