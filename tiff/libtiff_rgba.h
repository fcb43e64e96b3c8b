#pragma once
// A TIFF file of a kind the own codec leaves out, opened through libtiff's RGBA reading
// with every size it announces checked first; shared by the whole-picture loader and the
// row reader, so that both refuse the same files and read the same pixels. Internal to
// the codec.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pictures/picture_rows.h"
#include "tiff/tiff_strips.h"

namespace pictavo {

class TLibtiffRgba {
public:
    // Opens the file and begins its RGBA reading, rows as the file stores them (the
    // Orientation tag is not applied). target: the whole picture held in a bitmap (at most
    // kMaxPicturePixels, within the decoding budget of the file's size), or streamed rows
    // (each side at most kMaxStreamedSide); both check every strip or tile against what
    // its coded bytes can give. Throws ETiffError, std::bad_alloc.
    TLibtiffRgba(const std::string& fileName, TStripTarget target);
    ~TLibtiffRgba();
    TLibtiffRgba(const TLibtiffRgba&) = delete;
    TLibtiffRgba& operator=(const TLibtiffRgba&) = delete;

    std::uint32_t Width() const;
    std::uint32_t Height() const;
    bool HasAlpha() const;
    // With alpha: the colours come as the file holds them (unassociated alpha), not
    // premultiplied.
    bool StraightColours() const;
    // The rows libtiff decodes at once: a strip's, or a row of tiles'.
    std::uint32_t BlockRows() const;
    // The columns it decodes at once: a tile's; for strips the width.
    std::uint32_t BlockColumns() const;

    // The pixels of one block, rows first to first + count - 1 and columns column to
    // column + columns - 1, into rgba (columns x count x 4 bytes), top row first, as red,
    // green, blue and alpha bytes: first and column multiples of the block's sides, count
    // and columns the block's or what is left of the picture. A failure libtiff reports
    // throws ETiffError with its message.
    void Read(std::uint32_t first, std::uint32_t count, std::uint32_t column, std::uint32_t columns,
              std::uint8_t* rgba);

    // Whether the decoded samples are 8-bit red, green and blue, interleaved and without
    // alpha, which the RGBA reading only copies: ReadPlain gives the same pixels without it.
    bool PlainRgb() const;
    bool Tiled() const;
    // For PlainRgb pictures: decodes the strip or tile whose top-left pixel is (column,
    // first), both multiples of the block's sides, into a buffer of zeros, as the RGBA
    // reading of one block does, and points rgb at that pixel, its rows rowBytes apart.
    // Valid until the next read. Fails as Read does.
    void ReadPlain(std::uint32_t first, std::uint32_t column, const std::uint8_t*& rgb, std::size_t& rowBytes);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Premultiplied colours of count red-green-blue-alpha pixels made straight, in place, as
// the loader recovers the pixels of associated alpha.
void UnpremultiplyRgba(std::uint8_t* pixels, std::size_t count);

// The rows of file: straight red-green-blue-alpha with alpha, else blue-green-red; every
// strip and tile decoded on its own, into a buffer of zeros. LoadTiffWithLibtiff reads
// its picture through them.
std::unique_ptr<TPictureRowReader> LibtiffRowsOf(std::unique_ptr<TLibtiffRgba> file);

// The rows of a file of a kind IsForeignTiffKind names, as LoadTiffWithLibtiff gives
// its picture. Null where one strip or row of tiles is too large to hold beside the
// entries. Throws ETiffError as the loader does for the header and the sizes it announces.
std::unique_ptr<TPictureRowReader> OpenLibtiffRows(const std::string& fileName);

}  // namespace pictavo
