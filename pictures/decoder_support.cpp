/*
 * Helpers the picture decoders share for opening files, bounding sizes and wording failures.
 * Refusals end in Fail, which throws, so code after a check may rely on it having passed. The
 * caller hands its own failText through each call, so a message names the picture type being read.
 * The size checks compare announced figures only, and belong before the allocation they guard.
 */
#include "pictures/decoder_support.h"

#include <sys/stat.h>

#include <cerrno>

#include "pictures/picture_decoders.h"
#include "platform/exception.h"
#include "platform/system_error.h"
#include "platform/translation.h"

namespace pictavo {

namespace decoder_support {

void Fail(const std::string& failText, const std::string& fileName, const std::string& reason) {
    throw Exception(FormatText(failText, {fileName, reason}));
}

FilePtr OpenPictureFile(const std::string& fileName, const std::string& failText) {
    // Only regular files: opening a FIFO or a device could block or never end.
    struct stat info {};
    // Each reason is built from errno right after the failed call, before another call can
    // overwrite it.
    if (::stat(fileName.c_str(), &info) != 0) Fail(failText, fileName, SystemErrorText(errno));
    if (!S_ISREG(info.st_mode)) Fail(failText, fileName, Tr("not a regular file"));
    FilePtr file(std::fopen(fileName.c_str(), "rb"));
    if (!file) Fail(failText, fileName, SystemErrorText(errno));
    // Tested after fopen, so an empty file that cannot be opened still throws. Callers must test
    // for null before using the handle.
    if (info.st_size == 0) return nullptr;
    return file;
}

namespace {

[[noreturn]] void FailTooLarge(std::uint64_t width, std::uint64_t height, const std::string& failText,
                               const std::string& fileName) {
    Fail(failText, fileName,
         FormatText(Tr("the picture is too large (%s x %s pixels)"),
                    {std::to_string(width), std::to_string(height)}));
}

}  // namespace

void CheckPictureSize(std::uint64_t width, std::uint64_t height, const std::string& failText,
                      const std::string& fileName) {
    if (width * height > kMaxPicturePixels) FailTooLarge(width, height, failText, fileName);
}

void CheckStreamedSize(std::uint64_t width, std::uint64_t height, const std::string& failText,
                       const std::string& fileName) {
    // Each side is tested alone, not the area: 65535 x 65535 passes, 65536 x 1 fails.
    if (width > std::uint64_t(kMaxStreamedSide) || height > std::uint64_t(kMaxStreamedSide))
        FailTooLarge(width, height, failText, fileName);
}

void CheckDecodedSize(std::uint64_t bytes, std::uint64_t fileBytes, std::uint64_t width,
                      std::uint64_t height, const std::string& failText, const std::string& fileName) {
    // The budget grows with the file: 1000 bytes allow 67108864 + 2000 * 1000 = 69108864 bytes.
    if (bytes > DecodingBudget(fileBytes)) FailTooLarge(width, height, failText, fileName);
}

void FailTooShort(const std::string& failText, const std::string& fileName) {
    Fail(failText, fileName, Tr("the file is too short for the picture it announces"));
}

std::uint64_t FileBytes(std::FILE* file) {
    struct stat info {};
    // A failed query counts as 0 bytes, which leaves DecodingBudget its fixed allowance only.
    if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) return 0;
    return std::uint64_t(info.st_size);
}

TColorTable GreyRamp(int depth) {
    // depth must be at least 1, as one level would make the divisor below zero. For depth 2, the 4
    // levels give 0, 85, 170 and 255.
    const int levels = 1 << (depth > 8 ? 8 : depth);
    TColorTable table;
    for (int i = 0; i < levels; ++i) {
        const auto v = std::uint8_t(i * 255 / (levels - 1));
        table.push_back(RGB(v, v, v));
    }
    return table;
}

std::string ShortReadReason(std::FILE* file) {
    // Call this straight after the short read, while errno still belongs to it.
    if (std::ferror(file)) return SystemErrorText(errno);
    return Tr("unexpected end of file");
}

std::vector<std::uint8_t> ReadPictureFile(const std::string& fileName, const std::string& failText,
                                          std::uint64_t maxBytes) {
    FilePtr file = OpenPictureFile(fileName, failText);
    if (!file) return {};
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) Fail(failText, fileName, SystemErrorText(errno));
    const auto size = std::uint64_t(info.st_size);
    // Checked before the buffer is allocated, so maxBytes also bounds the memory taken.
    if (size > maxBytes) {
        Fail(failText, fileName,
             FormatText(Tr("the file is too large (more than %s bytes)"), {std::to_string(maxBytes)}));
    }
    std::vector<std::uint8_t> bytes(size);
    // A file that shrank since fstat ends here as an unexpected end of file.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        Fail(failText, fileName, ShortReadReason(file.get()));
    return bytes;
}

void FailFileTooShort(const std::string& failText, const std::string& fileName) {
    Fail(failText, fileName, Tr("the file is too short for the picture it announces"));
}

void CheckDecodingBudget(std::uint64_t decodedBytes, std::uint64_t fileBytes, const std::string& failText,
                         const std::string& fileName) {
    if (decodedBytes > DecodingBudget(fileBytes)) FailFileTooShort(failText, fileName);
}

}  // namespace decoder_support

}  // namespace pictavo
