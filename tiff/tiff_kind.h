#pragma once
// Which TIFF files the codec's own loader is for, and which it leaves to libtiff.

#include <string>

namespace pictavo {

// True for a TIFF file of a kind outside the own codec: big-endian byte order, BigTIFF,
// tiles, a compression other than none and LZW, more than 8 bits per sample, samples
// other than one (grey, palette), three (RGB) or four (RGB and one extra sample), RGB
// with an alpha sample (associated or unassociated: the own codec would drop it), a
// photometric interpretation other than 0 to 3, or planar configuration 2. False for
// the kinds the own codec reads, and for a file whose header or first directory cannot
// be read: those keep the own codec's result or load error.
bool IsForeignTiffKind(const std::string& fileName);

}  // namespace pictavo
