#pragma once
// Reading Apple icon files (.icns): the list of their elements and each picture element as
// straight RGBA. Elements are ARGB planes (ic04, ic05), PNG data (ic07 to ic14, icp4 to
// icp6, and any element that holds a PNG), run-length RGB planes (is32, il32, ih32, it32)
// that take their 8-bit mask (s8mk, l8mk, h8mk, t8mk) when the file has one, and JPEG 2000
// data, which is listed but not decoded. Every length and offset is checked against the
// file before use; nothing is read beyond it.

#include "raster/rgba_image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

struct TIcnsElement {
    enum class TKind {
        Argb,          // ic04, ic05 (run-length A, R, G, B planes), unless they hold a PNG
        Png,           // any element whose data is a PNG
        RunLengthRgb,  // is32, il32, ih32, it32
        Jpeg2000,      // JPEG 2000 data (listed, not decoded)
        Mask,          // s8mk, l8mk, h8mk, t8mk: the alpha of the run-length element of its size
        Other          // the table of contents, names and anything else: no picture
    };

    std::string Type;           // the four characters, e.g. "ic08"
    std::uint32_t Offset = 0;   // of the element's data in the file (after its 8-byte header)
    std::uint32_t Length = 0;   // of the data alone
    int Width = 0;              // in pixels: a PNG's from its header, else the type's; 0 for Other
    int Height = 0;
    TKind Kind = TKind::Other;
};

// The side in pixels of the pictures a type holds ("ic13": 256); 0 for a type without one.
int IcnsTypeSide(const std::string& type);

// The elements in file order. Throws pictavo::Exception when the data is not an ICNS file
// or its element headers do not fit it (a length beyond the file, shorter than a header).
std::vector<TIcnsElement> ListIcnsElements(std::span<const std::uint8_t> file);

// The pixels of one element of ListIcnsElements(file): a run-length colour element with the
// alpha of its mask element when the file has one (else opaque), a mask element as white
// with its alpha. Throws pictavo::Exception for JPEG 2000, an element without a picture and
// damaged data.
TRgbaImage DecodeIcnsElement(std::span<const std::uint8_t> file, const TIcnsElement& element);

}  // namespace pictavo
