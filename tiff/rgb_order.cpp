#include "tiff/rgb_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <bit>
#include <cstring>

namespace pictavo {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Five (four) pixels per 16-byte shuffle. The loads and stores stay inside the rows: the
// bytes a store writes beyond its pixels are written again by the next step or the tail,
// so the loop stops while a whole pixel is left after the step. With 3-byte pixels the
// 16th byte is stored as it was loaded, so the exchange also works in place.
__attribute__((target("ssse3"))) std::size_t CopySwappingSsse3(const std::uint8_t* in,
                                                                std::uint8_t* out,
                                                                std::size_t pixels, bool four) {
    auto load = [](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto store = [](std::uint8_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    };
    std::size_t x = 0;
    if (four) {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
        for (; x + 6 <= pixels; x += 4) store(out + 3 * x, _mm_shuffle_epi8(load(in + 4 * x), order));
    } else {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        for (; x + 6 <= pixels; x += 5) store(out + 3 * x, _mm_shuffle_epi8(load(in + 3 * x), order));
    }
    return x;
}

// Five pixels a step: the running sums of the bytes at stride 3 (shifted adds of 3, 6 and
// 12 bytes) plus the last pixel of the step before, then red and blue exchanged. The 16th
// byte is stored as it was loaded, so the steps also work in place; it is written again by
// the next step or the tail. The loop stops while a whole pixel is left, so no load or
// store leaves the row. Returns the pixels done, with the sums of the last one in r, g, b.
__attribute__((target("ssse3"))) std::size_t UndoPredictorSwappingSsse3(const std::uint8_t* in, std::uint8_t* out,
                                                                         std::size_t pixels, std::uint8_t& r,
                                                                         std::uint8_t& g, std::uint8_t& b) {
    const __m128i spread = _mm_setr_epi8(12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
    const __m128i lastByte = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    __m128i sums = _mm_setzero_si128();  // the last pixel's sums in bytes 12 to 14
    std::size_t x = 0;
    for (; x + 6 <= pixels; x += 5) {
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        __m128i v = _mm_add_epi8(loaded, _mm_slli_si128(loaded, 3));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
        sums = _mm_add_epi8(v, _mm_shuffle_epi8(sums, spread));
        const __m128i swapped = _mm_or_si128(_mm_shuffle_epi8(sums, order), _mm_and_si128(loaded, lastByte));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), swapped);
    }
    alignas(16) std::uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), sums);
    r = last[12];
    g = last[13];
    b = last[14];
    return x;
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

void CopySwappingRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels,
                         bool fourBytesIn) {
    std::size_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HaveSsse3()) x = CopySwappingSsse3(in, out, pixels, fourBytesIn);
#endif
    const std::size_t step = fourBytesIn ? 4 : 3;
    in += step * x;
    out += 3 * x;
    if constexpr (std::endian::native == std::endian::little) {
        // Without SSSE3: four 3-byte pixels at a time through three 32-bit words.
        for (; !fourBytesIn && x + 4 <= pixels; x += 4, in += 12, out += 12) {
            const std::uint32_t w0 = Load32(in), w1 = Load32(in + 4), w2 = Load32(in + 8);
            Store32(out, ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) |
                             ((w1 & 0xFF00) << 16));
            Store32(out + 4, (w1 & 0xFF) | ((w0 >> 24) << 8) | ((w2 & 0xFF) << 16) |
                                 (w1 & 0xFF000000));
            Store32(out + 8, ((w1 >> 16) & 0xFF) | ((w2 >> 24) << 8) | (w2 & 0xFF0000) |
                                 ((w2 & 0xFF00) << 16));
        }
    }
    // Each pixel read whole before it is written, so that in may be out.
    for (; x < pixels; ++x, in += step, out += 3) {
        const std::uint8_t red = in[0], green = in[1], blue = in[2];
        out[0] = blue;
        out[1] = green;
        out[2] = red;
    }
}

void UndoPredictorSwappingRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    std::uint8_t r = 0, g = 0, b = 0;
    std::size_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HaveSsse3()) x = UndoPredictorSwappingSsse3(in, out, pixels, r, g, b);
#endif
    for (in += 3 * x, out += 3 * x; x < pixels; ++x, in += 3, out += 3) {
        r = std::uint8_t(r + in[0]);
        g = std::uint8_t(g + in[1]);
        b = std::uint8_t(b + in[2]);
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

}  // namespace pictavo
