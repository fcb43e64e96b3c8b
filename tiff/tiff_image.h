#pragma once
// TTiffImage: a bitmap that fills itself from the first image of a little-endian TIFF
// file (uncompressed or LZW; bilevel, 4- and 8-bit grey, 4- and 8-bit palette, 24-bit
// RGB, 32-bit RGB plus one extra sample, which is dropped). Any file it cannot load ends
// in ETiffError, "Reading TIFF file failed - ...".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "raster/bitmap.h"
#include "raster/rgba_image.h"
#include "tiff/lzw.h"
#include "tiff/tiff_directory.h"
#include "tiff/tiff_error.h"

class QIODevice;

namespace pictavo {

class TBlobField;
class TTiffSink;

class TTiffImage : public TBitmap {
public:
    // Larger images are refused before anything is allocated for them.
    static constexpr std::uint64_t MaxPixels = std::uint64_t(kMaxBitmapPixels);

    TTiffImage();  // an empty 24-bit bitmap

    // Reads the whole file into memory, closes it, then decodes in place.
    void LoadFromTifFile(const std::string& FileName);
    // Keeps the file open and reads one strip at a time.
    void LoadFromTifFileEx(const std::string& FileName);
    // A random-access device open for reading, position 0 being the file's first byte;
    // read one strip at a time.
    void LoadTiffFromStream(QIODevice* TiffStream);
    // The field's bytes through its read stream, as LoadTiffFromStream.
    void LoadTiffFromBLOB(const TBlobField& Source);

    // Save the bitmap as a little-endian, single-image baseline TIFF file: 1-bit bitmaps
    // as bilevel (WhiteIsZero), 4- and 8-bit ones as grey, 16-, 24- and 32-bit ones as
    // RGB (the fourth byte of 32-bit pixels is dropped). A 1-, 4- or 8-bit bitmap first
    // gets the writer's black-and-white or grey palette, every pixel remapped to its
    // nearest colour, and keeps it afterwards. Any failure raises ETiffError, "Saving
    // TIFF image failed - ...".
    //
    // The named file is replaced only by a complete new one (platform/file_writer): when
    // writing fails, the file that was there stays as it was and nothing is left beside it.
    void SaveToTifFile(const std::string& FileName, bool Compressing);
    // Always LZW, each strip smoothed first: the SmoothRange (0 to 4) low-order bits of
    // every byte are taken as 0. A range outside 0 to 4 throws std::invalid_argument
    // before anything is written.
    void SaveToTifFileSLZW(const std::string& FileName, TSmoothRange SmoothRange);
    // The same file image into a random-access device open for writing, from position 0;
    // a compressed strip that ends at an odd position is followed by one pad byte 0x49.
    // Bytes the device held past the end of the image stay.
    void SaveTiffToStream(QIODevice* TiffStream, bool Compressing);
    // Replaces the field's bytes with the file image in one transaction; on failure the
    // field keeps its old value.
    void SaveTiffToBLOB(const TBlobField& Destination, bool Compressing);

    // With Value true, the plain LZW saves (SaveToTifFile, SaveTiffToStream and
    // SaveTiffToBLOB compressing) difference the rows of 8-bit samples horizontally before
    // coding them and write Predictor 2, as libtiff's lzw:2 does; bilevel and 4-bit grey
    // images stay without. Off on a new object; SaveToTifFileSLZW never uses it.
    void SetPrediction(bool Value);
    // Straight RGBA pixels (a picture's own colours and alpha) that every save writes in
    // place of the bitmap's pixels, as RGB with unassociated alpha (four samples,
    // ExtraSamples 2); the bitmap's own pixels are then neither read nor changed, and
    // SaveToTifFileSLZW smooths the colour samples only. They must have the bitmap's size,
    // or the save fails before anything is written. Null, the default: the bitmap's pixels.
    void SetStraightPixels(std::shared_ptr<const TRgbaImage> Pixels);

protected:
    // What the transfer of one row needs besides its bytes: their bit count and, at 1, 4
    // and 8 bits, the colours of the indices.
    struct TDrawHeader {
        int BitCount = 0;
        TColorTable Colors;
    };

    // For each of n 3-byte (4-byte) pixels: exchange bytes 0 and 2.
    static void SwapRedBlue24(std::uint8_t* p, std::size_t n);
    static void SwapRedBlue32(std::uint8_t* p, std::size_t n);
    // Horizontal differencing undone: n samples after the first pixel each get the
    // sample one pixel to the left added, modulo 256 (8: 1 byte per pixel, 24: 3, 32: 4).
    static void UndoPredictor8(std::uint8_t* p, std::size_t n);
    static void UndoPredictor24(std::uint8_t* p, std::size_t n);
    static void UndoPredictor32(std::uint8_t* p, std::size_t n);

    // The bitmap palette for 1, 4 or 8 bits and the given photometric interpretation
    // goes to the bitmap (when it has that palette format); the colours the file's
    // indices stand for go to header.Colors. Palette images (3) take their colours from
    // IFD's colour map. Interpretations without a defined table leave both alone.
    void BuildPalettes(int bits, int photometric, TDrawHeader& header);
    // The same bitmap palette without the colour table.
    void BuildBitmapPalette(int bits, int photometric);

    // The directory of the image being loaded; empty between loads.
    TIFD IFD;

private:
    void ResetImage();
    void CheckLoadable(const TTiffSource& source, bool wholeFile) const;
    void PrepareBitmap(TDrawHeader& header);
    // Decodes every strip of IFD from source and transfers the rows. inPlaceImage is the
    // memory image of the whole file (LoadFromTifFile), whose strips are used in place,
    // or null.
    void DecodeStrips(TTiffSource& source, const std::uint8_t* inPlaceImage);

    // The directory of a save, with the predictor when predicting and prediction_ allow it
    // and the alpha sample when straight_ is given.
    TIFD WriteDirectory(bool Compressing, bool predicting) const;
    // Writes the file image of IFD (made by WriteDirectory) through sink; smoothRange
    // below 0 means plain LZW (or none, as IFD says).
    void WriteImage(TTiffSink& sink, int smoothRange);
    void SaveFile(const std::string& FileName, bool Compressing, int smoothRange);

    bool prediction_ = false;
    std::shared_ptr<const TRgbaImage> straight_;
};

}  // namespace pictavo
