#pragma once
// The pictures pictavo-convert reads: loading each input into an icon source with the
// transparency of --transparency, and the lines that say which input made each entry.

#include "core/icon_options.h"
#include "core/icon_sources.h"
#include "raster/bitmap.h"

#include <span>
#include <string>
#include <vector>

namespace pictavo {

// RRGGBB or #RRGGBB, hexadecimal.
bool ParseHexColor(std::string text, TColor& color);

// The choice of --transparency: off, auto, alpha or a colour (then in color).
TTransparencyChoice TransparencyChoiceOf(const std::string& text, TColor& color);

// Loads file into source and applies the transparency choice. Empty on success, else the
// line to report (the load status is then 1).
std::string LoadIconSource(const std::string& file, TTransparencyChoice choice, TColor color, TIconSource& source);

// Loads every file, in order; the first failure's line, or empty.
std::string LoadIconSources(std::span<const std::string> files, TTransparencyChoice choice, TColor color,
                            std::vector<TIconSource>& sources);

// Prints which input makes the picture of each side, one line each: "32 x 32: 32.png, pixel
// for pixel".
void PrintSourceChoices(std::span<const TIconSource> sources, std::span<const int> sides);

}  // namespace pictavo
