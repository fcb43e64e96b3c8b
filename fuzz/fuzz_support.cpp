/*
 * Turns raw fuzz bytes into typed values through a cursor that only moves forward, and keeps
 * temporary files whose paths live in one function-local static map. Writing a file first obtains
 * its path from that map, then replaces the contents. File errors end the process through the same
 * failure routine the checks use.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace pictavo::fuzz {

std::uint8_t ByteReader::U8() { return pos_ < size_ ? data_[pos_++] : 0; }

// Low byte first: 34 12 gives 0x1234. Separate statements fix the order of the two reads.
std::uint16_t ByteReader::U16() {
    const std::uint16_t low = U8();
    return std::uint16_t(low | (U8() << 8));
}

std::uint32_t ByteReader::U32() {
    const std::uint32_t low = U16();
    return low | (std::uint32_t(U16()) << 16);
}

std::uint32_t ByteReader::InRange(std::uint32_t low, std::uint32_t high) {
    // In 64 bits the full range 0 to 0xFFFFFFFF spans 2^32; 32 bits would wrap to 0 and divide by
    // zero. low must not exceed high.
    const std::uint64_t span = std::uint64_t(high) - low + 1;
    return low + std::uint32_t(U32() % span);
}

std::span<const std::uint8_t> ByteReader::Take(std::size_t count) {
    // Comparing with what remains avoids the overflow pos_ + count could have.
    if (count > size_ - pos_) count = size_ - pos_;
    std::span<const std::uint8_t> part(data_ + pos_, count);
    pos_ += count;
    return part;
}

std::span<const std::uint8_t> ByteReader::Rest() { return Take(size_ - pos_); }

namespace {

// One file per extension and process, in the temporary folder; removed at exit.
struct TempFiles {
    std::map<std::string, std::string> paths;
    ~TempFiles() {
        for (const auto& [extension, path] : paths) ::unlink(path.c_str());
    }
};

TempFiles& Files() {
    static TempFiles files;
    return files;
}

}  // namespace

const std::string& TempFileName(const char* extension) {
    // Map references survive later insertions, so callers may keep the returned path.
    std::string& path = Files().paths[extension];
    if (path.empty()) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                              "/pictavo-fuzz-XXXXXX" + extension;
        // The suffix length, 4 for ".gif", tells mkstemps where the X's end; it replaces them in
        // place.
        const int fd = ::mkstemps(pattern.data(), int(std::string(extension).size()));
        if (fd < 0) Fail("cannot create a temporary file");
        ::close(fd);
        path = pattern;
    }
    return path;
}

const std::string& WriteTempFile(std::span<const std::uint8_t> data, const char* extension) {
    const std::string& path = TempFileName(extension);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot write the temporary file");
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Closing comes first in the condition, so the file is closed even after a short write, and
    // errors in flushing buffered data are caught.
    if (std::fclose(file) != 0 || !written) Fail("cannot write the temporary file");
    return path;
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

}  // namespace pictavo::fuzz
