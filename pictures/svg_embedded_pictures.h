#pragma once
// Internal to the SVG loader: the pictures a drawing embeds as data: URLs. librsvg hands
// them to gdk-pixbuf, which allocates the whole picture its header announces before it
// decodes anything, so a few bytes of base64 could cost gigabytes. The loader weighs them
// first.

#include <cstdint>
#include <vector>

namespace pictavo::svg_embedded {

// The pixels of every picture the drawing's text embeds, by the sizes their headers
// announce (a drawing embedded in a drawing counted with its own). False when a data:
// URL cannot be read, or drawings are nested too deeply to follow.
bool CountEmbeddedPixels(const std::vector<std::uint8_t>& text, std::uint64_t& pixels);

}  // namespace pictavo::svg_embedded
