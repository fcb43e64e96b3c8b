#include "platform/reserved_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace pictavo {

namespace {

std::size_t PageBytes() {
    static const std::size_t bytes = std::size_t(::sysconf(_SC_PAGESIZE));
    return bytes;
}

}  // namespace

TReservedMemory::TReservedMemory(std::size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
    // No swap is set aside: the pages are written a few at a time and given back behind.
    void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(mapped);
}

TReservedMemory::~TReservedMemory() { ::munmap(data_, size_); }

void TReservedMemory::ReleaseBelow(std::size_t end) {
    if (end > size_) end = size_;
    const std::size_t pageEnd = end / PageBytes() * PageBytes();
    if (pageEnd <= released_) return;
    // Only fails for a range outside the mapping, which the bounds above rule out.
    ::madvise(data_ + released_, pageEnd - released_, MADV_DONTNEED);
    released_ = pageEnd;
}

}  // namespace pictavo
