/*
 * Decides from a file's first bytes, and where needed its first directory, which loader takes it.
 * The eight-byte header settles byte order and version; only a little-endian classic file goes on
 * to have its directory parsed and tested. Whatever cannot be opened, read or parsed counts as not
 * foreign, so that a caller such as OpenTiffRows goes on to the own loader, which raises the
 * error.
 */
#include "tiff/tiff_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

#include "platform/file_descriptor.h"
#include "tiff/tiff_directory.h"

namespace pictavo {

namespace {

constexpr std::uint16_t kClassicVersion = 42;
constexpr std::uint16_t kBigTiffVersion = 43;

bool OwnSampleLayout(const TIFD& ifd) {
    switch (ifd.SamplesPerPixel) {
        case 1: return ifd.BitsPerSample == 1 || ifd.BitsPerSample == 4 || ifd.BitsPerSample == 8;
        case 3:
        case 4: return ifd.BitsPerSample == 8;
        default: return false;
    }
}

bool ForeignDirectory(const TIFD& ifd) {
    if (ifd.Tiled) return true;
    // The own codec drops a fourth sample; libtiff keeps it when it is alpha.
    if (ifd.SamplesPerPixel == 4 &&
        (ifd.ExtraSamples == esAssociatedAlpha || ifd.ExtraSamples == esUnassociatedAlpha))
        return true;
    if (ifd.Compression != 1 && ifd.Compression != 5) return true;
    if (ifd.BitsPerSample > 8 || !OwnSampleLayout(ifd)) return true;
    if (ifd.PhotometricInterpretation > 3) return true;
    // Separate planes differ from interleaved samples only when a pixel has more than one sample,
    // so a one-sample picture with configuration 2 stays with the own codec.
    return ifd.PlanarConfiguration == 2 && ifd.SamplesPerPixel > 1;
}

}  // namespace

bool IsForeignTiffKind(const std::string& fileName) {
    // Non-blocking, so that a FIFO of that name cannot hold the caller up.
    const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.Valid()) return false;
    std::uint8_t header[8];
    if (::pread(file.Get(), header, sizeof header, 0) != ssize_t(sizeof header)) return false;
    const bool little = header[0] == 'I' && header[1] == 'I';
    const bool big = header[0] == 'M' && header[1] == 'M';
    // Bytes 2A 00 after II and 00 2A after MM both give 42. Without either mark the value means
    // nothing, and the next test returns before it is used.
    const std::uint16_t version = little ? std::uint16_t(header[2] | header[3] << 8)
                                         : std::uint16_t(header[2] << 8 | header[3]);
    if (!little && !big) return false;
    if (version == kBigTiffVersion) return true;
    if (version != kClassicVersion) return false;
    if (big) return true;
    try {
        return ForeignDirectory(TIFD::CreateFromFile(file.Get()));
    } catch (const std::exception&) {
        return false;  // a damaged directory: the own loader's error says so
    }
}

}  // namespace pictavo
