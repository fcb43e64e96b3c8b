// The icon groups of untrusted Windows programs: each group a sound icon (cursor) file
// whose directory indexes its own data, or an exception.

#include "fuzz/fuzz_support.h"
#include "icons/program_icons.h"
#include "platform/byte_order.h"
#include "platform/exception.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<TProgramIconGroup> groups;
    try {
        groups = ReadProgramIconGroups({data, size});
    } catch (const Exception&) {
        return 0;
    }
    for (const TProgramIconGroup& group : groups) {
        const std::vector<std::uint8_t>& file = group.IconFile;
        fuzz::Check(file.size() >= 6 && GetLE16(file.data() + 2) == (group.Cursor ? 2 : 1), "a wrong file header");
        const std::uint64_t count = GetLE16(file.data() + 4);
        std::uint64_t at = 6 + 16 * count;
        fuzz::Check(at <= file.size(), "a directory beyond the file");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = file.data() + 6 + 16 * i;
            fuzz::Check(GetLE32(entry + 12) == at, "an image out of place");
            at += GetLE32(entry + 8);
        }
        fuzz::Check(at == file.size(), "images that do not fill the file");
    }
    return 0;
}
