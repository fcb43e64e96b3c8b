// Telling a file's format by its first bytes, on the fuzz data as a file's start: a kind
// from the prefix alone, named when known, and an SVG only where the text has an <svg.

#include <algorithm>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pictures/picture_kind.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::span<const std::uint8_t> prefix = bytes.first(std::min(size, kPictureKindPrefixBytes));
    const TPictureKind kind = PictureKindOf(bytes);
    fuzz::Check(kind == PictureKindOf(prefix), "bytes past the prefix changed the kind");
    fuzz::Check((kind == TPictureKind::Unknown) == PictureKindName(kind).empty(), "a known kind without a name");
    // Plain text in one byte per character (no gzip, no UTF-16) holds the element itself.
    const bool wide = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    const bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    if (kind == TPictureKind::Svg && !wide && !gzip) {
        const std::string_view text(reinterpret_cast<const char*>(prefix.data()), prefix.size());
        fuzz::Check(text.find("<svg") != std::string_view::npos, "an SVG without <svg in its prefix");
    }
    return 0;
}
