#pragma once
// TIFD: the first image file directory of a little-endian TIFF file, parsed into the
// fields the loader decodes from (and that the writer fills). Every read is bounded by
// the size of the file: a structure that lies outside it, a directory of more than 256
// entries or a file without a TIFF header raises ETiffError (bad format).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QIODevice;

namespace pictavo {

class TBitmap;
class TTiffSource;

// One directory entry, 12 bytes in the file.
struct TTag {
    std::uint16_t TagType = 0;
    std::uint16_t DataType = 0;
    std::uint32_t DataLength = 0;     // number of values
    std::uint32_t DataOrPointer = 0;  // the values when they fit in 4 bytes, else their offset
};

// Field types of TIFF 6.0 that the codec names.
enum : std::uint16_t { ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4 };

// Tags the codec reads or writes.
enum : std::uint16_t {
    tagNewSubfileType = 254,
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometricInterpretation = 262,
    tagFillOrder = 266,
    tagStripOffsets = 273,
    tagOrientation = 274,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagPlanarConfiguration = 284,
    tagPredictor = 317,
    tagColorMap = 320,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagTileOffsets = 324,
    tagTileByteCounts = 325,
    tagExtraSamples = 338,
};

// ExtraSamples values: what the sample after the colour samples is.
enum : std::uint16_t { esUnspecified = 0, esAssociatedAlpha = 1, esUnassociatedAlpha = 2 };

// What a save writes beyond the bitmap's own kind.
struct TTiffWriteOptions {
    // Horizontal differencing (Predictor 2) before LZW, for 8-bit samples; 1- and 4-bit
    // images and uncompressed files are written without it.
    bool Prediction = false;
    // RGB with unassociated alpha, four samples a pixel, in place of the bitmap's format.
    bool Alpha = false;
};

class TIFD {
public:
    static constexpr std::size_t MaxTagCount = 256;

    TIFD() = default;  // every field 0, false or empty
    TIFD(TIFD&&) noexcept = default;
    TIFD& operator=(TIFD&&) noexcept = default;
    TIFD(const TIFD&) = delete;
    TIFD& operator=(const TIFD&) = delete;
    virtual ~TIFD() = default;

    // Parses the directory Shift bytes into VirtFile, the memory image of a whole file
    // (the caller takes Shift from header bytes 4 to 7). The image must outlive the
    // object: FileHead and the colour map refer into it.
    static TIFD ReadCreate(std::span<const std::uint8_t> VirtFile, std::uint32_t Shift);
    void ReadInit(std::span<const std::uint8_t> VirtFile, std::uint32_t Shift);

    // Parses the first directory of a file given as a random-access device whose
    // position 0 is the start of the file; moves the device's position.
    static TIFD CreateFromStream(QIODevice& inStream);
    void InitFromStream(QIODevice& inStream);

    // Parses the first directory of an open file descriptor; every block is read at an
    // explicit offset, the descriptor's own position is neither used nor changed.
    static TIFD CreateFromFile(int hFile);
    void InitFromFile(int hFile);

    // The directory the writer saves Source with: fourteen entries, strips of at most
    // 32768 bytes (or one row) planned as uncompressed and placed after the directory.
    // 1-bit bitmaps become bilevel, 4- and 8-bit grey, 16-, 24- and 32-bit RGB (the
    // fourth byte is dropped). Empty bitmaps and other formats raise the save error with
    // ERROR_BAD_FORMAT; a file that would pass 4 GiB, with EFBIG. Reads only the
    // bitmap's width, height and pixel format.
    static TIFD WriteCreate(const TBitmap& Source, bool Compressing);
    void WriteInit(const TBitmap& Source, bool Compressing);
    // The same with Options: Prediction sets Predictor 2 where it applies; Alpha makes
    // it RGB with unassociated alpha (SamplesPerPixel 4 and a fifteenth entry,
    // ExtraSamples 2) whatever Source's pixel format.
    static TIFD WriteCreate(const TBitmap& Source, bool Compressing, const TTiffWriteOptions& Options);
    void WriteInit(const TBitmap& Source, bool Compressing, const TTiffWriteOptions& Options);
    // Where the entries of a written directory lie, and its strip arrays: after the
    // entries and the next-directory offset, at 182 for fourteen entries.
    static constexpr std::uint32_t WriteEntriesOffset = 10;
    std::uint32_t WriteArraysOffset() const { return WriteEntriesOffset + 12u * TagCount + 4; }

    // "II" and 42: the only byte order this reader takes.
    static bool IsTiffHeader(const std::uint8_t* header8);

    // Colour-map lookup: the value at RGBFlag * ChannelLength + ClrInd (RGBFlag 0 red,
    // 1 green, 2 blue), reduced to 8 bits as round(sqrt(v + 1)) - 1. The channel length
    // is 256 for the colour map of an 8-bit image; 0 when the map has no such value.
    std::uint8_t GetColor(std::uint16_t ClrInd, std::uint8_t RGBFlag,
                          std::uint32_t ChannelLength = 256) const;
    // The 8-bit reduction on its own.
    static std::uint8_t ReduceColorValue(std::uint16_t value);

    bool HasColorMap() const { return colorMapValues_ != 0; }
    // Number of 16-bit values of the colour map, whichever way it was parsed.
    std::uint32_t ColorMapValues() const { return colorMapValues_; }
    // True when the colour map is a copy owned by the object (stream and file parsing).
    bool PaletteCreated() const { return paletteCreated_; }
    // Number of values of the owned copy; 0 after parsing a memory image.
    std::uint32_t PaletteVolume() const { return static_cast<std::uint32_t>(ownedPalette_.size()); }

    // The memory image of the whole file when parsed from memory; empty otherwise.
    std::span<const std::uint8_t> FileHead;
    // The entries while parsing (empty afterwards); the entries to write when writing.
    std::vector<TTag> PTags;
    std::uint16_t TagCount = 0;
    std::uint32_t NextIFD = 0;

    // Width, height and strip count keep their full stored values (the loader refuses
    // what it cannot hold) rather than being cut to 16 bits.
    std::uint32_t Width = 0;
    std::uint32_t Lenght = 0;
    std::uint16_t BitsPerSample = 0;   // the first BitsPerSample value
    std::uint32_t BitsPerPixel = 0;    // SamplesPerPixel * BitsPerSample
    std::uint32_t StripOffSet = 0;     // offset of strip 0
    std::uint16_t Compression = 0;
    std::uint32_t StripeCount = 0;
    std::uint32_t RowsPerStrip = 0;
    std::uint16_t SamplesPerPixel = 0;
    std::uint8_t DataPointerSize = 0;
    std::uint16_t FillOrder = 0;
    std::uint16_t Orientation = 0;
    std::uint16_t PlanarConfiguration = 0;
    std::uint32_t ColorMap = 0;          // file offset of the colour map
    std::uint32_t StripeByteCounts = 0;  // byte count of strip 0
    std::uint16_t PhotometricInterpretation = 0;
    std::uint8_t CompBits = 0;           // (Width * BitsPerSample) mod 8
    std::vector<std::uint32_t> OffSets;
    std::vector<std::uint32_t> ByteCounts;
    bool Prediction = false;             // Predictor 2, horizontal differencing
    std::uint16_t ExtraSamples = esUnspecified;  // the first ExtraSamples value
    bool Tiled = false;                  // the directory has tile tags (the codec reads strips only)

private:
    void SetDefaults();
    void Parse(TTiffSource& source, std::uint32_t directoryOffset);
    // The directory that the header at the start of source points to.
    void ParseFile(TTiffSource& source);

    // The colour map: in the caller's image (memory parsing) or the owned copy.
    const std::uint8_t* paletteInImage_ = nullptr;
    std::vector<std::uint16_t> ownedPalette_;
    std::uint32_t colorMapValues_ = 0;
    bool paletteCreated_ = false;
};

}  // namespace pictavo
