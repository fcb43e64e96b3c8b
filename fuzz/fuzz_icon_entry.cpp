// The icon entry reader on untrusted entry data (BMP or PNG): pixels of the size it
// announces, or an error text.

#include "icons/icon_entry_reader.h"

#include <cstdlib>

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TDecodedEntry entry = DecodeIconEntry({data, size});
    if (entry.Ok() && entry.Image.Pixels.size() != 4 * std::size_t(entry.Image.Width) * std::size_t(entry.Image.Height))
        std::abort();
    if (!entry.Ok() && entry.Error.empty()) std::abort();
    return 0;
}
