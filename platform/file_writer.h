#pragma once
// Writing a whole file without damaging the one it replaces: a regular file (or a new one)
// is written under a temporary name in the target's folder and renamed over the target
// only when every write, the sync and the close succeeded. A symbolic link is followed, so
// the link stays and the file it points at is replaced; a replaced file keeps its
// permissions. Devices and pipes are written in place. A write-protected file or a
// folder of the target's name counts as a file that cannot be created.

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

enum TWriteStatus {
    wsWritten,
    wsCreateFailed,  // nothing on disk changed
    wsWriteFailed,   // the temporary file is removed; an existing file is as it was
};

struct TWriteResult {
    TWriteStatus Status = wsWritten;
    std::uint64_t Bytes = 0;  // written on success
    int Error = 0;            // errno of the failing call
};

// Writes the blocks, in order, as the new content of fileName (UTF-8 path).
TWriteResult WriteFileReplacing(const std::string& fileName,
                                std::span<const std::span<const std::uint8_t>> blocks);

}  // namespace pictavo
