#pragma once
// Colour tables of 16- and 256-colour pictures chosen for their own pixels, and pixels put
// onto a colour table with or without error diffusion.

#include "raster/bitmap.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pictavo {

// Which colours a 16- or 256-colour table holds: paFixed the standard table of its depth,
// paAdaptive colours chosen for the picture's own pixels.
enum TPaletteChoice { paFixed, paAdaptive };

// How pixels take their table's colours: diNone each its nearest entry (flat areas stay
// flat), diDiffusion Floyd-Steinberg error diffusion (gradients without bands, at the cost
// of a grain).
enum TDither { diNone, diDiffusion };

// At most `colors` (1 to 256) distinct colours for pixels: their distinct colours
// themselves when there are no more, else clusters of them split by variance and refined
// by k-means in OKLab, weighted by how often each colour occurs. Empty for no pixels.
TColorTable AdaptivePalette(std::span<const TColor> pixels, int colors);

// The index into table of each pixel of a picture `width` pixels wide (rows one after the
// other): its nearest entry (squared distance in RGB, the lowest index of ties), with
// diDiffusion of the pixel plus the error its neighbours passed on. Pixels whose `skip`
// flag is set (skip empty: none) get index 0 and neither take nor pass on any error.
// Throws pictavo::Exception unless table holds 1 to 256 colours, pixels make whole rows of
// width and skip is empty or has a flag for each pixel.
std::vector<std::uint8_t> MapToPalette(std::span<const TColor> pixels, int width, const TColorTable& table,
                                       TDither dither, const std::vector<bool>& skip = {});

}  // namespace pictavo
