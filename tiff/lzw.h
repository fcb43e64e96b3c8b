#pragma once
// The TIFF LZW codec (compression 5): codes of 9 to 12 bits, most significant bit first,
// Clear 256 and EndOfInformation 257, early change of the code width.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pictavo {

using TSmoothRange = int;  // 0 to 4: low-order bits of each input byte taken as 0

class TLZW {
public:
    static constexpr std::uint16_t ClearCode = 256;
    static constexpr std::uint16_t EndOfInformation = 257;

    TLZW();
    ~TLZW();
    TLZW(const TLZW&) = delete;
    TLZW& operator=(const TLZW&) = delete;

    // Decodes one strip's code stream. Reads at most sourceLength bytes of Sourse and
    // writes at most destLimit bytes at Dest; returns the number of bytes written. It stops
    // at EndOfInformation, at a code the stream cannot have defined, when the input ends
    // and once destLimit bytes are written, so a result below the strip's expected size
    // means a short or corrupt strip. Past the result, at most the next 16 bytes are written
    // (set to 0), so a zero-filled block stays zero after a short strip.
    std::size_t DecodeLZW(const std::uint8_t* Sourse, std::size_t sourceLength,
                          std::uint8_t* Dest, std::size_t destLimit);

    // ByteCounts: on entry the number of input bytes, on return the code-stream bytes
    // written at Dest. Dest must hold MaxEncodedSize(input) zero-filled bytes. An empty
    // input gives an empty strip: Clear and EndOfInformation, 3 bytes. SmoothRange outside
    // 0 to 4 throws std::invalid_argument; a stream longer than 2^32 - 1 bytes throws
    // std::length_error.
    void EncodeLZW(const std::uint8_t* Sourse, std::uint8_t* Dest, std::uint32_t& ByteCounts);
    void SmoothEncodeLZW(const std::uint8_t* Sourse, std::uint8_t* Dest, TSmoothRange SmoothRange,
                         std::uint32_t& ByteCounts);

    // The largest code stream the encoders can produce for inputLength bytes.
    static std::size_t MaxEncodedSize(std::size_t inputLength);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pictavo
