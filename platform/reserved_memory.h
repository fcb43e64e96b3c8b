#pragma once
// Address space reserved for a large buffer whose pages cost memory only once written, and
// that can be given back piece by piece: for a library that must write a whole picture
// into one buffer while its reader only needs the rows written last.

#include <cstddef>
#include <cstdint>

namespace pictavo {

class TReservedMemory {
public:
    // Zero-filled pages of at least bytes; throws std::bad_alloc when the address space
    // cannot be reserved.
    explicit TReservedMemory(std::size_t bytes);
    ~TReservedMemory();
    TReservedMemory(const TReservedMemory&) = delete;
    TReservedMemory& operator=(const TReservedMemory&) = delete;

    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

    // Gives back the whole pages below byte end (those of earlier calls once): they read as
    // zeros afterwards and take no memory until written again.
    void ReleaseBelow(std::size_t end);

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // pages below this byte are given back
};

}  // namespace pictavo
