#pragma once
// The most a coding can give from a given number of coded bytes, so that a decoder can
// refuse a header that announces more than its file can hold before it allocates for it,
// and the memory decoding any file may take.

#include <cstdint>

#include "raster/bitmap.h"

namespace pictavo {

// Larger pictures are refused before anything is decoded or allocated.
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(kMaxBitmapPixels);

// Pictures streamed row by row into the resampler (pictures/picture_rows.h), never held
// whole, may be this large on each side; every bound of what a file can hold still applies.
constexpr int kMaxStreamedSide = 65535;

// Deflate: a 258-byte match costs at least 2 bits.
constexpr std::uint64_t MaxDeflateOutput(std::uint64_t codedBytes) { return 1032 * codedBytes + 1032; }

// LZW with a 4096-entry table (TIFF, GIF): no string is longer than the table, and a code
// of w bits can only name a string of at most 2^w bytes, so every bit of codes gives at
// most 4096 / 12 bytes.
constexpr std::uint64_t MaxLzwOutput(std::uint64_t codedBytes) {
    return (codedBytes * 8 + 11) / 12 * 4096;
}

// PackBits: two bytes repeat one byte at most 128 times.
constexpr std::uint64_t MaxPackBitsOutput(std::uint64_t codedBytes) { return (codedBytes + 1) / 2 * 128; }

// JPEG: every 8 x 8 block of a component takes at least one bit (its DC difference, which
// even a progressive file codes for every block; its AC scans may skip whole runs of
// blocks with one end-of-band run).
constexpr std::uint64_t MaxJpegBlocks(std::uint64_t codedBytes) { return 8 * codedBytes; }

// CCITT fax codings: every row takes at least one bit (Group 4's vertical code 0).
constexpr std::uint64_t MaxFaxRows(std::uint64_t codedBytes) { return 8 * codedBytes + 1; }

// What decoding one picture may take at most: the bitmap and the decoder's whole-picture
// buffers.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t(1) << 30;

// What decoding a file of fileBytes bytes may allocate: a fixed allowance plus 2000 bytes
// for each byte of the file (which covers deflate's largest expansion into the bitmap),
// never more than kMaxDecodedBytes.
constexpr std::uint64_t kFixedDecodingAllowance = std::uint64_t(64) << 20;
constexpr std::uint64_t DecodingBudget(std::uint64_t fileBytes) {
    const std::uint64_t counted = fileBytes < kMaxDecodedBytes ? fileBytes : kMaxDecodedBytes;
    const std::uint64_t budget = kFixedDecodingAllowance + 2000 * counted;
    return budget < kMaxDecodedBytes ? budget : kMaxDecodedBytes;
}

}  // namespace pictavo
