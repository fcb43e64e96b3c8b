// The EXIF orientation reader on an APP1 payload of the fuzz data: always 1 to 8.

#include "fuzz/fuzz_support.h"
#include "pictures/exif_orientation.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = ExifOrientation({data, size});
    fuzz::Check(orientation >= 1 && orientation <= 8, "an orientation outside 1 to 8");
    return 0;
}
