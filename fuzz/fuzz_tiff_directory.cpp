// TIFD parsing from a memory image of a file, and the same bytes through a stream: both
// must agree, and every failure must be the codec's own error.

#include <QBuffer>
#include <QByteArray>

#include "fuzz/fuzz_support.h"
#include "tiff/tiff_directory.h"
#include "tiff/tiff_error.h"

using namespace pictavo;

// The memory parser runs first and leaves its outcome in memoryParsed and fromMemory; the stream
// parser then runs on the same bytes and is held to that outcome, whether it accepts or refuses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    std::uint32_t shift = 0;
    // The directory offset is bytes 4 to 7, low byte first: 08 00 00 00 gives 8. Shorter data
    // keeps offset 0. The top byte is widened before its shift, since 24 places could reach the
    // sign bit of an int.
    if (size >= 8) shift = data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t(data[7]) << 24);

    bool memoryParsed = false;
    TIFD fromMemory;
    try {
        fromMemory = TIFD::ReadCreate(file, shift);
        memoryParsed = true;
        // Colour-map look-ups read inside the file whatever the index.
        if (fromMemory.HasColorMap()) {
            for (std::uint16_t index : {0, 1, 255, 256, 65535})
                for (std::uint8_t channel = 0; channel < 3; ++channel)
                    (void)fromMemory.GetColor(index, channel);
        }
    } catch (const ETiffError&) {
    }

    // fromRawData does not copy, so data must outlive buffer, which is only read.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        TIFD fromStream = TIFD::CreateFromStream(buffer);
        // This goes before the field comparison, because fromMemory holds a parsed directory only
        // when memoryParsed is set.
        fuzz::Check(memoryParsed, "the stream parser took a directory the memory parser refused");
        fuzz::Check(fromStream.Width == fromMemory.Width && fromStream.Lenght == fromMemory.Lenght &&
                        fromStream.OffSets == fromMemory.OffSets &&
                        fromStream.ByteCounts == fromMemory.ByteCounts &&
                        fromStream.ColorMapValues() == fromMemory.ColorMapValues(),
                    "the stream and memory parsers disagree");
        if (fromStream.HasColorMap()) {
            for (std::uint16_t index : {0, 1, 255, 256, 65535})
                for (std::uint8_t channel = 0; channel < 3; ++channel)
                    fuzz::Check(fromStream.GetColor(index, channel) == fromMemory.GetColor(index, channel),
                                "the colour maps of the two parsers disagree");
        }
    } catch (const ETiffError&) {
        // The reverse case: when the stream parser refuses, the memory parser must have refused
        // too.
        fuzz::Check(!memoryParsed, "the memory parser took a directory the stream parser refused");
    }
    return 0;
}
