// The writing side of TIFD: the directory a bitmap is saved with.

#include <cerrno>
#include <cstdint>
#include <limits>

#include "raster/bitmap.h"
#include "tiff/tiff_directory.h"
#include "tiff/tiff_error.h"

namespace pictavo {

namespace {

constexpr std::uint64_t kMaxStripBytes = 32768;
constexpr std::uint16_t kWrittenTagCount = 14;
constexpr std::uint16_t kTagSampleFormat = 339;

struct WrittenFormat {
    std::uint16_t bitsPerSample;
    std::uint16_t photometricTag;    // what the file says
    std::uint16_t photometricField;  // what steers the writer's palette
};

// 32-bit pixels go out as 24-bit RGB: the fourth byte is dropped, so a picture
// premultiplied onto black stays as it shows.
bool FormatOf(TPixelFormat format, WrittenFormat& out) {
    switch (format) {
        case pf1bit: out = {1, 0, 1}; return true;  // bilevel, WhiteIsZero
        case pf4bit: out = {4, 1, 1}; return true;  // grey, BlackIsZero
        case pf8bit: out = {8, 1, 1}; return true;
        case pf16bit:
        case pf24bit:
        case pf32bit: out = {8, 2, 2}; return true;  // RGB
        default: return false;  // pfDevice, pf15bit, pfCustom have no defined layout
    }
}

// Width and height fit a SHORT as a rule; larger ones take a LONG, which TIFF allows.
TTag SizeTag(std::uint16_t tag, std::uint32_t value) {
    return {tag, value > 0xFFFF ? ttLong : ttShort, 1, value};
}

}  // namespace

TIFD TIFD::WriteCreate(const TBitmap& Source, bool Compressing) {
    return WriteCreate(Source, Compressing, TTiffWriteOptions{});
}

TIFD TIFD::WriteCreate(const TBitmap& Source, bool Compressing, const TTiffWriteOptions& Options) {
    TIFD ifd;
    ifd.WriteInit(Source, Compressing, Options);
    return ifd;  // owns no colour map
}

void TIFD::WriteInit(const TBitmap& Source, bool Compressing) {
    WriteInit(Source, Compressing, TTiffWriteOptions{});
}

void TIFD::WriteInit(const TBitmap& Source, bool Compressing, const TTiffWriteOptions& Options) {
    WrittenFormat format;
    if (Source.Empty() || Source.Width() < 0 || Source.Height() < 0 ||
        !FormatOf(Source.PixelFormat(), format))
        throw ETiffError::SavingBadFormat();
    if (Options.Alpha) format = {8, 2, 2};

    Width = static_cast<std::uint32_t>(Source.Width());
    Lenght = static_cast<std::uint32_t>(Source.Height());
    BitsPerSample = format.bitsPerSample;
    Compression = Compressing ? 5 : 1;
    PhotometricInterpretation = format.photometricField;
    SamplesPerPixel = Options.Alpha ? 4 : PhotometricInterpretation == 2 ? 3 : 1;
    BitsPerPixel = std::uint32_t(SamplesPerPixel) * BitsPerSample;
    ExtraSamples = Options.Alpha ? esUnassociatedAlpha : esUnspecified;
    FillOrder = 1;
    Orientation = 1;
    PlanarConfiguration = 1;
    // Differencing 1- and 4-bit samples means nothing, and libtiff refuses it.
    Prediction = Options.Prediction && Compressing && BitsPerSample == 8;
    CompBits = static_cast<std::uint8_t>((std::uint64_t(Width) * BitsPerSample) % 8);
    TagCount = Options.Alpha ? kWrittenTagCount + 1 : kWrittenTagCount;

    // Strip geometry: as many whole rows as fit into 32768 bytes, at least one row.
    const std::uint64_t rowBytes = (std::uint64_t(Width) * BitsPerPixel + 7) / 8;
    const std::uint64_t totalBytes = rowBytes * Lenght;
    std::uint64_t stripBytes = (kMaxStripBytes / rowBytes) * rowBytes;
    if (stripBytes == 0) stripBytes = rowBytes;
    if (stripBytes > totalBytes) stripBytes = totalBytes;
    const std::uint64_t strips = (totalBytes + stripBytes - 1) / stripBytes;
    const std::uint64_t rowsPerStrip = stripBytes / rowBytes;  // at most 32768

    // Every offset of the file must fit 32 bits, the strip arrays included.
    const std::uint64_t arrays = strips >= 2 ? 8 * strips : 0;
    if (WriteArraysOffset() + arrays + totalBytes > std::numeric_limits<std::uint32_t>::max())
        throw ETiffError::Saving(EFBIG);

    StripeCount = static_cast<std::uint32_t>(strips);
    RowsPerStrip = static_cast<std::uint32_t>(rowsPerStrip);
    StripOffSet = WriteArraysOffset();
    StripeByteCounts = strips == 1 ? static_cast<std::uint32_t>(totalBytes)
                                   : static_cast<std::uint32_t>(WriteArraysOffset() + 4 * strips);

    PTags = {
        {tagNewSubfileType, ttLong, 1, 0},
        SizeTag(tagImageWidth, Width),
        SizeTag(tagImageLength, Lenght),
        {tagBitsPerSample, ttShort, 1, BitsPerSample},
        {tagCompression, ttShort, 1, Compression},
        {tagPhotometricInterpretation, ttShort, 1, format.photometricTag},
        {tagFillOrder, ttShort, 1, FillOrder},
        {tagStripOffsets, ttLong, StripeCount, StripOffSet},
        {tagOrientation, ttShort, 1, Orientation},
        {tagSamplesPerPixel, ttShort, 1, SamplesPerPixel},
        {tagRowsPerStrip, ttShort, 1, RowsPerStrip},
        {tagStripByteCounts, ttLong, StripeCount, StripeByteCounts},
        {tagPlanarConfiguration, ttShort, 1, PlanarConfiguration},
        // Predictor 1 (none) belongs to compressed files; readers take it for an unknown
        // tag in an uncompressed one, which says SampleFormat 1 (unsigned integers) instead,
        // the same default, in the same place.
        Compressing ? TTag{tagPredictor, ttShort, 1, Prediction ? 2u : 1u} : TTag{kTagSampleFormat, ttShort, 1, 1},
    };
    // In tag order: after Predictor, before SampleFormat.
    if (Options.Alpha) {
        const TTag extra{tagExtraSamples, ttShort, 1, ExtraSamples};
        PTags.insert(Compressing ? PTags.end() : PTags.end() - 1, extra);
    }

    // The planned placement of uncompressed strips, one after the other.
    OffSets.assign(StripeCount, 0);
    ByteCounts.assign(StripeCount, 0);
    const std::uint64_t first = WriteArraysOffset() + arrays;
    for (std::uint64_t i = 0; i < strips; ++i) {
        OffSets[i] = static_cast<std::uint32_t>(first + stripBytes * i);
        ByteCounts[i] = static_cast<std::uint32_t>(i + 1 < strips ? stripBytes
                                                                  : totalBytes - stripBytes * i);
    }
}

}  // namespace pictavo
