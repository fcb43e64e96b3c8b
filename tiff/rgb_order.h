#pragma once
// Pixels between the file's red-green-blue order and the bitmap's blue-green-red one, for
// the loader and the writer alike (the exchange is the same both ways). Internal to the
// codec.

#include <cstddef>
#include <cstdint>

namespace pictavo {

// Writes `pixels` 3-byte pixels at out with the first and third byte of each exchanged,
// from 3-byte pixels at in, or (fourBytesIn) from 4-byte ones whose fourth byte is dropped.
// in and out do not overlap, or for 3-byte pixels are the same (the exchange in place).
void CopySwappingRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels,
                         bool fourBytesIn);

// Writes `pixels` 3-byte pixels at out from those at in with horizontal differencing
// undone (each sample plus the one a pixel to the left, modulo 256), then the first and
// third byte exchanged. in and out do not overlap, or are the same.
void UndoPredictorSwappingRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

}  // namespace pictavo
