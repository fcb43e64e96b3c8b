#pragma once
// Rows handed from a decoder to the resampler as they are decoded, so that a conversion
// that only needs the scaled entries never holds the whole picture: a few chunks of rows
// are in flight, the resampler's threads filter them, and what stays is the entries' sums.

#include "raster/bitmap.h"
#include "raster/resample.h"
#include "raster/rgba_image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pictavo {

// What a decoder writes into a row: blue-green-red bytes (a picture without alpha), or
// straight red-green-blue-alpha bytes.
enum class TRowFormat { Bgr24, Rgba32 };

inline int RowFormatBytes(TRowFormat format) { return format == TRowFormat::Bgr24 ? 3 : 4; }

// Where a decoder writes its rows, top to bottom, each once.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The buffer of the next row: width x RowFormatBytes bytes. May wait until there is room.
    virtual std::uint8_t* NextRow() = 0;
    // The row NextRow gave is written.
    virtual void RowDone() = 0;
};

// The stored picture a decoder streams, and how it is turned on the way: first transposed
// (stored row r becomes column r), then mirrored left to right and flipped top to bottom
// (both: turned by 180 degrees). EXIF's orientations 5 to 8 are the transposed ones.
struct TRowSource {
    int Width = 0;
    int Height = 0;
    TRowFormat Format = TRowFormat::Bgr24;
    // Bgr24: pixels of this colour count as alpha 0 (clNone: none), as ResampleBitmap keys.
    TColor ColorKey = clNone;
    bool MirrorX = false;
    bool FlipY = false;
    bool Transpose = false;
};

// Box or Lanczos resampling of streamed rows to several sizes at once, in the light that
// light says. The images equal, byte for byte, what ResampleRgbaSizes (Rgba32) or
// ResampleBitmapSizes of a 24-bit bitmap with that key (Bgr24) give for the turned picture
// held whole. A transposed picture's rows are its columns: they are held while a filter
// window spans them (the smallest sizes' windows span the most). Sizes with a side below 1
// give empty images; a target too large throws pictavo::Exception, as the resampler does.
class TStreamedResampler final : public TRowSink {
public:
    TStreamedResampler(const TRowSource& source, const std::vector<TSize>& sizes, TScaling scaling,
                       TLight light = liLinear);
    ~TStreamedResampler() override;
    TStreamedResampler(const TStreamedResampler&) = delete;
    TStreamedResampler& operator=(const TStreamedResampler&) = delete;

    // Throw the error of a resampling thread, if one failed, so that decoding stops.
    std::uint8_t* NextRow() override;
    void RowDone() override;

    // After the last row: one image per size, in their order. Throws pictavo::Exception
    // when rows are missing.
    std::vector<TRgbaImage> Finish();

    // About what streaming that picture to sizes takes at most: the rows in flight (for a
    // transposed one, the stored rows the widest filter window spans), the threads' scratch
    // and the entries' sums.
    static std::uint64_t MemoryBytes(const TRowSource& source, const std::vector<TSize>& sizes, TScaling scaling);

private:
    struct TState;
    struct TTransposed;
    std::unique_ptr<TState> state_;
    std::unique_ptr<TTransposed> transposed_;
};

}  // namespace pictavo
