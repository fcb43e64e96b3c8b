/*
 * Finds the orientation by checking the signature, taking the byte order from the TIFF header,
 * then walking the entries of the first directory. TiffView does the byte swapping and range
 * tests, but its reads are unchecked, so Has must come first. Any doubt gives 1 instead of an
 * error.
 */
#include "pictures/exif_orientation.h"

#include <cstring>

namespace pictavo {

namespace {

constexpr std::uint8_t kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShort = 3, kLong = 4;
constexpr std::size_t kEntryBytes = 12;

// The TIFF structure after the signature; offsets count from its first byte.
class TiffView {
public:
    TiffView(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    bool Has(std::uint64_t offset, std::uint64_t count) const {
        // Subtracting after the first test keeps a huge offset from wrapping the sum.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // The caller has checked the range with Has.
    std::uint16_t U16(std::uint64_t at) const {
        const std::uint8_t* p = bytes_.data() + at;
        return big_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::uint64_t at) const {
        const std::uint32_t high = U16(at), low = U16(at + 2);
        return big_ ? high << 16 | low : low << 16 | high;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool big_;
};

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> app1) {
    constexpr int kAsStored = 1;
    // The 8 bytes beyond the signature are the TIFF header, which is why the reads up to
    // view.U32(4) need no Has.
    if (app1.size() < sizeof kExifSignature + 8 ||
        std::memcmp(app1.data(), kExifSignature, sizeof kExifSignature) != 0)
        return kAsStored;
    const std::span<const std::uint8_t> tiff = app1.subspan(sizeof kExifSignature);
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I') bigEndian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M') bigEndian = true;
    else return kAsStored;
    const TiffView view(tiff, bigEndian);
    if (view.U16(2) != 42) return kAsStored;
    const std::uint64_t directory = view.U32(4);
    if (!view.Has(directory, 2)) return kAsStored;
    const std::uint64_t entries = view.U16(directory);
    for (std::uint64_t i = 0; i < entries; ++i) {
        // In 64 bits this cannot wrap, even for the largest directory offset and 65535 entries.
        const std::uint64_t entry = directory + 2 + i * kEntryBytes;
        if (!view.Has(entry, kEntryBytes)) return kAsStored;
        if (view.U16(entry) != kOrientationTag) continue;
        const std::uint16_t type = view.U16(entry + 2);
        // A single value is stored in the entry itself, at byte 8; the first matching entry
        // decides.
        if (view.U32(entry + 4) != 1) return kAsStored;
        std::uint32_t value;
        // A short fills the first two of the four value bytes. Read as a long, a big-endian 6
        // would come out as 6 << 16 = 393216.
        if (type == kShort) value = view.U16(entry + 8);
        else if (type == kLong) value = view.U32(entry + 8);
        else return kAsStored;
        return value >= 1 && value <= 8 ? int(value) : kAsStored;
    }
    return kAsStored;
}

}  // namespace pictavo
