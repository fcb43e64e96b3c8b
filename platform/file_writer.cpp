#include "platform/file_writer.h"

#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pictavo {

namespace {

using Blocks = std::span<const std::span<const std::uint8_t>>;

// Removes the temporary file unless the rename has consumed it; keeps errno.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (path_.empty()) return;
        const int saved = errno;
        ::unlink(path_.c_str());
        errno = saved;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& Path() const { return path_; }
    void Dismiss() { path_.clear(); }

private:
    std::string path_;
};

// Gathers many blocks into each write (a bitmap's rows are one block each), retrying after
// short writes and interruptions.
bool WriteBlocks(int fd, Blocks blocks, std::uint64_t& written) {
    constexpr std::size_t kBatch = 1024;  // IOV_MAX on Linux
    iovec batch[kBatch];
    std::size_t next = 0;  // the first block not written whole
    std::size_t done = 0;  // the bytes of blocks[next] already written
    while (next < blocks.size()) {
        // One batch from blocks[next] on, its first block less what is written of it.
        std::size_t n = 0;
        for (std::size_t i = next; i < blocks.size() && n < kBatch; ++i) {
            const std::size_t skip = i == next ? done : 0;
            if (blocks[i].size() == skip) continue;
            batch[n].iov_base = const_cast<std::uint8_t*>(blocks[i].data() + skip);
            batch[n].iov_len = blocks[i].size() - skip;
            ++n;
        }
        if (n == 0) break;  // only empty blocks left
        const ssize_t got = ::writev(fd, batch, int(n));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            errno = ENOSPC;
            return false;
        }
        // The disk starts on what this call wrote at once, so that the sync before the
        // rename has less left to wait for; on a pipe or a device the call just fails.
        ::sync_file_range(fd, off64_t(written), off64_t(got), SYNC_FILE_RANGE_WRITE);
        written += std::uint64_t(got);
        // Step over the blocks the write finished.
        std::size_t left = std::size_t(got);
        while (next < blocks.size() && left >= blocks[next].size() - done) {
            left -= blocks[next].size() - done;
            done = 0;
            ++next;
        }
        done += left;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a name refers to: a symbolic link is followed, so that the link stays and
// the file it points at is replaced.
std::string ResolveTarget(const std::string& fileName) {
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(fileName.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return fileName;
}

// Creates a new file with a name of its own in folder; -1 with errno set on failure.
int CreateTemporaryFile(const std::string& folder, std::string& path) {
    // One engine per thread: several threads write files at once in a batch.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + ".pictavo-";
        std::uint64_t r = random();
        for (int i = 0; i < 10; ++i, r /= 36) name += digits[r % 36];
        name += ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            path = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

TWriteResult Failure(TWriteStatus status) { return TWriteResult{status, 0, errno}; }

TWriteResult WriteInPlace(const std::string& target, Blocks blocks) {
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid()) return Failure(wsCreateFailed);
    std::uint64_t written = 0;
    if (!WriteBlocks(file.Get(), blocks, written)) return Failure(wsWriteFailed);
    if (::close(file.Release()) != 0) return Failure(wsWriteFailed);
    return TWriteResult{wsWritten, written, 0};
}

TWriteResult WriteReplacing(const std::string& target, const struct stat* existing, Blocks blocks) {
    std::string tempPath;
    FileDescriptor file(CreateTemporaryFile(FolderOf(target), tempPath));
    if (!file.Valid()) return Failure(wsCreateFailed);
    TemporaryFile temp(tempPath);
    // A replaced file keeps its permissions; a new one gets the usual 0666 less umask.
    if (existing) ::fchmod(file.Get(), existing->st_mode & 07777);

    std::uint64_t written = 0;
    if (!WriteBlocks(file.Get(), blocks, written)) return Failure(wsWriteFailed);
    if (::fsync(file.Get()) != 0 && errno != EINVAL) return Failure(wsWriteFailed);
    if (::close(file.Release()) != 0) return Failure(wsWriteFailed);
    if (::rename(temp.Path().c_str(), target.c_str()) != 0) return Failure(wsCreateFailed);
    temp.Dismiss();
    return TWriteResult{wsWritten, written, 0};
}

}  // namespace

TWriteResult WriteFileReplacing(const std::string& fileName, Blocks blocks) {
    const std::string target = ResolveTarget(fileName);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return WriteReplacing(target, nullptr, blocks);
    if (S_ISDIR(st.st_mode)) return TWriteResult{wsCreateFailed, 0, EISDIR};
    if (!S_ISREG(st.st_mode)) return WriteInPlace(target, blocks);
    // A write-protected file stays as it is, as it would if it were opened for writing.
    if (::access(target.c_str(), W_OK) != 0) return Failure(wsCreateFailed);
    return WriteReplacing(target, &st, blocks);
}

}  // namespace pictavo
