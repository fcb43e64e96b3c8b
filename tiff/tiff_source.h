#pragma once
// Where the TIFF reader takes its bytes from: a memory image of the file, a random-access
// device or a file descriptor. Every read is checked against the size of the file first,
// so no read leaves it; a block outside raises ETiffError (bad format). Internal to the
// codec.

#include <cstddef>
#include <cstdint>
#include <span>

class QIODevice;

namespace pictavo {

class TTiffSource {
public:
    virtual ~TTiffSource() = default;
    virtual std::uint64_t Size() const = 0;
    bool Contains(std::uint64_t offset, std::uint64_t count) const {
        const std::uint64_t size = Size();
        return offset <= size && count <= size - offset;
    }
    // Reads count bytes at offset into dest.
    void Read(std::uint64_t offset, void* dest, std::uint64_t count);
    // The bytes in place when the source is a memory image, else null. The caller checks
    // the range with Contains first.
    virtual const std::uint8_t* InPlace(std::uint64_t) const { return nullptr; }

protected:
    virtual void DoRead(std::uint64_t offset, void* dest, std::size_t count) = 0;
};

class TMemoryTiffSource : public TTiffSource {
public:
    explicit TMemoryTiffSource(std::span<const std::uint8_t> image) : image_(image) {}
    std::uint64_t Size() const override { return image_.size(); }
    const std::uint8_t* InPlace(std::uint64_t offset) const override {
        return image_.data() + offset;
    }

protected:
    void DoRead(std::uint64_t offset, void* dest, std::size_t count) override;

private:
    std::span<const std::uint8_t> image_;
};

// Needs a device open for reading that allows random access; its size bounds the reads.
class TStreamTiffSource : public TTiffSource {
public:
    explicit TStreamTiffSource(QIODevice& device);
    std::uint64_t Size() const override { return size_; }

protected:
    void DoRead(std::uint64_t offset, void* dest, std::size_t count) override;

private:
    [[noreturn]] void Failed();
    QIODevice& device_;
    std::uint64_t size_ = 0;
};

// Reads with pread: the descriptor's own position is neither used nor moved.
class TFileTiffSource : public TTiffSource {
public:
    explicit TFileTiffSource(int fd);
    std::uint64_t Size() const override { return size_; }

protected:
    void DoRead(std::uint64_t offset, void* dest, std::size_t count) override;

private:
    int fd_;
    std::uint64_t size_ = 0;
};

}  // namespace pictavo
