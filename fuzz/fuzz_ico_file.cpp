// The icon and cursor file reader on untrusted files: the directory, every entry within
// the decoding budget, the best entry and the findings of --check; or the reader's error.

#include "icons/icon_file_reader.h"
#include "icons/icon_findings.h"
#include "pictures/coding_bounds.h"
#include "platform/exception.h"

#include <cstdlib>

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TIconFile file;
    try {
        file = ReadIconFile(std::vector<std::uint8_t>(data, data + size), {DecodingBudget(size), MaxDeflateOutput});
    } catch (const Exception&) {
        return 0;
    }
    std::uint64_t decoded = 0;
    for (const TIconFileEntry& entry : file.Entries) {
        const std::span<const std::uint8_t> bytes = file.Data(entry);
        if (entry.InFile != !bytes.empty() || (entry.InFile && bytes.size() != entry.Bytes)) std::abort();
        if (entry.Sound()) {
            const TRgbaImage& image = entry.Decoded.Image;
            if (image.Pixels.size() != 4 * std::size_t(image.Width) * std::size_t(image.Height)) std::abort();
            decoded += image.Pixels.size();
        } else if (entry.Decoded.Error.empty()) {
            std::abort();
        }
    }
    if (decoded > DecodingBudget(size)) std::abort();
    const std::size_t best = BestIconEntry(file);
    if (best < file.Entries.size() && !file.Entries[best].Sound()) std::abort();
    for (const TIconFinding& finding : FindIconProblems(file))
        if (finding.Code.empty() || finding.Reason.empty() || finding.Effect.empty()) std::abort();
    return 0;
}
