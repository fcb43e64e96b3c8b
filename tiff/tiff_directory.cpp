#include "tiff/tiff_directory.h"

#include <cstring>

#include "platform/byte_order.h"
#include "tiff/tiff_error.h"
#include "tiff/tiff_source.h"

namespace pictavo {

namespace {

constexpr std::size_t kEntrySize = 12;

// Bytes per value of a field type; types this reader does not know count as 4 bytes,
// like LONG.
std::uint32_t TypeSize(std::uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                  // SHORT, SSHORT
        case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
        case 16: case 17: case 18: return 8;       // LONG8, SLONG8, IFD8
        default: return 4;
    }
}

// One value of the given type at p, cut to the type's width (the low 32 bits of an
// 8-byte value, which is all a little-endian reader needs of it).
std::uint32_t ValueAt(const std::uint8_t* p, std::uint16_t type) {
    switch (TypeSize(type)) {
        case 1: return p[0];
        case 2: return GetLE16(p);
        default: return GetLE32(p);
    }
}

[[noreturn]] void BadFormat() { throw ETiffError::ReadingBadFormat(); }

void CheckHeader(const std::uint8_t* header) {
    if (!TIFD::IsTiffHeader(header)) BadFormat();
}

struct RawEntry {
    TTag tag;
    std::uint8_t value[4];      // DataOrPointer as stored
    std::uint64_t fileOffset;   // of the entry
};

}  // namespace

bool TIFD::IsTiffHeader(const std::uint8_t* header8) {
    return header8[0] == 0x49 && header8[1] == 0x49 && GetLE16(header8 + 2) == 42;
}

TIFD TIFD::ReadCreate(std::span<const std::uint8_t> VirtFile, std::uint32_t Shift) {
    TIFD ifd;
    ifd.ReadInit(VirtFile, Shift);
    return ifd;
}

void TIFD::ReadInit(std::span<const std::uint8_t> VirtFile, std::uint32_t Shift) {
    SetDefaults();
    paletteCreated_ = false;
    if (VirtFile.size() < 8) BadFormat();
    CheckHeader(VirtFile.data());
    FileHead = VirtFile;
    TMemoryTiffSource source(VirtFile);
    Parse(source, Shift);
}

TIFD TIFD::CreateFromStream(QIODevice& inStream) {
    TIFD ifd;
    ifd.InitFromStream(inStream);
    return ifd;
}

void TIFD::InitFromStream(QIODevice& inStream) {
    SetDefaults();
    paletteCreated_ = false;
    TStreamTiffSource source(inStream);
    ParseFile(source);
}

TIFD TIFD::CreateFromFile(int hFile) {
    TIFD ifd;
    ifd.InitFromFile(hFile);
    return ifd;
}

void TIFD::InitFromFile(int hFile) {
    SetDefaults();
    paletteCreated_ = false;
    TFileTiffSource source(hFile);
    ParseFile(source);
}

void TIFD::SetDefaults() {
    BitsPerSample = 1;
    Compression = 1;
    FillOrder = 1;
    Orientation = 1;
    SamplesPerPixel = 1;
    RowsPerStrip = 4294967295u;
    PlanarConfiguration = 1;
    Prediction = false;
    ExtraSamples = esUnspecified;
    Tiled = false;
}

void TIFD::ParseFile(TTiffSource& source) {
    std::uint8_t header[8];
    source.Read(0, header, sizeof header);
    CheckHeader(header);
    Parse(source, GetLE32(header + 4));
}

void TIFD::Parse(TTiffSource& source, std::uint32_t directoryOffset) {
    std::uint8_t countBytes[2];
    source.Read(directoryOffset, countBytes, 2);
    const std::uint16_t entryCount = GetLE16(countBytes);
    if (entryCount > MaxTagCount) BadFormat();

    const std::uint64_t entriesOffset = std::uint64_t(directoryOffset) + 2;
    std::vector<std::uint8_t> entryBytes(std::size_t(entryCount) * kEntrySize);
    source.Read(entriesOffset, entryBytes.data(), entryBytes.size());

    TagCount = entryCount;
    PTags.assign(entryCount, TTag{});
    std::vector<RawEntry> entries(entryCount);
    for (std::size_t p = 0; p < entryCount; ++p) {
        const std::uint8_t* e = entryBytes.data() + p * kEntrySize;
        RawEntry& raw = entries[p];
        raw.tag = {GetLE16(e), GetLE16(e + 2), GetLE32(e + 4), GetLE32(e + 8)};
        std::memcpy(raw.value, e + 8, 4);
        raw.fileOffset = entriesOffset + p * kEntrySize;
        PTags[p] = raw.tag;
    }

    // Values as TIFF 6.0 stores them: inside the entry when all of them fit into its
    // four value bytes, else at the offset the entry holds.
    auto inEntry = [](const RawEntry& raw) {
        return std::uint64_t(raw.tag.DataLength) * TypeSize(raw.tag.DataType) <= 4;
    };
    auto firstValue = [&](const RawEntry& raw) -> std::uint32_t {
        if (raw.tag.DataLength == 0 || inEntry(raw)) return ValueAt(raw.value, raw.tag.DataType);
        std::uint8_t bytes[4] = {};
        const std::uint32_t size = TypeSize(raw.tag.DataType) < 4 ? TypeSize(raw.tag.DataType) : 4;
        source.Read(raw.tag.DataOrPointer, bytes, size);
        return ValueAt(bytes, raw.tag.DataType);
    };
    // All values of an array entry; `count` of them, the rest (if the entry has fewer) 0.
    // The caller has made sure that `count` values fit into the file, so the result
    // is never larger than the file.
    auto readArray = [&](const RawEntry& raw, std::uint32_t count) {
        const std::uint32_t available = raw.tag.DataLength < count ? raw.tag.DataLength : count;
        const std::uint32_t size = TypeSize(raw.tag.DataType);
        const std::uint64_t bytes = std::uint64_t(available) * size;
        if (!inEntry(raw) && !source.Contains(raw.tag.DataOrPointer, bytes)) BadFormat();
        std::vector<std::uint32_t> values(count, 0);
        if (available == 0) return values;
        std::vector<std::uint8_t> block;
        const std::uint8_t* data = raw.value;
        if (!inEntry(raw)) {
            data = source.InPlace(raw.tag.DataOrPointer);
            if (data == nullptr) {
                block.resize(static_cast<std::size_t>(bytes));
                source.Read(raw.tag.DataOrPointer, block.data(), bytes);
                data = block.data();
            }
        }
        for (std::uint32_t i = 0; i < available; ++i)
            values[i] = ValueAt(data + std::size_t(i) * size, raw.tag.DataType);
        return values;
    };

    const RawEntry* stripOffsets = nullptr;
    const RawEntry* stripByteCounts = nullptr;
    const RawEntry* colorMap = nullptr;
    for (const RawEntry& raw : entries) {
        switch (raw.tag.TagType) {
            case tagImageWidth: Width = firstValue(raw); break;
            case tagImageLength: Lenght = firstValue(raw); break;
            case tagBitsPerSample: BitsPerSample = std::uint16_t(firstValue(raw)); break;
            case tagCompression: Compression = std::uint16_t(firstValue(raw)); break;
            case tagPhotometricInterpretation:
                PhotometricInterpretation = std::uint16_t(firstValue(raw));
                break;
            case tagFillOrder: FillOrder = std::uint16_t(firstValue(raw)); break;
            case tagOrientation: Orientation = std::uint16_t(firstValue(raw)); break;
            case tagSamplesPerPixel: SamplesPerPixel = std::uint16_t(firstValue(raw)); break;
            case tagRowsPerStrip: RowsPerStrip = firstValue(raw); break;
            case tagPlanarConfiguration: PlanarConfiguration = std::uint16_t(firstValue(raw)); break;
            case tagPredictor: Prediction = firstValue(raw) == 2; break;
            case tagExtraSamples: ExtraSamples = std::uint16_t(firstValue(raw)); break;
            // A tag that occurs twice: the later entry stands, whole.
            case tagStripOffsets: stripOffsets = &raw; break;
            case tagStripByteCounts: stripByteCounts = &raw; break;
            case tagColorMap: colorMap = &raw; break;
            case tagTileWidth: case tagTileLength: case tagTileOffsets: case tagTileByteCounts:
                Tiled = true;
                break;
            default: break;
        }
    }

    // The next-directory offset is never followed; a file that ends without it loses
    // nothing.
    const std::uint64_t nextOffset = entriesOffset + std::uint64_t(entryCount) * kEntrySize;
    NextIFD = 0;
    if (source.Contains(nextOffset, 4)) {
        std::uint8_t bytes[4];
        source.Read(nextOffset, bytes, 4);
        NextIFD = GetLE32(bytes);
    }

    if (Orientation == 0) Orientation = 1;
    if (FillOrder == 0) FillOrder = 1;
    BitsPerPixel = std::uint32_t(SamplesPerPixel) * BitsPerSample;

    StripeCount = stripOffsets != nullptr ? stripOffsets->tag.DataLength : 0;
    if (stripOffsets != nullptr) {
        // Every strip offset is stored in the file, so a count the file cannot hold is
        // refused before anything is allocated for it.
        if (!inEntry(*stripOffsets) &&
            !source.Contains(stripOffsets->tag.DataOrPointer,
                             std::uint64_t(StripeCount) * TypeSize(stripOffsets->tag.DataType)))
            BadFormat();
        StripOffSet = stripOffsets->tag.DataOrPointer;
        OffSets = readArray(*stripOffsets, StripeCount);
    }
    if (stripByteCounts != nullptr) {
        StripeByteCounts = stripByteCounts->tag.DataOrPointer;
        ByteCounts = readArray(*stripByteCounts, StripeCount);
    } else {
        ByteCounts.assign(StripeCount, 0);
    }
    StripOffSet = OffSets.empty() ? 0 : OffSets[0];
    StripeByteCounts = ByteCounts.empty() ? 0 : ByteCounts[0];

    if (colorMap != nullptr) {
        ColorMap = colorMap->tag.DataOrPointer;
        const std::uint32_t values = colorMap->tag.DataLength;
        const std::uint64_t bytes = std::uint64_t(values) * 2;
        // The values are 16-bit ones whatever type the entry names.
        const bool inside = bytes <= 4;
        const std::uint64_t at = inside ? colorMap->fileOffset + 8 : colorMap->tag.DataOrPointer;
        if (!source.Contains(at, bytes)) BadFormat();
        if (const std::uint8_t* data = source.InPlace(at)) {
            paletteInImage_ = data;
        } else {
            std::vector<std::uint8_t> block(static_cast<std::size_t>(bytes));
            source.Read(at, block.data(), bytes);
            ownedPalette_.resize(values);
            for (std::uint32_t i = 0; i < values; ++i) ownedPalette_[i] = GetLE16(block.data() + 2 * i);
            paletteCreated_ = true;
        }
        colorMapValues_ = values;
    }

    CompBits = std::uint8_t((std::uint64_t(Width) * BitsPerSample) % 8);
    PTags.clear();
    PTags.shrink_to_fit();
    TagCount = 0;
}

std::uint8_t TIFD::ReduceColorValue(std::uint16_t value) {
    // round(sqrt(v + 1)) - 1 in integers: r = floor(sqrt(n)), then one up when n lies
    // beyond (r + 1/2)^2, i.e. when n - r^2 > r.
    const std::uint32_t n = std::uint32_t(value) + 1;
    std::uint32_t r = 0;
    while ((r + 1) * (r + 1) <= n) ++r;
    if (n - r * r > r) ++r;
    return std::uint8_t(r - 1);
}

std::uint8_t TIFD::GetColor(std::uint16_t ClrInd, std::uint8_t RGBFlag,
                            std::uint32_t ChannelLength) const {
    const std::uint64_t index = std::uint64_t(RGBFlag) * ChannelLength + ClrInd;
    if (index >= colorMapValues_) return 0;
    const std::uint16_t value = paletteCreated_ ? ownedPalette_[index]
                                                : GetLE16(paletteInImage_ + 2 * index);
    return ReduceColorValue(value);
}

}  // namespace pictavo
