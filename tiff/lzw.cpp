#include "tiff/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace pictavo {

namespace {

constexpr unsigned kTableSize = 4096;
constexpr std::uint16_t kFirstFreeCode = 258;
// The encoder sends Clear as soon as it has defined this code, so a decoder that follows
// it never needs more than 4092 entries of its own.
constexpr std::uint16_t kLastEncoderCode = 4093;
constexpr unsigned kMinCodeLength = 9;
constexpr unsigned kMaxCodeLength = 12;

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// MSB-first code writer. The caller guarantees room (MaxEncodedSize).
class CodeWriter {
public:
    explicit CodeWriter(std::uint8_t* dest) : begin_(dest), p_(dest) {}

    void Put(unsigned code, unsigned width) {
        bits_ = (bits_ << width) | code;
        count_ += width;
        if (count_ >= 32) {
            count_ -= 32;
            StoreBigEndian32(p_, static_cast<std::uint32_t>(bits_ >> count_));
            p_ += 4;
        }
    }

    // Writes the pending bits and returns the stream length: every byte up to and
    // including the one at the write position, so a stream that ends on a byte boundary
    // is followed by one zero byte.
    std::size_t Finish() {
        std::uint64_t rest = count_ == 0 ? 0 : bits_ << (64 - count_);
        const unsigned bytes = count_ / 8 + 1;
        for (unsigned i = 0; i < bytes; ++i) {
            *p_++ = static_cast<std::uint8_t>(rest >> 56);
            rest <<= 8;
        }
        return static_cast<std::size_t>(p_ - begin_);
    }

private:
    std::uint8_t* begin_;
    std::uint8_t* p_;
    std::uint64_t bits_ = 0;  // pending bits in the low count_ bits
    unsigned count_ = 0;
};

// Copies `length` bytes from `from` to `to` in chunks of Chunk bytes, writing up to
// Chunk - 1 bytes past the end and reading up to Chunk - 1 bytes past `from + length`.
// `to` must lie at least Chunk bytes past `from`; the ranges may overlap (a string copied
// onto its own end), since each chunk is loaded before it is stored and only reads bytes
// that are already final.
template <std::size_t Chunk>
inline void CopyWithSlack(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    std::size_t i = 0;
    do {
        std::uint8_t chunk[Chunk];
        std::memcpy(chunk, from + i, Chunk);
        std::memcpy(to + i, chunk, Chunk);
        i += Chunk;
    } while (i < length);
}

// The code after whose definition the decoder reads one bit wider (4094 at 12 bits: the
// last but one entry, which the careful steps take over from).
template <unsigned Width>
constexpr unsigned kDecoderEvent = (1u << Width) - 2;

// The decoder's state between its fast loop and its careful steps.
//
// Strings: the string of code k (258 and up) stands in the output at starts[k] and is
// starts[k + 1] - starts[k] + 1 bytes long: it is the string written at starts[k] followed
// by the first byte of the next string, which was written right after it. So defining a
// code takes one store: the start of the string just written, as the start of the code
// defined next.
struct Decoding {
    std::size_t* starts;     // kTableSize + 1 entries
    std::uint8_t* out;
    std::size_t pos;         // bytes written
    const std::uint8_t* in;  // next input byte not yet in `bits`
    // Unread bits, left-aligned; below the `count` valid ones may stand the following bits
    // of the input, which a refill ORs in again unchanged.
    std::uint64_t bits;
    unsigned count;
    unsigned lastEntry;
};

enum class FastExit { Bounds, Event, Clear, Stop };

// Codes taken from one 8-byte load: after a refill at least 56 bits are there, four 12-bit codes.
constexpr unsigned kCodesPerLoad = 4;
// Bytes past a string that its copy may write.
constexpr std::size_t kCopySlack = 16;

// Decodes codes of one width while a whole 8-byte load of input lies before inFastEnd + 8.
// Each string is bounded by its own length: it must end, with room for the literals that
// may follow it from the same load, at or before outFastEnd, which lies kCopySlack bytes
// and those literals before the output's end. A code that does not fit is left unread for
// the careful steps. There must be a previous code, and room in the table up to the
// width's event.
template <unsigned Width>
__attribute__((noinline)) FastExit DecodeFast(Decoding& d, const std::uint8_t* inFastEnd, std::size_t outFastEnd) {
    std::size_t* const starts = d.starts;
    std::uint8_t* const out = d.out;
    std::size_t pos = d.pos;
    const std::uint8_t* in = d.in;
    std::uint64_t bits = d.bits;
    unsigned count = d.count;
    unsigned lastEntry = d.lastEntry;
    FastExit exit = FastExit::Bounds;

    // Literals are written without a check of their own: a load is entered only below
    // outFastEnd, which leaves room for kCodesPerLoad of them, and every string leaves
    // room for the rest.
    const auto step = [&]() __attribute__((always_inline)) -> bool {
        const unsigned code = static_cast<unsigned>(bits >> (64 - Width));
        std::size_t length;
        if (code < 256) {
            out[pos] = static_cast<std::uint8_t>(code);
            length = 1;
        } else if (code > TLZW::EndOfInformation && code <= lastEntry + 1) {
            // For lastEntry + 1, the code being defined right now, this is the previous
            // string plus its own first byte: copied onto its own end, 16 or 8 bytes at a
            // time when it is at least that long, so every chunk is loaded before it is
            // stored.
            const std::size_t from = starts[code];
            length = (code <= lastEntry ? starts[code + 1] : pos) - from + 1;
            if (pos + length > outFastEnd) return false;  // too long for the fast steps
            if (pos - from >= 16) {
                CopyWithSlack<16>(out + pos, out + from, length);
            } else if (pos - from >= 8) {
                CopyWithSlack<8>(out + pos, out + from, length);
            } else {
                for (std::size_t i = 0; i < length; ++i) out[pos + i] = out[from + i];
            }
        } else {
            bits <<= Width;
            count -= Width;
            exit = code == TLZW::ClearCode ? FastExit::Clear : FastExit::Stop;
            return false;
        }
        bits <<= Width;
        count -= Width;
        starts[++lastEntry + 1] = pos;
        pos += length;
        if (lastEntry == kDecoderEvent<Width>) {
            exit = FastExit::Event;
            return false;
        }
        return true;
    };

    while (pos < outFastEnd && in <= inFastEnd) {
        bits |= LoadBigEndian64(in) >> count;
        in += (63 - count) >> 3;
        count |= 56;
        if (!step() || !step() || !step() || !step()) break;
    }
    d.pos = pos;
    d.in = in;
    d.bits = bits;
    d.count = count;
    d.lastEntry = lastEntry;
    return exit;
}

}  // namespace

struct TLZW::State {
    // Decoder: where the string of each code stands in the output (see Decoding).
    std::size_t starts[kTableSize + 1];

    // Encoder: child[byte * 4096 + prefix] is the code of that string, 0 when undefined
    // (byte-major, so the codes of a run of one byte value, defined one after another,
    // share cache lines). Allocated on first use; all zero between operations.
    std::unique_ptr<std::uint16_t[]> child;
    // The child slot each defined code occupies, so that a table reset clears only those.
    std::uint32_t slotOfCode[kTableSize];
};

TLZW::TLZW() : state_(std::make_unique<State>()) {}
TLZW::~TLZW() = default;

std::size_t TLZW::MaxEncodedSize(std::size_t inputLength) {
    // Every input byte a data code, plus the opening Clear, one Clear per 3836 data codes
    // and EndOfInformation, all at most 12 bits; then the byte the count adds.
    const std::size_t codes = inputLength + 2 + inputLength / (kLastEncoderCode - kFirstFreeCode + 1);
    return (codes * kMaxCodeLength + 7) / 8 + 1;
}

// Stops: EndOfInformation, Clear followed by EndOfInformation, a code above the next free
// one (or anything but a literal right after Clear), the end of the input (a partial code
// is ignored) and the output limit (the last string is cut there). A stream need not open
// with Clear. When a writer defines codes past 4093 the decoder stays at 12 bits and fills
// the table up to 4095; after that it keeps decoding without defining new codes.
std::size_t TLZW::DecodeLZW(const std::uint8_t* Sourse, std::size_t sourceLength, std::uint8_t* Dest,
                            std::size_t destLimit) {
    Decoding d{state_->starts, Dest, 0, Sourse, 0, 0, EndOfInformation};
    std::size_t* const starts = d.starts;
    const std::uint8_t* const inEnd = Sourse + sourceLength;
    unsigned width = kMinCodeLength;
    bool havePrevious = false;  // false at the start and after Clear

    const auto clear = [&] {
        d.lastEntry = EndOfInformation;
        width = kMinCodeLength;
        havePrevious = false;
    };

    // The fast loop runs while a whole 8-byte load of input fits and bounds each string by
    // its own length; the careful steps below it check every bound.
    constexpr std::size_t kOutputSlack = kCopySlack + (kCodesPerLoad - 1);
    const std::uint8_t* const inFastEnd = sourceLength >= 8 ? inEnd - 8 : Sourse;
    const std::size_t outFastEnd = destLimit > kOutputSlack ? destLimit - kOutputSlack : 0;

    bool copiedWithSlack = false;
    for (;;) {
        if (havePrevious && d.lastEntry < kDecoderEvent<kMaxCodeLength> && sourceLength >= 8 && d.pos < outFastEnd) {
            copiedWithSlack = true;
            FastExit exit = FastExit::Bounds;
            switch (width) {
            case 9: exit = DecodeFast<9>(d, inFastEnd, outFastEnd); break;
            case 10: exit = DecodeFast<10>(d, inFastEnd, outFastEnd); break;
            case 11: exit = DecodeFast<11>(d, inFastEnd, outFastEnd); break;
            default: exit = DecodeFast<12>(d, inFastEnd, outFastEnd); break;
            }
            if (exit == FastExit::Stop) break;
            if (exit == FastExit::Clear) {
                clear();
                continue;
            }
            if (exit == FastExit::Event) {
                if (width < kMaxCodeLength) ++width;
                continue;
            }
        }

        // One code with every bound checked.
        if (d.pos >= destLimit) break;
        if (d.count < width) {
            while (d.count <= 56 && d.in < inEnd) {
                d.bits |= static_cast<std::uint64_t>(*d.in++) << (56 - d.count);
                d.count += 8;
            }
            if (d.count < width) break;  // the input ends without EndOfInformation
        }
        const unsigned code = static_cast<unsigned>(d.bits >> (64 - width));
        d.bits <<= width;
        d.count -= width;
        if (code == EndOfInformation) break;
        if (code == ClearCode) {
            clear();
            continue;
        }
        const bool tableFull = d.lastEntry == kTableSize - 1;
        std::uint8_t* const to = Dest + d.pos;
        const std::size_t room = destLimit - d.pos;
        std::size_t length;
        if (code < 256) {
            *to = static_cast<std::uint8_t>(code);
            length = 1;
        } else if (!havePrevious) {
            break;  // only a literal can follow Clear
        } else if (code <= d.lastEntry || (code == d.lastEntry + 1 && !tableFull)) {
            const std::size_t from = starts[code];
            length = (code <= d.lastEntry ? starts[code + 1] : d.pos) - from + 1;
            const std::size_t n = length <= room ? length : room;
            for (std::size_t i = 0; i < n; ++i) to[i] = Dest[from + i];  // byte by byte: the ranges may touch
            if (n < length) return destLimit;
        } else {
            break;  // a code the writer cannot have defined yet
        }
        if (!havePrevious) {
            starts[d.lastEntry + 1] = d.pos;  // the first string after Clear: nothing to define yet
        } else if (!tableFull) {
            starts[++d.lastEntry + 1] = d.pos;
            if ((d.lastEntry & (d.lastEntry + 2)) == 0 && width < kMaxCodeLength) ++width;  // 510, 1022, 2046
        }
        havePrevious = true;
        d.pos += length;
    }
    // The fast loop's copies may have written up to 15 bytes past the last string; they are
    // set to zero, so that a caller's zero-filled block stays zero past a short strip.
    if (copiedWithSlack) std::memset(Dest + d.pos, 0, std::min<std::size_t>(kCopySlack, destLimit - d.pos));
    return d.pos;
}

void TLZW::EncodeLZW(const std::uint8_t* Sourse, std::uint8_t* Dest, std::uint32_t& ByteCounts) {
    SmoothEncodeLZW(Sourse, Dest, 0, ByteCounts);
}

void TLZW::SmoothEncodeLZW(const std::uint8_t* Sourse, std::uint8_t* Dest, TSmoothRange SmoothRange,
                           std::uint32_t& ByteCounts) {
    if (SmoothRange < 0 || SmoothRange > 4) throw std::invalid_argument("LZW smoothing range must be 0 to 4");
    const std::uint8_t mask = static_cast<std::uint8_t>((0xFFu >> SmoothRange) << SmoothRange);
    State& s = *state_;
    if (!s.child) s.child = std::make_unique<std::uint16_t[]>(std::size_t{kTableSize} * 256);
    std::uint16_t* const child = s.child.get();

    const std::size_t length = ByteCounts;
    CodeWriter writer(Dest);
    unsigned width = kMinCodeLength;
    writer.Put(ClearCode, width);

    // An empty input gives an empty strip: Clear followed by EndOfInformation, 3 bytes.
    if (length == 0) {
        writer.Put(EndOfInformation, width);
        ByteCounts = static_cast<std::uint32_t>(writer.Finish());
        return;
    }

    unsigned lastEntry = EndOfInformation;
    unsigned nextWidthChange = 511;  // after defining 511, 1023, 2047: one bit wider
    unsigned current = Sourse[0] & mask;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned byte = Sourse[i] & mask;
        const std::uint32_t slot = (byte << 12) | current;
        const unsigned found = child[slot];
        if (found != 0) {
            current = found;
            continue;
        }
        writer.Put(current, width);
        const unsigned code = ++lastEntry;
        child[slot] = static_cast<std::uint16_t>(code);
        s.slotOfCode[code] = slot;
        current = byte;
        if (code == nextWidthChange) {
            if (code == kLastEncoderCode) {
                // The table is full: Clear at 12 bits, then start again at 9.
                writer.Put(ClearCode, width);
                for (unsigned c = kFirstFreeCode; c <= lastEntry; ++c) child[s.slotOfCode[c]] = 0;
                lastEntry = EndOfInformation;
                width = kMinCodeLength;
                nextWidthChange = 511;
            } else {
                ++width;
                nextWidthChange = width == kMaxCodeLength ? kLastEncoderCode : nextWidthChange * 2 + 1;
            }
        }
    }
    // No entry follows the last code, so EndOfInformation goes out at the same width.
    writer.Put(current, width);
    writer.Put(EndOfInformation, width);
    for (unsigned c = kFirstFreeCode; c <= lastEntry; ++c) child[s.slotOfCode[c]] = 0;

    const std::size_t written = writer.Finish();
    if (written > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("LZW code stream does not fit a 32-bit byte count");
    ByteCounts = static_cast<std::uint32_t>(written);
}

}  // namespace pictavo
