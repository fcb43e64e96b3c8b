// Telling a file's format by its first bytes, and reading those bytes.

#include "pictures/picture_kind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/gzip.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Built from the string's own length, so NUL bytes inside it survive. A plain literal passed as
// const char* would end at its first NUL, which is why the cases with \0 in them carry the s
// suffix.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A file header and the first field of the header after it, the size of that header.
Bytes BmpStart(std::uint32_t headerSize) {
    // Two letters and twelve zeros make the 14 bytes of the file header, which puts the header
    // size at offset 14.
    Bytes bytes = B(std::string("BM") + std::string(12, '\0'));
    // Lowest byte first: 40 is appended as 28 00 00 00 in hex, and the result is 18 bytes long.
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(headerSize >> (8 * i)));
    return bytes;
}

// Holds for ASCII text: each character becomes one 16-bit unit whose other byte is zero. Behind
// the byte order mark, '<' becomes 3C 00 in little-endian and 00 3C in big-endian.
Bytes Utf16(const std::string& text, bool little) {
    Bytes bytes = little ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
    for (char c : text) {
        if (little) bytes.insert(bytes.end(), {std::uint8_t(c), 0});
        else bytes.insert(bytes.end(), {0, std::uint8_t(c)});
    }
    return bytes;
}

// Ends in "/>", which the test of a large drawing cuts off to turn the empty element into an open
// tag.
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";

// Each format is paired with near misses: a signature one byte short, one byte changed, or
// followed by a field that does not fit. They keep a check from being loosened to its first few
// bytes.
TEST(PictureKind, SignaturesOfEachFormat) {
    using K = TPictureKind;
    using namespace std::string_literals;
    struct Case {
        const char* what;
        Bytes bytes;
        TPictureKind kind;
    };
    // The BMX text is longer than 18 bytes, so it does have something at the place of the header
    // size: bytes 14 to 17 are " of ", which reads as 0x20666F20 and is no header size. The icon
    // cases turn on the type in bytes 2 and 3 and the image count in bytes 4 and 5, where a count
    // of zero is refused.
    const Case cases[] = {
        {"nothing", {}, K::Unknown},
        {"PNG", B("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s), K::Png},
        {"PNG signature cut short", B("\x89PNG\r\n\x1A"s), K::Unknown},
        {"PNG signature with a line end changed", B("\x89PNG\n\n\x1A\n"s), K::Unknown},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, K::Jpeg},
        {"JPEG start of image without a marker", {0xFF, 0xD8}, K::Unknown},
        {"GIF87a", B("GIF87a\1\0\1\0"s), K::Gif},
        {"GIF89a", B("GIF89a"s), K::Gif},
        {"another GIF version", B("GIF88a"s), K::Unknown},
        {"BMP, core header", BmpStart(12), K::Bmp},
        {"BMP, info header", BmpStart(40), K::Bmp},
        {"BMP, V5 header", BmpStart(124), K::Bmp},
        {"BM before a header size no reader knows", BmpStart(41), K::Unknown},
        {"text that starts with BM", B("BMX is a sport of bicycles"s), K::Unknown},
        {"BM alone", B("BM"s), K::Unknown},
        {"TIFF, little-endian", B("II*\0\x08\0\0\0"s), K::Tiff},
        {"TIFF, big-endian", B("MM\0*\0\0\0\x08"s), K::Tiff},
        {"BigTIFF, little-endian", B("II+\0\x08\0\0\0"s), K::Tiff},
        {"BigTIFF, big-endian", B("MM\0+\0\x08\0\0"s), K::Tiff},
        {"TIFF byte order with the other order's version", B("II\0*"s), K::Unknown},
        {"WebP", B("RIFF\x1A\0\0\0WEBPVP8L"s), K::Webp},
        {"RIFF of another kind", B("RIFF\x1A\0\0\0WAVEfmt "s), K::Unknown},
        {"RIFF cut before its kind", B("RIFF\x1A\0\0\0WEB"s), K::Unknown},
        {"ICO", {0, 0, 1, 0, 1, 0, 16, 16}, K::Ico},
        {"CUR", {0, 0, 2, 0, 2, 0, 32, 32}, K::Cur},
        {"icon header without images", {0, 0, 1, 0, 0, 0}, K::Unknown},
        {"icon header of type 3", {0, 0, 3, 0, 1, 0}, K::Unknown},
        {"icon header cut short", {0, 0, 1, 0}, K::Unknown},
        {"plain text", B("just some notes\n"s), K::Unknown},
    };
    // EXPECT goes on after a mismatch, so one run lists all the cases that fail, each by its
    // description.
    for (const Case& c : cases) EXPECT_EQ(PictureKindOf(c.bytes), c.kind) << c.what;
}

TEST(PictureKind, SvgTextAfterItsProlog) {
    // Each of these puts something allowed before the root element, or varies how its name ends:
    // '>', '/', a line end or a space. An "<svg>" inside a comment must not count, nor may a '>'
    // inside a quoted entity value end the DOCTYPE.
    const char* svgs[] = {
        "<svg>",
        "<svg/>",
        "<svg\nxmlns='http://www.w3.org/2000/svg'>",
        " \t\r\n<svg width='1'>",
        "\xEF\xBB\xBF<svg>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg>",
        "<?xml version='1.0'?><?xml-stylesheet href='a.css'?><svg>",
        "<?xml version='1.0'?>\n<!-- Created with a drawing program -->\n\n<svg>",
        "<!-- one --><!-- two <svg> inside --> <svg>",
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg>",
        // An internal subset whose entities, quotes and comments hold '>' and ']'.
        "<!DOCTYPE svg [\n <!ENTITY a \"x>y]\">\n <!-- ]> it's here -->\n <!ENTITY b 'c'>\n]>\n<svg>",
    };
    for (const char* svg : svgs) EXPECT_EQ(PictureKindOf(B(svg)), TPictureKind::Svg) << svg;
    // Here the element can be found only after decoding: every second byte is zero, so a byte
    // search for "<svg" would miss it.
    EXPECT_EQ(PictureKindOf(Utf16("<?xml version='1.0' encoding='UTF-16'?><svg>", true)), TPictureKind::Svg);
    EXPECT_EQ(PictureKindOf(Utf16("<svg>", false)), TPictureKind::Svg);

    // None of these shows a root element named exactly svg: the name is longer or in capitals,
    // something else comes first, or a comment, declaration or quote stays open and swallows the
    // element.
    const char* others[] = {
        "<svgx>",
        "<SVG>",
        "<svg",  // the prefix ends before the name does
        "<html><svg>",
        "text <svg>",
        "<?xml version='1.0'?><rect/>",
        "<!-- a comment that never ends <svg>",
        "<?xml version='1.0' <svg>",
        "<!DOCTYPE svg [ <!ENTITY a 'b'> <svg>",
        "<!DOCTYPE svg \"unclosed> <svg>",
    };
    for (const char* text : others) EXPECT_EQ(PictureKindOf(B(text)), TPictureKind::Unknown) << text;

    // Only the prefix counts: a prolog longer than it hides the element.
    EXPECT_EQ(PictureKindOf(B(std::string(kPictureKindPrefixBytes - 5, ' ') + "<svg>")), TPictureKind::Svg);
    // One step past the boundary: with five spaces fewer, as above, "<svg>" ends on the last byte
    // of the prefix, while here it starts at the first byte beyond it.
    EXPECT_EQ(PictureKindOf(B(std::string(kPictureKindPrefixBytes, ' ') + "<svg>")), TPictureKind::Unknown);
    // The comment is closed, but its end lies outside the prefix, so within the bytes looked at it
    // counts as one that never ends.
    EXPECT_EQ(PictureKindOf(B("<!--" + std::string(kPictureKindPrefixBytes, '-') + "--><svg>")), TPictureKind::Unknown);
}

// A gzip signature alone decides nothing: the inflated text has to pass as a drawing, under the
// same limit of one prefix.
TEST(PictureKind, GzipFilesByWhatTheyInflateTo) {
    EXPECT_EQ(PictureKindOf(test::GzipBytes(kSvg)), TPictureKind::Svg);
    EXPECT_EQ(PictureKindOf(test::GzipBytes("<?xml version='1.0'?>\n" + kSvg)), TPictureKind::Svg);
    EXPECT_EQ(PictureKindOf(test::GzipBytes("just some notes")), TPictureKind::Unknown);
    EXPECT_EQ(PictureKindOf(test::GzipBytes("")), TPictureKind::Unknown);
    // Compressed twice: the first layer inflates to gzip, not to a drawing.
    const Bytes once = test::GzipBytes(kSvg);
    EXPECT_EQ(PictureKindOf(test::GzipBytes(std::string(once.begin(), once.end()))), TPictureKind::Unknown);
    // Ten bytes are just the fixed gzip header, with no deflate data after it, so there is nothing
    // to inflate.
    EXPECT_EQ(PictureKindOf(Bytes{0x1F, 0x8B, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), TPictureKind::Unknown);

    // A large drawing: its prefix, inflated in part, shows the element.
    std::string large = kSvg.substr(0, kSvg.size() - 2) + ">";
    // The changing x keeps the text from compressing too well: the packed file has to stay longer
    // than one prefix.
    for (int i = 0; large.size() < 200000; ++i) large += "<rect x='" + std::to_string(i % 997) + "' width='1' height='1'/>";
    large += "</svg>";
    Bytes packed = test::GzipBytes(large);
    // Were the packed file to fit in one prefix, the check below would pass without showing that a
    // stream cut in the middle is accepted.
    ASSERT_GT(packed.size(), kPictureKindPrefixBytes);
    EXPECT_EQ(PictureKindOf(packed), TPictureKind::Svg);
    packed.resize(512);  // and of a file cut short
    EXPECT_EQ(PictureKindOf(packed), TPictureKind::Svg);

    // What it inflates to is bounded too: a drawing after more than a prefix of spaces is
    // not seen, however well the spaces compress.
    EXPECT_EQ(PictureKindOf(test::GzipBytes(std::string(100000, ' ') + kSvg)), TPictureKind::Unknown);
}

TEST(ReadFilePrefix, ReadsAtMostThePrefix) {
    test::ScratchDir folder;
    Bytes large(3 * kPictureKindPrefixBytes);
    // Multiples of 7 modulo 256 repeat only after 256 bytes, and neighbours differ, so a read that
    // is shifted or drops a byte shows. Byte 37, for one, is 259 - 256 = 3.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7);
    test::WriteFileBytes(folder.File("large"), large);
    TFilePrefix prefix = ReadFilePrefix(folder.File("large"));
    EXPECT_TRUE(prefix.Error.empty()) << prefix.Error;
    // The file is three prefixes long, so the result has to be cut at exactly one, with its first
    // bytes kept.
    EXPECT_EQ(prefix.Bytes, Bytes(large.begin(), large.begin() + kPictureKindPrefixBytes));

    test::WriteFileBytes(folder.File("small"), {1, 2, 3});
    prefix = ReadFilePrefix(folder.File("small"));
    EXPECT_EQ(prefix.Bytes, (Bytes{1, 2, 3}));

    test::WriteFileBytes(folder.File("empty"), {});
    // An empty file is no error: both members stay empty, and a caller tells it from a failure by
    // Error alone.
    prefix = ReadFilePrefix(folder.File("empty"));
    EXPECT_TRUE(prefix.Bytes.empty());
    EXPECT_TRUE(prefix.Error.empty()) << prefix.Error;
}

TEST(ReadFilePrefix, FilesThatCannotBeReadSayWhy) {
    test::ScratchDir folder;
    // A FIFO without a writer: opening it for reading must not wait for one.
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    // A name that does not exist, a FIFO and a directory. The last two do exist, so a check for
    // existence would not be enough to refuse them.
    for (const std::string& name : {folder.File("missing"), folder.File("fifo"), folder.Path().string()}) {
        // If opening the FIFO waited for a writer, the test would hang here instead of failing, as
        // nothing ever opens the other end.
        const TFilePrefix prefix = ReadFilePrefix(name);
        EXPECT_FALSE(prefix.Error.empty()) << name;
        EXPECT_TRUE(prefix.Bytes.empty()) << name;
    }
}

}  // namespace
}  // namespace pictavo
