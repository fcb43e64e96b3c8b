/*
 * Delivers byte ranges of a TIFF from memory, a Qt device or a descriptor, in full or with an
 * exception. Read checks the range against Size() and then hands over to the DoRead of the source
 * at hand. The device and descriptor sources take their size once, at construction, so their loops
 * must still cope with data that ends sooner.
 */
#include "tiff/tiff_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>
#include <cerrno>
#include <cstring>

#include "tiff/tiff_error.h"

namespace pictavo {

void TTiffSource::Read(std::uint64_t offset, void* dest, std::uint64_t count) {
    // With a size of 100, offset 96 and count 4 pass, while count 5 throws. An empty block at
    // offset 100 passes too, and DoRead is not called for it.
    if (!Contains(offset, count)) throw ETiffError::ReadingBadFormat();
    if (count != 0) DoRead(offset, dest, static_cast<std::size_t>(count));
}

void TMemoryTiffSource::DoRead(std::uint64_t offset, void* dest, std::size_t count) {
    std::memcpy(dest, image_.data() + offset, count);
}

TStreamTiffSource::TStreamTiffSource(QIODevice& device) : device_(device) {
    if (!device.isOpen() || !device.isReadable())
        throw ETiffError::ReadingWithReason("the stream is not open for reading");
    if (device.isSequential())
        throw ETiffError::ReadingWithReason("the stream does not allow random access");
    // A negative size becomes 0, so that the unsigned bound cannot turn huge; every non-empty read
    // is then refused.
    size_ = device.size() > 0 ? static_cast<std::uint64_t>(device.size()) : 0;
}

void TStreamTiffSource::DoRead(std::uint64_t offset, void* dest, std::size_t count) {
    if (!device_.seek(static_cast<qint64>(offset))) Failed();
    char* out = static_cast<char*>(dest);
    while (count != 0) {
        const qint64 got = device_.read(out, static_cast<qint64>(count));
        if (got < 0) Failed();
        if (got == 0) throw ETiffError::ReadingBadFormat();  // the stream ended early
        out += got;
        count -= static_cast<std::size_t>(got);
    }
}

void TStreamTiffSource::Failed() {
    const QString text = device_.errorString();
    if (text.isEmpty() || text == QLatin1String("Unknown error"))
        throw ETiffError::ReadingBadFormat();
    throw ETiffError::ReadingWithReason(text.toStdString());
}

TFileTiffSource::TFileTiffSource(int fd) : fd_(fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) throw ETiffError::Reading(errno);
    size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void TFileTiffSource::DoRead(std::uint64_t offset, void* dest, std::size_t count) {
    char* out = static_cast<char*>(dest);
    while (count != 0) {
        const ssize_t got = pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0) {
            // An interrupted call has transferred nothing, so the same offset and count are tried
            // again.
            if (errno == EINTR) continue;
            throw ETiffError::Reading(errno);
        }
        if (got == 0) throw ETiffError::ReadingBadFormat();  // the file became shorter
        out += got;
        // pread leaves the descriptor's position alone, so after a short read the offset must
        // advance by hand; the device loop above relies on the device's own position instead.
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace pictavo
