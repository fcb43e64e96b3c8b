#include "tiff/lzw.h"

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

}  // namespace

struct TLZW::State {
    // Decoder: for each defined code above EndOfInformation, where one occurrence of its
    // string stands in the output and how long it is: (offset << 16) | length. Entries
    // above the last defined code are stale and never read.
    std::uint64_t strings[kTableSize];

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

namespace {

// No string is longer than this (each defined code adds one byte to an older string).
constexpr std::size_t kMaxStringLength = kTableSize;

// Copies `length` bytes from `from` to `to`, eight at a time, writing up to 7 bytes past
// the end and reading up to 7 bytes past `from + length`. Safe when `to` lies at least
// `length` bytes behind `from`, or at least 8 bytes behind it for a string copied onto its
// own end: every chunk is loaded before it is stored.
inline void CopyWithSlack(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    std::size_t i = 0;
    do {
        std::uint64_t chunk;
        std::memcpy(&chunk, from + i, 8);
        std::memcpy(to + i, &chunk, 8);
        i += 8;
    } while (i < length);
}

}  // namespace

// Stops: EndOfInformation, Clear followed by EndOfInformation, a code above the next free
// one (or anything but a literal right after Clear), the end of the input (a partial code
// is ignored) and the output limit (the last string is cut there). A stream need not open
// with Clear. When a writer defines codes past 4093 the decoder stays at 12 bits and fills
// the table up to 4095; after that it keeps decoding without defining new codes.
std::size_t TLZW::DecodeLZW(const std::uint8_t* Sourse, std::size_t sourceLength, std::uint8_t* Dest,
                            std::size_t destLimit) {
    std::uint64_t* const strings = state_->strings;
    std::uint8_t* const out = Dest;
    std::uint8_t* const outEnd = Dest + destLimit;
    std::uint8_t* o = Dest;
    const std::uint8_t* in = Sourse;
    const std::uint8_t* const inEnd = Sourse + sourceLength;

    // Unread bits, left-aligned; below the `count` valid ones may stand the following bits
    // of the input, which a refill ORs in again unchanged.
    std::uint64_t bits = 0;
    unsigned count = 0;

    unsigned lastEntry = EndOfInformation;
    unsigned width = kMinCodeLength;
    unsigned nextWidthChange = 510;  // after defining 510, 1022, 2046: one bit wider
    bool havePrevious = false;       // false at the start and after Clear
    std::uint8_t* previous = Dest;   // where the previous code's string was written
    std::size_t previousLength = 0;

    const auto clear = [&] {
        lastEntry = EndOfInformation;
        width = kMinCodeLength;
        nextWidthChange = 510;
        havePrevious = false;
    };
    // The previous string followed by the first byte of the one just written stands in
    // the output right where the previous string was written.
    const auto define = [&] {
        if (lastEntry == kTableSize - 1) return;
        ++lastEntry;
        strings[lastEntry] = (static_cast<std::uint64_t>(previous - out) << 16) | (previousLength + 1);
        if (lastEntry == nextWidthChange) {
            ++width;
            nextWidthChange = width == kMaxCodeLength ? kTableSize : nextWidthChange * 2 + 2;
        }
    };

    // The fast loop runs while a whole 8-byte load of input and the longest string (with
    // the copy's slack) fit; the careful steps below it check every bound.
    constexpr std::size_t kOutputSlack = kMaxStringLength + 16;
    const std::uint8_t* const inFastEnd = sourceLength >= 8 ? inEnd - 8 : Sourse;
    std::uint8_t* const outFastEnd = destLimit > kOutputSlack ? outEnd - kOutputSlack : Dest;

    for (;;) {
        if (havePrevious && sourceLength >= 8) {
            while (o < outFastEnd && in <= inFastEnd) {
                bits |= LoadBigEndian64(in) >> count;
                in += (63 - count) >> 3;
                count |= 56;
                const unsigned code = static_cast<unsigned>(bits >> (64 - width));
                bits <<= width;
                count -= width;
                std::size_t length;
                if (code < 256) {
                    *o = static_cast<std::uint8_t>(code);
                    length = 1;
                } else if (code > EndOfInformation && code <= lastEntry) {
                    const std::uint64_t entry = strings[code];
                    length = entry & 0xFFFF;
                    CopyWithSlack(o, out + (entry >> 16), length);
                } else if (code == lastEntry + 1) {
                    // The code being defined right now: the previous string plus its own
                    // first byte.
                    length = previousLength + 1;
                    CopyWithSlack(o, previous, previousLength);
                    o[previousLength] = previous[0];
                } else if (code == ClearCode) {
                    clear();
                    break;
                } else {
                    return static_cast<std::size_t>(o - out);  // EndOfInformation, or a code not defined yet
                }
                define();
                previous = o;
                previousLength = length;
                o += length;
            }
        }

        // One code with every bound checked.
        if (o >= outEnd) break;
        if (count < width) {
            while (count <= 56 && in < inEnd) {
                bits |= static_cast<std::uint64_t>(*in++) << (56 - count);
                count += 8;
            }
            if (count < width) break;  // the input ends without EndOfInformation
        }
        const unsigned code = static_cast<unsigned>(bits >> (64 - width));
        bits <<= width;
        count -= width;
        if (code == EndOfInformation) break;
        if (code == ClearCode) {
            clear();
            continue;
        }
        const std::size_t room = static_cast<std::size_t>(outEnd - o);
        std::size_t length;
        if (code < 256) {
            *o = static_cast<std::uint8_t>(code);
            length = 1;
        } else if (!havePrevious) {
            break;  // only a literal can follow Clear
        } else if (code <= lastEntry) {
            const std::uint64_t entry = strings[code];
            length = entry & 0xFFFF;
            // The string stands wholly before o, so the ranges do not overlap.
            std::memcpy(o, out + (entry >> 16), length <= room ? length : room);
            if (length > room) return destLimit;
        } else if (code == lastEntry + 1) {
            length = previousLength + 1;
            const std::size_t n = length <= room ? length : room;
            for (std::size_t i = 0; i < n; ++i) o[i] = previous[i];  // byte by byte: the ranges touch
            if (n < length) return destLimit;
        } else {
            break;  // a code the writer cannot have defined yet
        }
        if (havePrevious) define();
        havePrevious = true;
        previous = o;
        previousLength = length;
        o += length;
    }
    return static_cast<std::size_t>(o - out);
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
