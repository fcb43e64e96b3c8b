// The ICNS reader on untrusted files: a list of elements inside the file, and for each
// element its pixels at the size it announces, or an exception.

#include "fuzz/fuzz_support.h"
#include "icons/icns_reader.h"
#include "platform/exception.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    std::vector<TIcnsElement> elements;
    try {
        elements = ListIcnsElements(file);
    } catch (const Exception&) {
        return 0;
    }
    for (const TIcnsElement& element : elements) {
        fuzz::Check(std::uint64_t(element.Offset) + element.Length <= size, "an element beyond the file");
        // Large PNG pictures cost libpng milliseconds each and are fuzz_png's and
        // fuzz_icon_entry's; here they would slow every run of a file that holds one.
        if (element.Kind == TIcnsElement::TKind::Png && std::uint64_t(element.Width) * std::uint64_t(element.Height) > 256 * 256)
            continue;
        try {
            const TRgbaImage image = DecodeIcnsElement(file, element);
            fuzz::Check(image.Width > 0 && image.Height > 0, "an empty picture");
            fuzz::Check(image.Pixels.size() == 4 * std::size_t(image.Width) * std::size_t(image.Height),
                        "pixels of another size");
        } catch (const Exception&) {
        }
    }
    return 0;
}
