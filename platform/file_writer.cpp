#include "platform/file_writer.h"

#include "platform/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pictavo {

namespace {

using Blocks = std::span<const std::span<const std::uint8_t>>;

constexpr char kTemporaryPrefix[] = ".pictavo-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryRandomChars = 10;
constexpr char kTemporaryChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// A temporary file this old was left by a process that died: no write takes a day.
constexpr std::time_t kStaleSeconds = 24 * 60 * 60;

// The names of the temporary files being written, where a signal handler can read them
// without taking a lock or allocating. A slot's buffer, once made, is kept for the
// program's life, so that the handler never reads freed memory; a write that finds every
// slot taken goes on without one (a stray file then at worst, as after kill -9).
constexpr int kSlots = 1024;
constexpr std::size_t kSlotPathBytes = 4096;
enum SlotState : int { kFree = 0, kFilling = 1, kSet = 2 };
struct TemporarySlot {
    std::atomic<int> state{kFree};
    char* path = nullptr;
};
TemporarySlot temporarySlots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

int ClaimSlot(const std::string& path) {
    if (path.size() >= kSlotPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!temporarySlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        TemporarySlot& slot = temporarySlots[i];
        if (slot.path == nullptr) slot.path = new (std::nothrow) char[kSlotPathBytes];
        if (slot.path == nullptr) {
            slot.state = kFree;
            return -1;
        }
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state = kSet;
        return i;
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) temporarySlots[slot].state = kFree;
}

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

bool IsTemporaryName(const char* name) {
    constexpr std::size_t prefix = sizeof kTemporaryPrefix - 1;
    constexpr std::size_t suffix = sizeof kTemporarySuffix - 1;
    if (std::strlen(name) != prefix + kTemporaryRandomChars + suffix) return false;
    if (std::memcmp(name, kTemporaryPrefix, prefix) != 0) return false;
    for (std::size_t i = prefix; i < prefix + kTemporaryRandomChars; ++i)
        if (std::strchr(kTemporaryChars, name[i]) == nullptr || name[i] == '\0') return false;
    return std::memcmp(name + prefix + kTemporaryRandomChars, kTemporarySuffix, suffix) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes the temporary files of ours that a killed process left in folder a day ago or
// earlier; once per folder and process, so that a batch reads its folder once. Only
// regular files of this user with our name pattern go; errors leave things as they are.
void RemoveStaleTemporaries(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        const std::lock_guard lock(mutex);
        if (!swept.insert(folder).second) return;
    }
    const int saved = errno;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (dir) {
        const std::time_t before = std::time(nullptr) - kStaleSeconds;
        const uid_t user = ::geteuid();
        while (const dirent* entry = ::readdir(dir.get())) {
            if (!IsTemporaryName(entry->d_name)) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(st.st_mode) && st.st_uid == user && st.st_mtime < before)
                ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        }
    }
    errno = saved;
}

// Creates a new file with a name of its own in folder, its name in a slot before it
// exists; -1 with errno set on failure.
int CreateTemporaryFile(const std::string& folder, std::string& path, int& slot) {
    // One engine per thread: several threads write files at once in a batch.
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + kTemporaryPrefix;
        std::uint64_t r = random();
        for (std::size_t i = 0; i < kTemporaryRandomChars; ++i, r /= 36) name += kTemporaryChars[r % 36];
        name += kTemporarySuffix;
        const int claimed = ClaimSlot(name);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            path = std::move(name);
            slot = claimed;
            return fd;
        }
        const int error = errno;
        ReleaseSlot(claimed);
        errno = error;
        if (error != EEXIST) return -1;
    }
    return -1;
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemoveTemporaryFilesInProgress();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

TReplacingFile::TReplacingFile(const std::string& fileName) : target_(ResolveTarget(fileName)) {
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Fail(wsCreateFailed, EISDIR);
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) Fail(wsCreateFailed, errno);
        return;
    }
    // A write-protected file stays as it is, as it would if it were opened for writing.
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        Fail(wsCreateFailed, errno);
        return;
    }
    const std::string folder = FolderOf(target_);
    RemoveStaleTemporaries(folder);
    fd_ = CreateTemporaryFile(folder, temporary_, slot_);
    if (fd_ < 0) {
        Fail(wsCreateFailed, errno);
        return;
    }
    // A replaced file keeps its permissions; a new one gets the usual 0666 less umask.
    if (exists) ::fchmod(fd_, st.st_mode & 07777);
}

TReplacingFile::~TReplacingFile() {
    const int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    ReleaseSlot(slot_);
    errno = saved;
}

void TReplacingFile::Fail(TWriteStatus status, int error) {
    if (Failed()) return;
    result_ = TWriteResult{status, 0, error};
}

void TReplacingFile::Append(Blocks blocks) {
    if (Failed()) return;
    std::uint64_t written = end_;
    const bool ok = WriteBlocks(fd_, blocks, written);
    end_ = written;
    if (!ok) Fail(wsWriteFailed, errno);
}

void TReplacingFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (Failed()) return;
    const std::uint8_t* data = bytes.data();
    std::size_t count = bytes.size();
    while (count > 0) {
        const ssize_t done = ::pwrite(fd_, data, count, off_t(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            return Fail(wsWriteFailed, errno);
        }
        if (done == 0) return Fail(wsWriteFailed, ENOSPC);
        data += done;
        count -= std::size_t(done);
        offset += std::uint64_t(done);
    }
    if (offset > end_) end_ = offset;
}

TWriteResult TReplacingFile::Commit() {
    if (Failed()) return result_;
    if (!temporary_.empty() && ::fsync(fd_) != 0 && errno != EINVAL) {
        Fail(wsWriteFailed, errno);
        return result_;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Fail(wsWriteFailed, errno);
        return result_;
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            Fail(wsCreateFailed, errno);
            return result_;
        }
        temporary_.clear();
    }
    return TWriteResult{wsWritten, end_, 0};
}

TWriteResult WriteFileReplacing(const std::string& fileName, Blocks blocks) {
    TReplacingFile file(fileName);
    file.Append(blocks);
    return file.Commit();
}

void PrepareFileWrites() {
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            ::sigaction(signal, &action, nullptr);
    }
}

void RemoveTemporaryFilesInProgress() noexcept {
    const int saved = errno;
    for (TemporarySlot& slot : temporarySlots)
        if (slot.state.load() == kSet) ::unlink(slot.path);
    errno = saved;
}

}  // namespace pictavo
