#pragma once
// Internal to the picture decoders (not for other subsystems): opening the file, the
// failure messages and the size limit.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pictures/coding_bounds.h"
#include "raster/bitmap.h"

namespace pictavo::decoder_support {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Throws pictavo::Exception: failText (two "%s": file name, reason) filled in.
[[noreturn]] void Fail(const std::string& failText, const std::string& fileName,
                       const std::string& reason);

// Opens a regular file for reading. Null for a file of 0 bytes (no picture); throws
// (through Fail) when the file cannot be opened.
FilePtr OpenPictureFile(const std::string& fileName, const std::string& failText);

// Throws (through Fail) when width x height exceeds kMaxPicturePixels.
void CheckPictureSize(std::uint64_t width, std::uint64_t height, const std::string& failText,
                      const std::string& fileName);

// Throws (through Fail, with the same text as CheckPictureSize) when a side of a streamed
// picture exceeds kMaxStreamedSide.
void CheckStreamedSize(std::uint64_t width, std::uint64_t height, const std::string& failText,
                       const std::string& fileName);

// Throws (through Fail, with the same text as CheckPictureSize) when decoding the
// width x height picture would take more than the DecodingBudget of a file of
// fileBytes bytes (never more than kMaxDecodedBytes).
void CheckDecodedSize(std::uint64_t bytes, std::uint64_t fileBytes, std::uint64_t width,
                      std::uint64_t height, const std::string& failText, const std::string& fileName);

// Throws (through Fail) when the header announces more than the file can hold.
[[noreturn]] void FailTooShort(const std::string& failText, const std::string& fileName);

// The size of an open file in bytes.
std::uint64_t FileBytes(std::FILE* file);

// Evenly spaced greys from black to white, one per value of a sample of `depth` bits
// (at most 8 bits: deeper samples are reduced to 8).
TColorTable GreyRamp(int depth);

// The reason for a short read of file: its end, or the system's error text.
std::string ShortReadReason(std::FILE* file);

// The whole of a picture file, for decoders that parse from memory: empty for a file of 0
// bytes; throws (through Fail) when the file cannot be read or holds more than maxBytes.
std::vector<std::uint8_t> ReadPictureFile(const std::string& fileName, const std::string& failText,
                                          std::uint64_t maxBytes);

// Throws (through Fail): the file is too short for the picture it announces.
[[noreturn]] void FailFileTooShort(const std::string& failText, const std::string& fileName);

// Throws (through FailFileTooShort) when decoding takes decodedBytes, more than
// DecodingBudget allows a file of fileBytes bytes: for codings with no largest expansion
// (a lossless WebP of one colour, an SVG's drawing).
void CheckDecodingBudget(std::uint64_t decodedBytes, std::uint64_t fileBytes, const std::string& failText,
                         const std::string& fileName);

}  // namespace pictavo::decoder_support
