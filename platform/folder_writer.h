#pragma once
// Writing a whole folder of files complete or not at all: the files go into a new folder
// with a name of its own beside the target, which is moved into place only when every file
// was written and synced. Whatever fails or is stopped, the new folder is removed again and
// the target is as it was.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

struct TFolderFile {
    std::string Path;  // relative to the folder, '/'-separated, no "." or ".." parts
    std::vector<std::uint8_t> Bytes;
};

enum TFolderStatus {
    fsWritten,
    fsNotEmpty,  // the target is a folder with files and replacing was not asked for
    fsFailed,    // a call failed: Error and Where say which
    fsStopped,   // stop() said so
};

struct TFolderResult {
    TFolderStatus Status = fsWritten;
    int Error = 0;      // errno of the failing call
    std::string Where;  // the path it failed on
};

// Whether folder is there and holds something (a file of that name counts too).
bool FolderHasContent(const std::string& folder);

// Writes files as the whole content of folder (UTF-8 path). A missing or empty folder is
// created; a folder with content is replaced as a whole only with `replace` (the old one
// is removed once the new one is in its place), else fsNotEmpty. A symbolic link to a
// folder stays, the folder it points at is replaced. stop, when given, is asked before
// each file and before the move. Folders get 0777 and files 0666, less the umask.
TFolderResult WriteFolderReplacing(const std::string& folder, std::span<const TFolderFile> files, bool replace,
                                   const std::function<bool()>& stop = {});

}  // namespace pictavo
