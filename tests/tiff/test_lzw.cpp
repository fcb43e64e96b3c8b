/*
 * Checks the TIFF LZW codec against a second, deliberately simple encoder and against hand-built
 * code streams. Inputs come from seeded generators, so each run sees the same bytes; they pass
 * through Encode and Decode, which wrap the codec's raw pointers with size and guard checks, and
 * the result is compared with ReferenceEncode's stream or with the input. ReferenceEncode also
 * keeps its list of codes and widths, which PackCodes can turn back into a stream after a test has
 * altered it. Much of the effort goes to the points where the code width steps or the table is
 * reset, since encoder and decoder must change there in step. Tests that exchange strips with
 * libtiff are built only when PICTAVO_HAVE_LIBTIFF is defined.
 */
#include "tiff/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#ifdef PICTAVO_HAVE_LIBTIFF
#include "bench/tiff_lzw/libtiff_memory.h"
#endif

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A plain transcription of the TIFF LZW encoding: prefix/suffix table, per-prefix lists of
// child codes searched linearly, codes merged into the output bit by bit. Slow and obvious,
// it is what the codec's streams are compared against.
struct ReferenceEncoding {
    Bytes stream;                                 // ByteCounts bytes
    std::vector<std::pair<unsigned, unsigned>> codes;  // (code, width) in stream order
    unsigned lastDefined = 257;                   // highest code defined so far, over Clears
};

// How other TIFF writers may differ from ours while staying readable.
struct WriterStyle {
    unsigned clearAfter = 4093;   // the defined code after which the table is reset
    unsigned clearEvery = 0;      // also reset after this many data codes (0: never)
    bool widenLastCode = false;   // EndOfInformation at the width the decoder reads it at
};

// Extends the current string while the table knows it; at the first byte that does not fit, writes
// the string's code, defines string plus byte as the next entry and starts again from that byte.
// Three bytes 'a' give 256, 'a', 258, 257: the first 'a' is written when 258 is defined as "aa",
// and the other two then match 258.
ReferenceEncoding ReferenceEncode(const Bytes& input, int smoothRange = 0, WriterStyle style = {}) {
    // Shifting right and back clears the low smoothRange bits: a range of 4 gives 0xF0, a range of
    // 0 leaves 0xFF and so changes nothing.
    const std::uint8_t mask = static_cast<std::uint8_t>((0xFF >> smoothRange) << smoothRange);
    ReferenceEncoding result;
    // Sized for each 12-bit code, so style.clearAfter must not exceed 4095; a later reset would
    // index past these tables.
    std::vector<unsigned> prefix(4096, 256), suffix(4096, 0);
    std::vector<std::vector<unsigned>> children(4096);
    unsigned lastEntry = 257;
    unsigned width = 9;
    std::size_t bitPos = 0;
    Bytes& out = result.stream;
    // The worst case is a 9-bit Clear behind each 9-bit literal, 18 bits for an input byte against
    // the 24 reserved here. The lambda below writes without a bounds check, so this size has to
    // hold for each WriterStyle.
    out.assign(input.size() * 3 + 16, 0);  // room for a Clear after every code
    // Appends the code at the current width, highest bit first, and records the pair. The width is
    // read when the call is made, so a caller changes it before or after put depending on which
    // code should be the first at the new width.
    auto put = [&](unsigned code) {
        result.codes.emplace_back(code, width);
        for (int bit = static_cast<int>(width) - 1; bit >= 0; --bit, ++bitPos)
            if ((code >> bit) & 1) out[bitPos / 8] |= static_cast<std::uint8_t>(0x80 >> (bitPos % 8));
    };
    // Gives the code of string p followed by byte b, or 4095 when there is none. 256 stands for
    // the empty string, whose one-byte extensions are the literals themselves. 4095 can serve as
    // the "not found" mark because even a writer that defines it resets the table at once, before
    // it could be looked up.
    auto find = [&](unsigned p, unsigned b) -> unsigned {
        if (p == 256) return b;
        for (unsigned c : children[p])
            if (suffix[c] == b) return c;
        return 4095;
    };
    put(256);
    unsigned cur = 256;
    std::size_t dataCodes = 0;
    for (std::uint8_t raw : input) {
        const unsigned b = raw & mask;
        const unsigned f = find(cur, b);
        if (f != 4095) {
            cur = f;
            continue;
        }
        put(cur);
        // The entry is defined after its prefix was written, so a code can first appear in the
        // stream directly after the one that caused it. That is the case the decoder meets in long
        // runs.
        const unsigned code = ++lastEntry;
        prefix[code] = cur;
        suffix[code] = b;
        children[cur].push_back(code);
        // Kept as a maximum because lastEntry falls back to 257 at each Clear. It therefore never
        // drops as the input grows, which the bisection in PrefixEndingAtCode depends on.
        result.lastDefined = std::max(result.lastDefined, code);
        cur = b;
        // The step comes one code early: once 511 is defined the next code takes 10 bits, although
        // 511 itself would still fit in 9. Nothing steps at 4095, so 12 bits is the widest.
        if (code == 511 || code == 1023 || code == 2047) ++width;
        // Counts over the whole stream and is not reset by a Clear, so clearEvery = 1000 resets
        // after data codes 1000, 2000 and so on, besides the resets that clearAfter causes.
        ++dataCodes;
        if (code == style.clearAfter || (style.clearEvery != 0 && dataCodes % style.clearEvery == 0)) {
            // The Clear goes out at the old width, 12 bits after code 4093, and only then does the
            // width return to 9. The byte in cur has not been written yet; it becomes the first
            // literal of the new table.
            put(256);
            width = 9;
            lastEntry = 257;
            for (auto& list : children) list.clear();
        }
    }
    put(cur);  // input of at least one byte: cur is a real code here
    // The final code adds no entry here, but the decoder, one entry behind, defines its own 510 on
    // reading it and then expects 10 bits. With lastEntry at 510 the EndOfInformation is therefore
    // written at 9 bits by default and at 10 in this style.
    if (style.widenLastCode && (lastEntry == 510 || lastEntry == 1022 || lastEntry == 2046)) ++width;
    put(257);
    // Adds one byte even when the bits end on a byte boundary: 72 bits give 10 bytes, the last one
    // zero. 27 bits give 4 bytes.
    out.resize(bitPos / 8 + 1);
    return result;
}

struct Encoded {
    Bytes stream;
    std::uint32_t byteCounts = 0;
};

// Runs the plain encoder for a negative smoothRange and the smoothing one otherwise, so 0 still
// goes through SmoothEncodeLZW. byteCounts carries the input size into the call and the stream
// size out of it.
Encoded Encode(TLZW& lzw, const Bytes& input, int smoothRange = -1) {
    Encoded e;
    e.stream.assign(TLZW::MaxEncodedSize(input.size()), 0);
    e.byteCounts = static_cast<std::uint32_t>(input.size());
    if (smoothRange < 0)
        lzw.EncodeLZW(input.data(), e.stream.data(), e.byteCounts);
    else
        lzw.SmoothEncodeLZW(input.data(), e.stream.data(), smoothRange, e.byteCounts);
    EXPECT_LE(e.byteCounts, e.stream.size());
    // The smaller of the two sizes is taken so that a count beyond the buffer is reported by the
    // check above without growing the stream with invented zeros.
    e.stream.resize(std::min<std::size_t>(e.byteCounts, e.stream.size()));
    return e;
}

// Decodes into a buffer with a guard zone behind the limit, and checks the guard.
Bytes Decode(TLZW& lzw, const Bytes& stream, std::size_t limit) {
    constexpr std::size_t kGuard = 64;
    Bytes out(limit + kGuard, 0xA5);
    // A copy of exactly the stream's length, so a sanitizer build sees reads past it.
    const auto source = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), source.get());
    const std::size_t written = lzw.DecodeLZW(source.get(), stream.size(), out.data(), limit);
    EXPECT_LE(written, limit);
    // Stops at the first damaged guard byte, so one overrun gives one message instead of up to 64.
    for (std::size_t i = limit; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 0xA5) << "write past the output limit at " << i;
        if (out[i] != 0xA5) break;
    }
    out.resize(std::min(written, limit));
    return out;
}

// The sequence of mt19937 is fixed by the C++ standard, and a plain remainder keeps the bytes
// equal on each platform, which a standard distribution would not promise. An alphabet of 4 gives
// the values 0 to 3; it must not be 0. Smaller alphabets repeat sooner and give longer strings.
Bytes RandomBytes(std::size_t n, unsigned seed, unsigned alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() % alphabet);
    return b;
}

// Wraps after 255, so Ramp(256) holds no repeated byte at all, while Ramp(5000) repeats the same
// 256 bytes and lets strings build up.
Bytes Ramp(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// Rows of a smooth gradient with a little noise, like a scanned photograph.
Bytes PhotoLike(std::size_t n, unsigned seed) {
    // Rows are 300 bytes long. The largest value is 99 + 49 + 3 = 151, so the cast to a byte never
    // wraps.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i % 300) / 3 + (i / 300) % 50 + rng() % 4);
    return b;
}

// The index i * 7 / 5 runs 0, 1, 2, 4, 5, 7, so two of each seven letters are skipped. What is
// left is not readable, but it repeats itself as text does.
Bytes Text(std::size_t n) {
    const std::string words = "the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ";
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(words[(i * 7 / 5) % words.size()]);
    return b;
}

// The shortest prefix of `source` whose encoding defines `lastDefined` with its last code.
Bytes PrefixEndingAtCode(const Bytes& source, unsigned lastDefined) {
    // Bisects on the prefix length. Entries are defined one at a time, so the shortest prefix that
    // reaches the wanted code stops exactly on it, provided the whole source gets that far; the
    // check after the loop catches a source that is too short. The prefix's last byte is the one
    // that caused the entry, so only its literal and EndOfInformation follow, with a Clear before
    // them at 4093.
    std::size_t lo = 1, hi = source.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const Bytes prefix(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(mid));
        if (ReferenceEncode(prefix).lastDefined < lastDefined)
            lo = mid + 1;
        else
            hi = mid;
    }
    Bytes prefix(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(lo));
    EXPECT_EQ(ReferenceEncode(prefix).lastDefined, lastDefined);
    return prefix;
}

struct InputCase {
    const char* name;
    Bytes data;
};

// Braces list the bytes themselves, so {7, 7} is two sevens, while Bytes(600, 0x5A) is a count and
// a value. In the 70000 zeros each code covers one byte more than the one before: 1 + 2 + ... +
// 373 = 69751, so strings grow well past 255 bytes without any Clear.
std::vector<InputCase> VariedInputs() {
    return {
        {"one byte", {0x41}},
        {"two equal bytes", {7, 7}},
        {"two different bytes", {0, 255}},
        {"600 equal bytes", Bytes(600, 0x5A)},
        {"ramp 256", Ramp(256)},
        {"ramp 5000", Ramp(5000)},
        {"zeros 70000", Bytes(70000, 0)},
        {"random 1", RandomBytes(1, 1)},
        {"random 1000", RandomBytes(1000, 2)},
        {"random 20000 (several Clears)", RandomBytes(20000, 3)},
        {"four letters 30000", RandomBytes(30000, 4, 4)},
        {"photo-like 90000", PhotoLike(90000, 5)},
        {"text 50000", Text(50000)},
    };
}

// Compares whole streams, so choice of codes, widths, Clears and final padding must all agree, not
// just the decoded result.
TEST(LZWEncoder, StreamsMatchTheReferenceEncoding) {
    TLZW lzw;
    for (const auto& input : VariedInputs()) {
        SCOPED_TRACE(input.name);
        const Encoded ours = Encode(lzw, input.data);
        const ReferenceEncoding reference = ReferenceEncode(input.data);
        EXPECT_EQ(ours.byteCounts, reference.stream.size());
        EXPECT_TRUE(ours.stream == reference.stream);
    }
}

// The list takes the codes on both sides of each width step, and 4092 and 4093 for the last entry
// before a Clear. An encoder that steps one code early or late produces different bits for at
// least one of them.
TEST(LZWEncoder, StreamsMatchTheReferenceAtTheWidthChanges) {
    TLZW lzw;
    const Bytes source = RandomBytes(12000, 11, 64);
    for (unsigned last : {509u, 510u, 511u, 512u, 1022u, 1023u, 1024u, 2046u, 2047u, 2048u, 4092u, 4093u}) {
        SCOPED_TRACE(last);
        const Bytes input = PrefixEndingAtCode(source, last);
        const Encoded ours = Encode(lzw, input);
        const ReferenceEncoding reference = ReferenceEncode(input);
        EXPECT_TRUE(ours.stream == reference.stream);
        EXPECT_EQ(Decode(lzw, ours.stream, input.size()), input);
    }
}

TEST(LZWEncoder, OneByteIsClearCodeEndAt9Bits) {
    TLZW lzw;
    const Encoded e = Encode(lzw, {0x41});
    // 100000000 001000001 100000001 and five padding bits.
    EXPECT_EQ(e.byteCounts, 4u);
    EXPECT_EQ(e.stream, (Bytes{0x80, 0x10, 0x60, 0x20}));
}

TEST(LZWEncoder, StreamEndingOnAByteBoundaryCountsOneZeroByte) {
    TLZW lzw;
    // Clear, six literals and EndOfInformation: 8 codes of 9 bits = 9 whole bytes.
    const Encoded e = Encode(lzw, {'A', 'B', 'C', 'D', 'E', 'F'});
    // An ASSERT, because the lines below index bytes 8 and 9.
    ASSERT_EQ(e.byteCounts, 10u);
    EXPECT_EQ(e.stream[9], 0);
    EXPECT_EQ(e.stream[8], 0x01);  // the last bits of EndOfInformation
}

// With no data the stream is 100000000 100000001 and six padding bits, 18 bits in 3 bytes.
// ReferenceEncode cannot supply the expected bytes, since it needs at least one input byte.
TEST(LZWEncoder, EmptyInputGivesClearAndEndOfInformation) {
    TLZW lzw;
    const Encoded e = Encode(lzw, {});
    EXPECT_EQ(e.byteCounts, 3u);
    EXPECT_EQ(e.stream, (Bytes{0x80, 0x40, 0x40}));
    EXPECT_TRUE(Decode(lzw, e.stream, 16).empty());
}

TEST(LZWEncoder, PassingCode4093WritesA12BitClearThen9BitCodes) {
    // From an empty table it takes 4093 - 257 = 3836 data codes to reach the reset, which 20000
    // random bytes exceed easily.
    const Bytes input = RandomBytes(20000, 3);
    const ReferenceEncoding reference = ReferenceEncode(input);
    const auto& codes = reference.codes;
    // Searches for the pair of code and width: the Clear that opens the stream has 9 bits, and the
    // search starts behind it in any case.
    const auto clear = std::find(codes.begin() + 1, codes.end(), std::pair<unsigned, unsigned>{256, 12});
    ASSERT_NE(clear, codes.end());
    ASSERT_NE(clear + 1, codes.end());
    EXPECT_EQ((clear + 1)->second, 9u);

    TLZW lzw;
    const Encoded ours = Encode(lzw, input);
    EXPECT_TRUE(ours.stream == reference.stream);
    EXPECT_EQ(Decode(lzw, ours.stream, input.size()), input);
}

TEST(LZWEncoder, SmoothingMasksTheLowBits) {
    TLZW lzw;
    // With the low four bits cleared, 0x1F, 0x10 and 0x17 all become 0x10.
    EXPECT_EQ(Encode(lzw, {0x1F, 0x10, 0x17}, 4).stream, Encode(lzw, {0x10, 0x10, 0x10}).stream);

    const Bytes input = PhotoLike(30000, 8);
    EXPECT_TRUE(Encode(lzw, input, 0).stream == Encode(lzw, input).stream);
    // Three routes must meet for each range: smoothing inside the codec, masking the input first,
    // and the reference's own mask. Decoding then returns the masked bytes, not the original ones.
    for (int range = 1; range <= 4; ++range) {
        SCOPED_TRACE(range);
        Bytes masked = input;
        for (auto& b : masked) b = static_cast<std::uint8_t>(b & ((0xFF >> range) << range));
        const Encoded smooth = Encode(lzw, input, range);
        EXPECT_TRUE(smooth.stream == Encode(lzw, masked).stream);
        EXPECT_TRUE(smooth.stream == ReferenceEncode(input, range).stream);
        EXPECT_EQ(Decode(lzw, smooth.stream, masked.size()), masked);
    }
}

// 5 and -1 are the nearest values on either side of the accepted range.
TEST(LZWEncoder, RejectsASmoothingRangeOutside0To4) {
    TLZW lzw;
    Bytes out(16);
    std::uint8_t in = 1;
    std::uint32_t count = 1;
    EXPECT_THROW(lzw.SmoothEncodeLZW(&in, out.data(), 5, count), std::invalid_argument);
    EXPECT_THROW(lzw.SmoothEncodeLZW(&in, out.data(), -1, count), std::invalid_argument);
}

TEST(LZWCodec, RoundTripsVariedInputsWithOneObject) {
    TLZW lzw;  // one object for every strip in turn, encoding and decoding
    for (const auto& input : VariedInputs()) {
        SCOPED_TRACE(input.name);
        const Encoded e = Encode(lzw, input.data);
        EXPECT_TRUE(Decode(lzw, e.stream, input.data.size()) == input.data);
        // Encodes again after the decoder has used the same object: nothing left over from
        // decoding may change the stream.
        EXPECT_TRUE(Encode(lzw, input.data).stream == e.stream);
    }
}

TEST(LZWDecoder, ClearOneCodeEndOfInformation) {
    TLZW lzw;
    // Clear, 'z' (0x7A), EndOfInformation at 9 bits.
    EXPECT_EQ(Decode(lzw, {0x80, 0x1E, 0xA0, 0x20}, 100), (Bytes{0x7A}));
}

TEST(LZWDecoder, DecodesRunsThatUseTheCodeBeingDefined) {
    TLZW lzw;
    const Bytes input(600, 0x33);
    const ReferenceEncoding reference = ReferenceEncode(input);
    // Every code after the first literal is the code the decoder is about to define.
    ASSERT_GE(reference.codes.size(), 4u);
    // codes[0] is Clear and codes[1] the literal, so codes[2] is 258 at a moment when the decoder
    // has defined nothing. It has to build that string as the previous one plus its own first
    // byte, here 0x33 0x33.
    EXPECT_EQ(reference.codes[2].first, 258u);
    EXPECT_EQ(Decode(lzw, reference.stream, input.size()), input);
    // A limit far above 600 shows that EndOfInformation ends the strip, not the full buffer.
    EXPECT_EQ(Decode(lzw, reference.stream, 10000), input);
}

// At these three sizes the encoder writes EndOfInformation one bit narrower than the decoder reads
// it, so the end code is not recognised and the output limit has to end the strip.
TEST(LZWDecoder, EndCasesAfterTheDecodersWidthChangesStopAtTheLimit) {
    TLZW lzw;
    const Bytes source = RandomBytes(12000, 21, 16);
    for (unsigned last : {510u, 1022u, 2046u}) {
        SCOPED_TRACE(last);
        const Bytes input = PrefixEndingAtCode(source, last);
        const Encoded e = Encode(lzw, input);
        EXPECT_EQ(Decode(lzw, e.stream, input.size()), input);
        // With room to spare the decoder may go on past the strip's data, but never past
        // the limit, and the strip's bytes come first.
        const Bytes loose = Decode(lzw, e.stream, input.size() + 5000);
        ASSERT_GE(loose.size(), input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.end(), loose.begin()));
    }
}

TEST(LZWDecoder, StopsAtTheOutputLimit) {
    TLZW lzw;
    const Bytes input = Text(20000);
    const Encoded e = Encode(lzw, input);
    // The limits fall at arbitrary places, so a string may have to be cut in the middle; the bytes
    // before the cut must still be exact.
    for (std::size_t limit : {0u, 1u, 2u, 3u, 100u, 4097u, 19999u}) {
        SCOPED_TRACE(limit);
        const Bytes out = Decode(lzw, e.stream, limit);
        EXPECT_TRUE(out == Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(limit)));
    }
    const Bytes photo = PhotoLike(60000, 9);
    const Encoded p = Encode(lzw, photo);
    for (std::size_t limit : {16000u, 16500u, 30001u, 59999u}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(Decode(lzw, p.stream, limit) == Bytes(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(limit)));
    }
    const Bytes runs(600, 9);
    const Encoded r = Encode(lzw, runs);
    // Code lengths in a run grow as 1, 2, 3 and so on, so steps of seven cut strings of many
    // lengths at varying places.
    for (std::size_t limit = 0; limit < runs.size(); limit += 7)
        EXPECT_EQ(Decode(lzw, r.stream, limit).size(), limit);
}

TEST(LZWDecoder, TruncatedStreamsGiveAPrefixOfTheData) {
    TLZW lzw;
    const Bytes input = RandomBytes(40000, 31, 8);
    const Encoded e = Encode(lzw, input);
    for (std::size_t len = 0; len < e.stream.size(); len += 97) {
        const Bytes cut(e.stream.begin(), e.stream.begin() + static_cast<std::ptrdiff_t>(len));
        const Bytes out = Decode(lzw, cut, input.size());
        ASSERT_LT(out.size(), input.size()) << len;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << len;
        // A zero-filled block stays zero past the bytes decoded.
        Bytes block(input.size(), 0);
        // Calls the decoder directly because Decode returns only the bytes counted as written, and
        // so cannot show whether something was stored between that count and the limit.
        const std::size_t n = lzw.DecodeLZW(cut.data(), cut.size(), block.data(), block.size());
        EXPECT_EQ(n, out.size());
        EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), [](auto b) { return b == 0; })) << len;
    }
}

// Strips as TIFF writers cut them: one and two rows of a 2048-pixel RGB picture, and sizes
// around 16400 bytes, below which the decoder once took the careful steps for the whole
// strip. Each decodes exactly at its own size and with room to spare, and a cut stream
// leaves the rest of a zero-filled strip zero.
TEST(LZWDecoder, SmallStripsDecodeExactly) {
    struct Case {
        const char* name;
        Bytes data;
    };
    constexpr std::size_t kRgbRow = 2048 * 3;
    const std::vector<Case> cases = {
        {"1 row, photo-like", PhotoLike(kRgbRow, 61)},
        {"1 row, random", RandomBytes(kRgbRow, 62)},
        {"1 row, four letters", RandomBytes(kRgbRow, 63, 4)},
        {"2 rows, photo-like", PhotoLike(2 * kRgbRow, 64)},
        {"2 rows, text", Text(2 * kRgbRow)},
        {"2 rows, one value", Bytes(2 * kRgbRow, 0x11)},
        {"16383 bytes, photo-like", PhotoLike(16383, 65)},
        {"16399 bytes, random", RandomBytes(16399, 66)},
        {"16400 bytes, text", Text(16400)},
        {"16401 bytes, photo-like", PhotoLike(16401, 67)},
        {"16417 bytes, four letters", RandomBytes(16417, 68, 4)},
        {"24 bytes", Ramp(24)},
        {"11 bytes", Ramp(11)},
    };
    TLZW lzw;
    // Each strip needs at least nine bytes, since the limits below include 9 and the expected
    // prefix is taken from the data. A strip whose encoding ends on entry 510, 1022 or 2046 would
    // not suit the check with 5000 spare bytes, as its end code is read at another width.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReferenceEncoding reference = ReferenceEncode(c.data);
        EXPECT_TRUE(Decode(lzw, reference.stream, c.data.size()) == c.data);
        EXPECT_TRUE(Decode(lzw, reference.stream, c.data.size() + 5000) == c.data);
        // Cut at the output limit: every length up to the strip's, a few around each end.
        for (std::size_t limit : {std::size_t{1}, std::size_t{9}, c.data.size() / 2, c.data.size() - 1}) {
            const Bytes out = Decode(lzw, reference.stream, limit);
            EXPECT_TRUE(out == Bytes(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(limit))) << limit;
        }
        // Cut in the stream, into a zero-filled block of the strip's size.
        for (std::size_t length : {reference.stream.size() / 3, reference.stream.size() - 4}) {
            const Bytes cut(reference.stream.begin(), reference.stream.begin() + static_cast<std::ptrdiff_t>(length));
            Bytes block(c.data.size(), 0);
            const std::size_t n = lzw.DecodeLZW(cut.data(), cut.size(), block.data(), block.size());
            ASSERT_LT(n, c.data.size()) << length;
            EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), c.data.begin())) << length;
            EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), [](auto b) { return b == 0; }))
                << length;
        }
    }
}

// Builds a stream from codes and their widths.
Bytes PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    // Grows a byte only when a bit needs it, so unlike ReferenceEncode it adds no zero byte after
    // a stream that ends on a byte boundary. The widths are taken as given, which lets a test
    // write streams no encoder would.
    Bytes out;
    std::size_t bitPos = 0;
    for (auto [code, width] : codes)
        for (int bit = static_cast<int>(width) - 1; bit >= 0; --bit, ++bitPos) {
            if (bitPos / 8 >= out.size()) out.push_back(0);
            if ((code >> bit) & 1) out[bitPos / 8] |= static_cast<std::uint8_t>(0x80 >> (bitPos % 8));
        }
    return out;
}

TEST(LZWDecoder, StreamWithoutEndOfInformationStopsAtTheInputEnd) {
    TLZW lzw;
    // 36 bits fill five bytes and leave four bits of padding, too few for another 9-bit code.
    const Bytes stream = PackCodes({{256, 9}, {'a', 9}, {'b', 9}, {'c', 9}});
    EXPECT_EQ(Decode(lzw, stream, 100), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(Decode(lzw, {}, 100).empty());
}

TEST(LZWDecoder, CorruptCodesStopTheStrip) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> codes;
        Bytes expected;
    };
    // After Clear, 'a', 'b' only 258 ("ab") is defined, so 300 lies beyond the next free code 259.
    // Directly after a Clear there is no previous string, so 258 is refused even if it was defined
    // before. Without a leading Clear the table must still start out empty, and 258 then means
    // "xy".
    const std::vector<Case> cases = {
        {"code above the next free code", {{256, 9}, {'a', 9}, {'b', 9}, {300, 9}, {'c', 9}, {257, 9}}, {'a', 'b'}},
        {"next free code right after Clear", {{256, 9}, {258, 9}, {'a', 9}, {257, 9}}, {}},
        {"defined code right after Clear", {{256, 9}, {'a', 9}, {'b', 9}, {256, 9}, {258, 9}, {257, 9}}, {'a', 'b'}},
        {"Clear then EndOfInformation", {{256, 9}, {'a', 9}, {256, 9}, {257, 9}, {'b', 9}}, {'a'}},
        {"EndOfInformation at once", {{257, 9}, {'a', 9}}, {}},
        {"repeated Clear", {{256, 9}, {256, 9}, {'a', 9}, {'a', 9}, {258, 9}, {257, 9}}, {'a', 'a', 'a', 'a'}},
        {"no leading Clear", {{'x', 9}, {'y', 9}, {258, 9}, {257, 9}}, {'x', 'y', 'x', 'y'}},
    };
    // One object serves all cases, so entries of an earlier strip, such as 258 from the first
    // case, must not be found by the next one.
    TLZW lzw;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(lzw, PackCodes(c.codes), 100), c.expected);
    }
}

TEST(LZWDecoder, ZeroFilledBlockStaysZeroPastAnEarlyEnd) {
    // The codes of a long text with an EndOfInformation put in halfway: the decoder stops
    // in the middle of the stream and of a long block, right after copying a string.
    const Bytes input = Text(60000);
    std::vector<std::pair<unsigned, unsigned>> codes = ReferenceEncode(input).codes;
    const auto half = codes.begin() + static_cast<std::ptrdiff_t>(codes.size() / 2);
    // A code above 257 stands for a string of at least two bytes, which makes the inserted end
    // follow a string copy and not a literal.
    ASSERT_GT((half - 1)->first, 257u);
    // The rest of the codes stay behind the inserted end, so the decoder has to stop on the code
    // itself and not because the input has run out.
    codes.insert(half, {257, (half - 1)->second});
    const Bytes stream = PackCodes(codes);
    TLZW lzw;
    Bytes block(input.size(), 0);
    const std::size_t n = lzw.DecodeLZW(stream.data(), stream.size(), block.data(), block.size());
    // Confirms that the stop really came in the middle; with nearly nothing or everything decoded,
    // the zero check below would prove little.
    ASSERT_GT(n, input.size() / 3);
    ASSERT_LT(n, input.size());
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), input.begin()));
    EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), [](auto b) { return b == 0; }));
}

TEST(LZWDecoder, GarbageStaysWithinBounds) {
    TLZW lzw;
    // The result is ignored: what counts are the guard and length checks inside Decode. Stream
    // lengths run from 1 to 3000 bytes, and limits stay below 20000, starting at 0 for seed 0.
    for (unsigned seed = 0; seed < 200; ++seed) {
        Bytes stream = RandomBytes(1 + seed * 37 % 3000, seed);
        if (seed % 2) stream[0] = 0x80;  // a leading Clear, so decoding goes further
        Decode(lzw, stream, seed * 101 % 20000);
    }
}

TEST(LZWDecoder, FullTableWithoutClearKeepsDecodingAt12Bits) {
    // A writer that sends Clear only after defining 4095 (one code later than ours would).
    const Bytes input = RandomBytes(20000, 41);
    // When this Clear arrives the decoder, one entry behind, has defined 4094, and it must still
    // read 12 bits.
    const ReferenceEncoding late = ReferenceEncode(input, 0, {.clearAfter = 4095});
    TLZW lzw;
    EXPECT_EQ(Decode(lzw, late.stream, input.size()), input);
}

#ifdef PICTAVO_HAVE_LIBTIFF
// Adds strips that end on 510, 1022 and 2046, where our EndOfInformation is one bit narrower than
// a decoder expects, and on 4093, where a Clear comes just before the last literal.
std::vector<InputCase> InputsForLibtiff() {
    std::vector<InputCase> inputs = VariedInputs();
    const Bytes source = RandomBytes(12000, 21, 16);
    for (unsigned last : {510u, 1022u, 2046u, 4093u})
        inputs.push_back({"ends after a width change", PrefixEndingAtCode(source, last)});
    return inputs;
}

TEST(LZWWithLibtiff, LibtiffDecodesOurStreams) {
    TLZW lzw;
    for (const auto& input : InputsForLibtiff()) {
        SCOPED_TRACE(input.name);
        const Encoded e = Encode(lzw, input.data);
        libtiff_peer::MemoryFile file;
        const libtiff_peer::StripLayout layout{static_cast<std::uint32_t>(input.data.size()), 1, 1};
        // Stores our stream untouched as the strip's data, so that ReadEncoded makes libtiff do
        // the decoding.
        libtiff_peer::WriteRaw(file, layout, e.stream.data(), e.stream.size());
        const auto tif = libtiff_peer::Open(file, "r");
        Bytes decoded(input.data.size());
        ASSERT_EQ(libtiff_peer::ReadEncoded(tif.get(), decoded), static_cast<tmsize_t>(decoded.size()));
        EXPECT_TRUE(decoded == input.data);
    }
}

// The reverse direction: libtiff compresses and ReadRaw fetches its stream undecoded. That stream
// need not equal ours byte for byte, so only the decoded data is compared.
TEST(LZWWithLibtiff, WeDecodeLibtiffsStreams) {
    TLZW lzw;
    for (const auto& input : InputsForLibtiff()) {
        SCOPED_TRACE(input.name);
        libtiff_peer::MemoryFile file;
        const libtiff_peer::StripLayout layout{static_cast<std::uint32_t>(input.data.size()), 1, 1};
        libtiff_peer::WriteEncoded(file, layout, input.data.data());
        const Bytes stream = libtiff_peer::ReadRaw(file);
        EXPECT_TRUE(Decode(lzw, stream, input.data.size()) == input.data);
    }
}
#endif

TEST(LZWDecoder, DecodesStreamsOfOtherWriters) {
    struct Case {
        const char* name;
        WriterStyle style;
    };
    // Fields not named keep their defaults, so the clearEvery styles also reset after 4093. With
    // 1000 the Clear comes after entry 1257, at 11 bits; with 1 no entry lives long enough to be
    // used, and the stream is just Clears and literals.
    const std::vector<Case> cases = {
        {"Clear after defining 4094", {.clearAfter = 4094}},
        {"Clear after defining 4095", {.clearAfter = 4095}},
        {"Clear every 1000 codes", {.clearEvery = 1000}},
        {"Clear after every code", {.clearEvery = 1}},
        {"EndOfInformation at the decoder's width", {.widenLastCode = true}},
    };
    // The braces in {1} make one byte of value 1, not one zero byte.
    std::vector<Bytes> inputs = {RandomBytes(30000, 51), PhotoLike(50000, 52), Bytes(3000, 7), {1}};
    const Bytes source = RandomBytes(12000, 53, 16);
    for (unsigned last : {510u, 1022u, 2046u}) inputs.push_back(PrefixEndingAtCode(source, last));
    TLZW lzw;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& input : inputs) {
            const ReferenceEncoding e = ReferenceEncode(input, 0, c.style);
            EXPECT_TRUE(Decode(lzw, e.stream, input.size()) == input) << input.size();
            if (c.style.widenLastCode) {  // a proper EndOfInformation ends the strip exactly
                EXPECT_TRUE(Decode(lzw, e.stream, input.size() + 5000) == input) << input.size();
            }
        }
    }
}

}  // namespace
}  // namespace pictavo
