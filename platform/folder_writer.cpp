#include "platform/folder_writer.h"

#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace pictavo {

namespace {

namespace fs = std::filesystem;

// A folder this writer made, removed with what it holds unless dismissed.
class TTemporaryFolder {
public:
    TTemporaryFolder() = default;
    ~TTemporaryFolder() {
        if (path_.empty()) return;
        const int saved = errno;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        errno = saved;
    }
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

    // Makes a new folder named after base in parent; false with errno set on failure.
    bool Create(const std::string& parent, const std::string& base) {
        thread_local std::mt19937_64 random{std::random_device{}()};
        static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = parent + "/." + base + ".pictavo-";
            std::uint64_t r = random();
            for (int i = 0; i < 10; ++i, r /= 36) name += digits[r % 36];
            if (::mkdir(name.c_str(), 0777) == 0) {
                path_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    const std::string& Path() const { return path_; }
    void Dismiss() { path_.clear(); }

private:
    std::string path_;
};

TFolderResult Failure(const std::string& where) { return {fsFailed, errno, where}; }

bool SyncPath(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    return fd.Valid() && (::fsync(fd.Get()) == 0 || errno == EINVAL);
}

// A file written but not yet synced: its descriptor stays open for the sync.
struct TWrittenFile {
    std::string Path;
    FileDescriptor File;
};

// Writes one file below root, making the folders on its way (those it made are added to
// folders, to be synced once they hold everything), and starts its write-back, so that the
// syncs at the end find the data on its way already rather than waiting file by file.
TFolderResult WriteOne(const std::string& root, const TFolderFile& file, std::vector<std::string>& folders,
                       std::vector<TWrittenFile>& written) {
    const fs::path relative(file.Path);
    for (const fs::path& part : relative)
        if (part.empty() || part == "." || part == ".." || relative.is_absolute()) {
            errno = EINVAL;
            return Failure(root + "/" + file.Path);
        }
    std::string folder = root;
    for (auto it = relative.begin(); std::next(it) != relative.end(); ++it) {
        folder += "/" + it->string();
        if (::mkdir(folder.c_str(), 0777) == 0) folders.push_back(folder);
        else if (errno != EEXIST) return Failure(folder);
    }
    const std::string path = root + "/" + file.Path;
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.Valid()) return Failure(path);
    if (!WriteAll(fd.Get(), file.Bytes.data(), file.Bytes.size())) return Failure(path);
    ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: failure is found by the sync
    written.push_back({path, std::move(fd)});
    return {};
}

// Puts the new folder where the old one is and the old one where the new one was, at once
// where the file system can; the old one is then removed with the temporary folder.
bool Exchange(const std::string& fresh, const std::string& target) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Without the exchange: the old folder aside, the new one in, the old one back on failure.
    const std::string aside = fresh + ".old";
    if (::rename(target.c_str(), aside.c_str()) != 0) return false;
    if (::rename(fresh.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::rename(aside.c_str(), target.c_str());
        errno = saved;
        return false;
    }
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    return true;
}

}  // namespace

bool FolderHasContent(const std::string& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) return false;
    if (!fs::is_directory(status)) return true;
    return !fs::is_empty(folder, error) || error;
}

TFolderResult WriteFolderReplacing(const std::string& folder, std::span<const TFolderFile> files, bool replace,
                                   const std::function<bool()>& stop) {
    std::string target = folder;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    // The folder a link points at is replaced, the link stays.
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        const fs::path resolved = fs::canonical(target, error);
        if (error) {
            errno = error.value();
            return Failure(target);
        }
        target = resolved.string();
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISDIR(existing.st_mode)) {
        errno = ENOTDIR;
        return Failure(target);
    }
    if (exists && !replace && FolderHasContent(target)) return {fsNotEmpty, 0, target};

    const fs::path targetPath(target);
    std::string parent = targetPath.parent_path().string();
    if (parent.empty()) parent = ".";
    const std::string base = targetPath.filename().string();
    TTemporaryFolder fresh;
    if (!fresh.Create(parent, base)) return Failure(parent);

    std::vector<std::string> folders;
    std::vector<TWrittenFile> written;
    written.reserve(files.size());
    for (const TFolderFile& file : files) {
        if (stop && stop()) return {fsStopped, 0, {}};
        if (const TFolderResult result = WriteOne(fresh.Path(), file, folders, written); result.Status != fsWritten)
            return result;
    }
    for (TWrittenFile& file : written) {
        if (::fsync(file.File.Get()) != 0 && errno != EINVAL) return Failure(file.Path);
        if (::close(file.File.Release()) != 0) return Failure(file.Path);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!SyncPath(*it)) return Failure(*it);
    if (!SyncPath(fresh.Path())) return Failure(fresh.Path());
    if (stop && stop()) return {fsStopped, 0, {}};

    if (exists && replace) {
        // The temporary name then holds the old folder, which goes with it.
        if (!Exchange(fresh.Path(), target)) return Failure(target);
    } else {
        // An empty folder of the name is replaced; one that got content meanwhile is kept.
        if (::rename(fresh.Path().c_str(), target.c_str()) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST) return {fsNotEmpty, 0, target};
            return Failure(target);
        }
        fresh.Dismiss();
    }
    SyncPath(parent);
    return {};
}

}  // namespace pictavo
