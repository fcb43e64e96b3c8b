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

// Code width the decoder reads at once it has defined lastEntry (early change: it widens
// one code before the width strictly requires it).
inline unsigned DecoderCodeLength(unsigned lastEntry) {
    if (lastEntry < 510) return 9;
    if (lastEntry < 1022) return 10;
    if (lastEntry < 2046) return 11;
    return kMaxCodeLength;
}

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

// MSB-first code reader over a bounded buffer. Never reads at or past `end`.
class CodeReader {
public:
    CodeReader(const std::uint8_t* begin, std::size_t length) : p_(begin), end_(begin + length) {}

    // Reads one code of `width` bits; false when the input holds fewer bits than that.
    bool Read(unsigned width, unsigned& code) {
        if (count_ < width) {
            Refill();
            if (count_ < width) return false;
        }
        code = static_cast<unsigned>(bits_ >> (64 - width));
        bits_ <<= width;
        count_ -= width;
        return true;
    }

private:
    void Refill() {
        if (end_ - p_ >= 8) {
            // Loads whole bytes only; the bits below count_ are the same bits as in memory,
            // so OR-ing them in again on the next refill changes nothing.
            bits_ |= LoadBigEndian64(p_) >> count_;
            p_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56 && p_ < end_) {
            bits_ |= static_cast<std::uint64_t>(*p_++) << (56 - count_);
            count_ += 8;
        }
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;  // unread bits, left-aligned
    unsigned count_ = 0;      // number of valid bits in bits_
};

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
    // Decoder: each defined code's string stands in the output already; it is kept as the
    // position and length of one occurrence there and copied from it.
    std::size_t stringStart[kTableSize];
    std::uint16_t stringLength[kTableSize];

    // Encoder: child[prefix * 256 + byte] is the code of that string, 0 when undefined.
    // Allocated on first use; all zero between operations.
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

std::size_t TLZW::DecodeLZW(const std::uint8_t* Sourse, std::size_t sourceLength, std::uint8_t* Dest,
                            std::size_t destLimit) {
    State& s = *state_;
    CodeReader reader(Sourse, sourceLength);
    std::uint8_t* const out = Dest;
    std::size_t pos = 0;

    unsigned lastEntry = EndOfInformation;
    unsigned width = kMinCodeLength;
    // No previous code: at the start and after Clear. A stream need not open with Clear.
    bool havePrevious = false;
    std::size_t previousStart = 0;
    std::size_t previousLength = 0;

    while (pos < destLimit) {
        unsigned code;
        if (!reader.Read(width, code)) break;  // input ended without EndOfInformation
        if (code == EndOfInformation) break;
        if (code == ClearCode) {
            lastEntry = EndOfInformation;
            width = kMinCodeLength;
            havePrevious = false;
            continue;
        }
        const std::size_t start = pos;
        std::size_t length;
        if (code < 256) {
            out[pos++] = static_cast<std::uint8_t>(code);
            length = 1;
        } else if (!havePrevious) {
            break;  // only a literal can follow Clear: corrupt stream
        } else if (code <= lastEntry) {
            length = s.stringLength[code];
            const std::size_t room = destLimit - pos;
            const std::uint8_t* from = out + s.stringStart[code];
            std::uint8_t* to = out + pos;
            if (length <= room) {
                // The string stands wholly before `pos`, so the ranges do not overlap.
                std::memcpy(to, from, length);
                pos += length;
            } else {
                std::memcpy(to, from, room);
                return destLimit;
            }
        } else if (code == lastEntry + 1) {
            // The code being defined right now: the previous string plus its own first byte.
            length = previousLength + 1;
            const std::size_t room = destLimit - pos;
            const std::uint8_t* from = out + previousStart;
            std::uint8_t* to = out + pos;
            const std::size_t n = length <= room ? length : room;
            if (previousLength >= n) {
                std::memcpy(to, from, n);
            } else {
                std::memcpy(to, from, previousLength);
                to[previousLength] = from[0];
            }
            if (n < length) return destLimit;
            pos += length;
        } else {
            break;  // a code the encoder cannot have defined yet
        }
        if (havePrevious && lastEntry < kTableSize - 1) {
            // The previous string followed by this string's first byte stands in the
            // output right where the previous string was written.
            ++lastEntry;
            s.stringStart[lastEntry] = previousStart;
            s.stringLength[lastEntry] = static_cast<std::uint16_t>(previousLength + 1);
            width = DecoderCodeLength(lastEntry);
        }
        havePrevious = true;
        previousStart = start;
        previousLength = length;
    }
    return pos;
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
        const std::uint32_t slot = (current << 8) | byte;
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
