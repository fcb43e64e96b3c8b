#pragma once
// Writing a whole file without damaging the one it replaces: a regular file (or a new one)
// is written under a temporary name in the target's folder and renamed over the target
// only when every write, the sync and the close succeeded. A symbolic link is followed, so
// the link stays and the file it points at is replaced; a replaced file keeps its
// permissions. Devices and pipes are written in place. A write-protected file or a
// folder of the target's name counts as a file that cannot be created.
//
// The temporary files are named .pictavo-XXXXXXXXXX.tmp. One that a killed process left
// behind is removed by the first write of a later process into the same folder once it is
// a day old; a signal that ends the program (see PrepareFileWrites) removes those of
// writes in progress first.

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

// The same for a writer that places its bytes at offsets of its own (a gap reads as 0;
// a device is written at those offsets, a pipe only by Append).
// Every call after the first failure does nothing; Commit() puts the file in place and
// tells how the whole write went; without it the temporary file goes with the object.
class TReplacingFile {
public:
    explicit TReplacingFile(const std::string& fileName);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    bool Failed() const { return result_.Status != wsWritten; }
    int Error() const { return result_.Error; }

    // The blocks in order, one after the other from the start; for a writer that does not
    // use WriteAt.
    void Append(std::span<const std::span<const std::uint8_t>> blocks);
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    TWriteResult Commit();

private:
    void Fail(TWriteStatus status, int error);

    std::string target_;
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    int slot_ = -1;          // where the signal handler finds temporary_
    std::uint64_t end_ = 0;  // the largest offset written up to
    TWriteResult result_;
};

// For each program's main(), before any file is written: a write past the file size limit
// fails with EFBIG instead of ending the program (SIGXFSZ is ignored), and SIGINT, SIGTERM
// and SIGHUP, where they would end the program, first remove the temporary files of the
// writes in progress. Signals the caller set to be ignored stay ignored.
void PrepareFileWrites();

// Removes the temporary files of the writes in progress. Safe in a signal handler, for one
// that ends the program after it.
void RemoveTemporaryFilesInProgress() noexcept;

}  // namespace pictavo
