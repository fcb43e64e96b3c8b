#include "icons/icns_file.h"

#include "icons/icon_results.h"
#include "icons/png_encoder.h"
#include "platform/byte_order.h"
#include "platform/file_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace pictavo {

namespace {

constexpr std::size_t kPictureCount = std::size(kIcnsSides);
constexpr std::size_t kElementHeaderBytes = 8;  // type, length (header included)

// How each element's data is made: the small types as ARGB planes, since PNG there is not
// read by every macOS release, the others as PNG.
enum TElementKind { ekArgb, ekPng };

struct TElementType {
    char Type[5];
    int Side;
    TElementKind Kind;
};

// In the order of their type codes, as iconutil lays them out.
constexpr TElementType kElementTypes[] = {
    {"ic04", 16, ekArgb},  {"ic05", 32, ekArgb},  {"ic07", 128, ekPng}, {"ic08", 256, ekPng},
    {"ic09", 512, ekPng},  {"ic10", 1024, ekPng}, {"ic11", 32, ekPng},  {"ic12", 64, ekPng},
    {"ic13", 256, ekPng},  {"ic14", 512, ekPng},
};

std::size_t IndexOfSide(int side) {
    return std::size_t(std::find(std::begin(kIcnsSides), std::end(kIcnsSides), side) - std::begin(kIcnsSides));
}

// One plane in the run-length code of Apple's 32-bit icon types: a byte n below 0x80 is
// followed by n + 1 bytes as they are; a byte n from 0x80 says the next byte repeats
// n - 0x80 + 3 times. Runs shorter than three stay among the literal bytes, which never
// makes the plane larger than a literal coding would.
void AppendRunLengthPlane(const std::uint8_t* pixels, std::size_t count, std::size_t channel,
                          std::vector<std::uint8_t>& out) {
    constexpr std::size_t kShortestRun = 3, kLongestRun = 130, kLongestLiteral = 128;
    const auto at = [&](std::size_t i) { return pixels[4 * i + channel]; };
    const auto runAt = [&](std::size_t i) {
        std::size_t run = 1;
        while (i + run < count && run < kLongestRun && at(i + run) == at(i)) ++run;
        return run;
    };
    std::size_t i = 0;
    while (i < count) {
        const std::size_t run = runAt(i);
        if (run >= kShortestRun) {
            out.push_back(std::uint8_t(0x80 + run - kShortestRun));
            out.push_back(at(i));
            i += run;
            continue;
        }
        std::size_t literal = 0;
        while (i + literal < count && literal < kLongestLiteral && runAt(i + literal) < kShortestRun) ++literal;
        out.push_back(std::uint8_t(literal - 1));
        for (std::size_t k = 0; k < literal; ++k) out.push_back(at(i + k));
        i += literal;
    }
}

// The ARGB element data: its tag, then the alpha, red, green and blue planes, each coded
// apart from the others.
std::vector<std::uint8_t> EncodeArgb(const TRgbaImage& picture) {
    const std::size_t count = std::size_t(picture.Width) * std::size_t(picture.Height);
    std::vector<std::uint8_t> data = {'A', 'R', 'G', 'B'};
    data.reserve(4 + 4 * (count + count / 128 + 1));
    for (const std::size_t channel : {3, 0, 1, 2}) AppendRunLengthPlane(picture.Pixels.data(), count, channel, data);
    return data;
}

bool HasSide(const TRgbaImage& picture, int side) {
    return picture.Width == side && picture.Height == side &&
           picture.Pixels.size() == std::size_t(side) * std::size_t(side) * 4;
}

}  // namespace

std::vector<std::uint8_t> EncodeIcnsFile(std::span<const TRgbaImage> pictures) {
    if (pictures.size() != kPictureCount) return {};
    for (std::size_t i = 0; i < kPictureCount; ++i)
        if (!HasSide(pictures[i], kIcnsSides[i])) return {};

    // Each PNG is made once, though two types may hold the same picture.
    std::array<std::vector<std::uint8_t>, kPictureCount> pngs;
    std::array<std::vector<std::uint8_t>, std::size(kElementTypes)> argbs;
    std::array<const std::vector<std::uint8_t>*, std::size(kElementTypes)> data{};
    for (std::size_t e = 0; e < std::size(kElementTypes); ++e) {
        const std::size_t picture = IndexOfSide(kElementTypes[e].Side);
        if (kElementTypes[e].Kind == ekArgb) {
            argbs[e] = EncodeArgb(pictures[picture]);
            data[e] = &argbs[e];
            continue;
        }
        if (pngs[picture].empty()) {
            pngs[picture] = EncodePng(pictures[picture]);
            if (pngs[picture].empty()) return {};
        }
        data[e] = &pngs[picture];
    }

    // The table of contents lists every element's type and length, as iconutil writes it.
    const std::uint64_t tocBytes = kElementHeaderBytes + kElementHeaderBytes * std::size(kElementTypes);
    std::uint64_t fileBytes = kElementHeaderBytes + tocBytes;
    for (const auto* elementData : data) fileBytes += kElementHeaderBytes + elementData->size();
    if (fileBytes > std::numeric_limits<std::uint32_t>::max()) return {};

    std::vector<std::uint8_t> file(static_cast<std::size_t>(fileBytes));
    std::uint8_t* out = file.data();
    const auto putHeader = [&out](const char* type, std::uint64_t bytes) {
        std::memcpy(out, type, 4);
        PutBE32(out + 4, std::uint32_t(bytes));
        out += kElementHeaderBytes;
    };
    putHeader("icns", fileBytes);
    putHeader("TOC ", tocBytes);
    for (std::size_t e = 0; e < std::size(kElementTypes); ++e) putHeader(kElementTypes[e].Type, kElementHeaderBytes + data[e]->size());
    for (std::size_t e = 0; e < std::size(kElementTypes); ++e) {
        putHeader(kElementTypes[e].Type, kElementHeaderBytes + data[e]->size());
        out = std::copy(data[e]->begin(), data[e]->end(), out);
    }
    return file;
}

std::int32_t WriteIcnsFile(const std::string& fileName, std::span<const TRgbaImage> pictures) {
    const std::vector<std::uint8_t> file = EncodeIcnsFile(pictures);
    if (file.empty() || file.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) return icoMissingData;
    const std::span<const std::uint8_t> blocks[] = {file};
    return IconResultOfWrite(WriteFileReplacing(fileName, blocks));
}

}  // namespace pictavo
