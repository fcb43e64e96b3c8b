#pragma once
// What the fuzz targets share: reading typed values off the front of the fuzz data, and
// one temporary file per process for the loaders that take a file name.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pictavo::fuzz {

// Takes values off the front of the data; past its end every value is 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    // A value in [low, high].
    std::uint32_t InRange(std::uint32_t low, std::uint32_t high);
    // Up to count bytes (fewer at the end of the data).
    std::span<const std::uint8_t> Take(std::size_t count);
    std::span<const std::uint8_t> Rest();
    std::size_t Remaining() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The path of this process's temporary file (created on first use, removed at exit),
// with the given extension; the file holds data afterwards.
const std::string& WriteTempFile(std::span<const std::uint8_t> data, const char* extension);
// The same path, for code that writes the file itself; empty before.
const std::string& TempFileName(const char* extension);

// Stops the run with a message when a property of a correct program does not hold;
// libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

}  // namespace pictavo::fuzz
