// The bounded LZW decoder: input and output limits come from the fuzz data; both buffers
// are exactly as large as the limits, so a read or write beyond them is a sanitizer report.

#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tiff/lzw.h"

using namespace pictavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const std::size_t destLimit = in.InRange(0, 1 << 20);
    const std::size_t sourceLimit = in.InRange(0, 1 << 16);
    const std::span<const std::uint8_t> code = in.Take(sourceLimit);
    // Own copies, so that the sanitizer sees the exact ends.
    const std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[code.size()]);
    std::copy(code.begin(), code.end(), source.get());
    const std::unique_ptr<std::uint8_t[]> dest(new std::uint8_t[destLimit]);

    TLZW lzw;
    const std::size_t written = lzw.DecodeLZW(source.get(), code.size(), dest.get(), destLimit);
    fuzz::Check(written <= destLimit, "the decoder wrote more than its limit");

    // What was decoded encodes and decodes back to itself.
    if (written > 0 && written <= 1 << 16) {
        std::vector<std::uint8_t> encoded(TLZW::MaxEncodedSize(written), 0);
        std::uint32_t count = std::uint32_t(written);
        lzw.EncodeLZW(dest.get(), encoded.data(), count);
        fuzz::Check(count <= encoded.size(), "the encoder passed its own bound");
        std::vector<std::uint8_t> again(written);
        const std::size_t decoded = lzw.DecodeLZW(encoded.data(), count, again.data(), again.size());
        fuzz::Check(decoded == written && std::equal(again.begin(), again.end(), dest.get()),
                    "an encoded stream does not decode to its input");
    }
    return 0;
}
