#pragma once
// Reading one image of an icon file back: the data of a BMP entry (1, 4, 8, 24 or 32 bits
// with its AND mask) or a PNG entry, as straight RGBA. Every size the data announces is
// checked against the data before anything is allocated; bad data gives an error text,
// never a crash. Nothing here throws for bad input or shows anything.

#include "raster/rgba_image.h"

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

// The most pixels a decoded entry may have (4096 x 4096): a PNG entry's compressed data
// does not bound its pixels.
constexpr std::uint64_t kMostEntryPixels = std::uint64_t(1) << 24;

struct TDecodedEntry {
    bool Png = false;
    int BitCount = 0;  // of a BMP entry's colour rows; 32 for a PNG entry (it is read as RGBA)
    // Straight RGBA, top-down. A BMP entry's masked pixels have alpha 0 (their colour as
    // stored); a 32-bit BMP entry takes its fourth byte as alpha, or its mask when every
    // fourth byte is 0 (opaque when it has no mask either).
    TRgbaImage Image;
    // A 32-bit BMP entry whose data ends after its colour rows, without the mask.
    bool NoMask = false;
    std::string Error;  // English, marked for the catalogs; empty when the entry was read

    bool Ok() const { return Error.empty(); }
};

// True when data starts with the PNG signature (a PNG entry rather than a BMP entry).
bool IsPngEntryData(std::span<const std::uint8_t> data);

// The entry's pixels, or the reason they cannot be read.
TDecodedEntry DecodeIconEntry(std::span<const std::uint8_t> data);

}  // namespace pictavo
