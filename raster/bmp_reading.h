#pragma once
// Reading Windows bitmap files, shared by the loader of a file held whole
// (TBitmap::LoadFromMemory) and the row reader that streams a file piece by piece
// (pictures/picture_rows.h): the headers with their checks, and the rows decoded into the
// pixel format the loader gives (bmp_reading.cpp lists the variants).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "raster/bitmap.h"

namespace pictavo {

// The file header, every info header with its masks and the largest colour table lie in
// the file's first bytes: this many hold all that ReadBmpLayout reads.
constexpr std::size_t kBmpHeaderBytes = 2048;

struct TBmpLayout {
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    bool Rle = false;  // RLE8 or RLE4
    TPixelFormat Format = pf24bit;  // what the loader makes of the file
    TColorTable Table;              // the palette of the formats up to 8 bits
    // Bit fields the loader unpacks (to pf24bit or rearranged pf32bit); empty masks when
    // the rows are kept as they stand.
    bool UnpacksBitFields = false;
    std::array<std::uint32_t, 4> Masks{};  // red, green, blue, alpha
    std::uint64_t PixelOffset = 0;

    // Bytes of a stored row with its padding, and of its pixels alone (the last row of a
    // file may lack the padding).
    std::size_t FileRowBytes() const;
    std::size_t RowPixelBytes() const;
};

// Parses and checks the headers and colour table from head (the file's first headSize
// bytes; all of it, or at least kBmpHeaderBytes) of a file of fileSize bytes, and that an
// uncompressed file holds all its rows. Throws pictavo::Exception with the loader's
// message (no file name) for a damaged, unsupported or too large file: larger than
// kMaxBitmapPixels, unless no side exceeds maxStreamedSide (a reader that never holds the
// whole picture may take it).
TBmpLayout ReadBmpLayout(const std::uint8_t* head, std::size_t headSize, std::uint64_t fileSize,
                         int maxStreamedSide = 0);

// One uncompressed row as stored (RowPixelBytes bytes at least) into a row of the
// layout's pixel format.
void DecodeBmpRow(const TBmpLayout& layout, const std::uint8_t* stored, std::uint8_t* row);

// The loader's errors for a file that ends before its pixels do, and for a picture too
// large for the reader.
[[noreturn]] void FailBmpTruncated();
[[noreturn]] void FailBmpTooLarge();

// The bytes of a compressed stream in order, taken in blocks from where they are held.
class TBmpByteSource {
public:
    virtual ~TBmpByteSource() = default;
    // The next byte; throws the loader's truncation error at the end.
    std::uint8_t Byte() {
        if (next_ == end_ && !Refill()) FailBmpTruncated();
        return *next_++;
    }
    // Reads count bytes into out, throwing as Byte does.
    void Read(std::uint8_t* out, std::size_t count);
    // Passes over up to count bytes; missing ones leave the source at its end.
    void Skip(std::size_t count);

protected:
    // Sets next_ and end_ to the following block; false at the end of the bytes.
    virtual bool Refill() = 0;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// Decodes the RLE8 or RLE4 stream of layout: every row, bottom row first, in the layout's
// pixel format (FileRowBytes bytes, padding 0), handed to row as soon as the stream leaves
// it. Pixels the stream skips (a delta, an early end of line or of the bitmap) take index
// 0. A stream that ends before its last row throws the truncation error.
void DecodeBmpRle(const TBmpLayout& layout, TBmpByteSource& bytes,
                  const std::function<void(const std::uint8_t* row)>& row);

}  // namespace pictavo
