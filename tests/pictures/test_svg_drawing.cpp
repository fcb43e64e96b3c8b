// The SVG loader, against librsvg's own rendering through its API and against pixels
// known from the drawings.

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_decoders.h"
#include "pictures/svg_drawing.h"
#include "pictures/svg_libraries.h"
#include "platform/exception.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gzip.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stops inside the opening tag, after a space: whoever uses it appends further attributes and the
// closing '>' or '/>'.
const std::string kSvgHead =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";

// Returns the path, so that a test can write a drawing and load it in one expression.
std::string WriteText(const test::ScratchDir& folder, const std::string& name, const std::string& text) {
    const std::string path = folder.File(name);
    test::WriteFileBytes(path, Bytes(text.begin(), text.end()));
    return path;
}

// librsvg's rendering of the drawing into a width x height viewport, as cairo's
// premultiplied words.
std::vector<std::uint32_t> LibrsvgRendering(const std::string& svg, int width, int height) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return {};
    // At 96 dots per inch a length of 1in is 96 pixels, the scale the size cases below expect of
    // the loader as well. It has to be set before rendering to have an effect.
    rsvg_handle_set_dpi(handle, 96);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
    cairo_destroy(cr);
    // cairo asks for a flush before the pixels are read directly; drawing still pending would
    // otherwise be absent from them.
    cairo_surface_flush(surface);
    std::vector<std::uint32_t> words;
    // The stride counts bytes and may be larger than width * 4, so each row's address is worked
    // out on the byte pointer before the cast, and only width words of the row are copied.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + y * stride);
        words.insert(words.end(), row, row + width);
    }
    // The words are copies by now, so the surface and the handle can go before they are returned.
    cairo_surface_destroy(surface);
    UnrefGObject(handle);
    return words;
}

// Our straight pixel premultiplied again, as cairo stores it.
std::uint32_t Premultiplied(const TRgbaImage& image, int x, int y) {
    // Rows follow each other without padding, four bytes a pixel: in an image 48 wide, the pixel
    // at 2, 1 starts at byte (48 + 2) * 4 = 200.
    const std::uint8_t* p = image.Pixels.data() + (std::size_t(y) * std::size_t(image.Width) + std::size_t(x)) * 4;
    // Adding 127 rounds to the nearest value: 255 at alpha 128 gives (32640 + 127) / 255 = 128.
    auto mul = [&](int c) { return std::uint32_t((p[c] * p[3] + 127) / 255); };
    // Alpha is in the top byte, then red, green and blue, the layout of CAIRO_FORMAT_ARGB32 in a
    // native 32-bit word.
    return (std::uint32_t(p[3]) << 24) | (mul(0) << 16) | (mul(1) << 8) | mul(2);
}

// Every pixel within tolerance per channel of librsvg's rendering at the same size: ours is
// averaged down from a larger one, which differs from it only where edges are antialiased.
void ExpectCloseToLibrsvg(const TRgbaImage& image, const std::string& svg, int tolerance) {
    const std::vector<std::uint32_t> expected = LibrsvgRendering(svg, image.Width, image.Height);
    // LibrsvgRendering returns an empty vector when it cannot parse the drawing, and the loops
    // below would then index past its end.
    ASSERT_EQ(expected.size(), std::size_t(image.Width) * std::size_t(image.Height));
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const std::uint32_t ours = Premultiplied(image, x, y);
            const std::uint32_t theirs = expected[std::size_t(y) * std::size_t(image.Width) + std::size_t(x)];
            // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha in turn. They are compared
            // one by one, since a difference of whole words would mostly reflect the top byte.
            for (int shift = 0; shift < 32; shift += 8) {
                const int a = int((ours >> shift) & 0xFF), b = int((theirs >> shift) & 0xFF);
                // Stops at the first pixel that is off rather than printing thousands. ASSERT
                // leaves this function alone, so the calling test carries on with its next check.
                ASSERT_LE(std::abs(a - b), tolerance) << x << "," << y << std::hex << " ours " << ours << " librsvg " << theirs;
            }
        }
}

// How far supersampling moves an antialiased edge pixel of the drawings below, at most.
constexpr int kEdgeTolerance = 16;

// Straight red, green, blue, alpha at x, y.
Bytes StraightAt(const TRgbaImage& image, int x, int y) {
    const auto at = image.Pixels.begin() + long((std::size_t(y) * std::size_t(image.Width) + std::size_t(x)) * 4);
    return Bytes(at, at + 4);
}

// A circle's anti-aliased edge shows whether a small rendering was drawn at its size or
// scaled from a larger one.
const std::string kSquareDrawing =
    kSvgHead + R"(width="48" height="48"><circle cx="24" cy="24" r="19" fill="#208040"/>)"
               R"(<rect x="0" y="0" width="12" height="12" fill="#ff0000" fill-opacity="0.5"/></svg>)";

// Covers both ways to pixels: the rendering made while loading, at the drawing's own size, and a
// later one at a size asked for through the TScalableDrawing.
TEST(SvgDrawing, RendersAtItsOwnSizeAndAfreshAtIconSizes) {
    test::ScratchDir folder;
    TRgbaImage straight;
    std::shared_ptr<const TScalableDrawing> drawing;
    // One load fills three results: the returned working bitmap, the straight pixels and the
    // drawing that can be rendered again. The last two are optional, and other tests leave them
    // out.
    const TBitmap bitmap = LoadSvgFile(WriteText(folder, "circle.svg", kSquareDrawing), &straight, &drawing);
    ASSERT_EQ(bitmap.Width(), 48);
    ASSERT_EQ(bitmap.Height(), 48);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_TRUE(bitmap.HasAlpha());
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->Width(), 48);
    EXPECT_EQ(drawing->Height(), 48);
    ASSERT_EQ(straight.Width, 48);
    // The working bitmap is one rendering at its own size; 8-bit straight alpha loses at most 1
    // on the way back.
    ExpectCloseToLibrsvg(straight, kSquareDrawing, 1);
    // The centre lies within the circle and is opaque. The corner at 47, 47 is about 32 pixels
    // away from it, beyond the radius of 19, so it stays fully transparent.
    EXPECT_EQ(StraightAt(straight, 24, 24), (Bytes{0x20, 0x80, 0x40, 0xFF}));
    EXPECT_EQ(StraightAt(straight, 47, 47), (Bytes{0, 0, 0, 0}));
    // Only the half-transparent square covers this pixel. An opacity of 0.5 is 127.5 of 255,
    // expected as 0x80, while the straight red stays at full 0xFF.
    EXPECT_EQ(StraightAt(straight, 2, 2), (Bytes{0xFF, 0, 0, 0x80}));
    // The working bitmap is the same rendering, premultiplied.
    EXPECT_EQ(bitmap.Pixel(2, 2), RGB(0x80, 0, 0));
    // At full alpha premultiplying changes nothing, so the colour is the one in the drawing,
    // whereas the half-transparent red above has come down from 0xFF to 0x80.
    EXPECT_EQ(bitmap.Pixel(24, 24), RGB(0x20, 0x80, 0x40));

    // A third of the drawing's size: pixel 8, 8 covers 24 to 27 of the original, well inside the
    // circle, and pixel 1, 1 covers 3 to 6, inside the red square and clear of the circle. Neither
    // touches an edge, so both can be checked exactly.
    const TRgbaImage icon = drawing->Render(16, 16);
    ASSERT_EQ(icon.Width, 16);
    ASSERT_EQ(icon.Height, 16);
    ExpectCloseToLibrsvg(icon, kSquareDrawing, kEdgeTolerance);
    EXPECT_EQ(StraightAt(icon, 8, 8), (Bytes{0x20, 0x80, 0x40, 0xFF}));
    EXPECT_EQ(StraightAt(icon, 1, 1), (Bytes{0xFF, 0, 0, 0x80}));
}

// Going from 20 x 10 to 16 x 16 scales the two axes differently. The border between the colours
// moves from x = 10 to 10 * 16 / 20 = 8, so columns 7 and 8 lie on either side of it and have to
// be free of any mixture.
TEST(SvgDrawing, IconSizesStretchTheDrawingToTheSquare) {
    test::ScratchDir folder;
    // 20 x 10: red on the left half, half-transparent blue on the right.
    const std::string wide = kSvgHead + R"(width="20" height="10"><rect width="10" height="10" fill="#ff0000"/>)"
                                        R"(<rect x="10" width="10" height="10" fill="#0000ff" fill-opacity="0.5"/></svg>)";
    std::shared_ptr<const TScalableDrawing> drawing;
    const TBitmap bitmap = LoadSvgFile(WriteText(folder, "wide.svg", wide), nullptr, &drawing);
    ASSERT_EQ(bitmap.Width(), 20);
    ASSERT_EQ(bitmap.Height(), 10);
    const TRgbaImage icon = drawing->Render(16, 16);
    // Had the proportions been kept, the picture would be 16 x 8 with transparent bands above and
    // below, and rows 0 and 15 would show it.
    for (int y : {0, 7, 15}) {
        EXPECT_EQ(StraightAt(icon, 0, y), (Bytes{0xFF, 0, 0, 0xFF})) << y;
        EXPECT_EQ(StraightAt(icon, 7, y), (Bytes{0xFF, 0, 0, 0xFF})) << y;
        EXPECT_EQ(StraightAt(icon, 8, y), (Bytes{0, 0, 0xFF, 0x80})) << y;
        EXPECT_EQ(StraightAt(icon, 15, y), (Bytes{0, 0, 0xFF, 0x80})) << y;
    }
}

TEST(SvgDrawing, OwnSizeComesFromWidthAndHeightElseTheViewBox) {
    test::ScratchDir folder;
    struct SizeCase {
        const char* attributes;
        int width, height;
    };
    // A height of 20.5 becomes 21. Percentages do not count as a size of their own, so the viewBox
    // supplies it, whatever its origin. With one absolute side the other follows by proportion: 64
    // * 8 / 16 = 32, and 0.5in is 48 pixels, which gives 48 * 30 / 12 = 120.
    const std::vector<SizeCase> cases = {
        {R"(width="30" height="20")", 30, 20},
        {R"(width="30px" height="20.5px" viewBox="0 0 3 2")", 30, 21},
        {R"(width="1in" height="0.5in")", 96, 48},
        {R"(viewBox="0 0 40 25")", 40, 25},
        {R"(width="100%" height="100%" viewBox="-5 -5 12 7")", 12, 7},
        // One absolute side: the other follows the viewBox.
        {R"(width="64" viewBox="0 0 16 8")", 64, 32},
        {R"(width="50%" height="0.5in" viewBox="0 0 30 12")", 120, 48},
    };
    for (const SizeCase& c : cases) {
        // The attributes are added to each failure message, as the same file name serves all the
        // cases.
        SCOPED_TRACE(c.attributes);
        const std::string svg = kSvgHead + c.attributes + R"(><rect width="4" height="4"/></svg>)";
        const TBitmap bitmap = LoadSvgFile(WriteText(folder, "size.svg", svg));
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
    }

    // Without a width, a height or a viewBox no size can be derived, and the load has to fail with
    // this text rather than fall back on a default size.
    const std::string sizeless = WriteText(folder, "sizeless.svg", kSvgHead + R"(><rect width="4" height="4"/></svg>)");
    EXPECT_EQ(test::ExceptionText([&] { LoadSvgFile(sizeless); }),
              "Reading SVG image \"" + sizeless + "\" failed - the drawing has neither a width and height nor a viewBox");
}

// A PNG of width x height RGB whose image data hold one pixel of the colour: a whole
// picture at 1 x 1, a header that announces more than the file holds at any other size.
std::string PngOfOneColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t width = 1,
                           std::uint32_t height = 1) {
    // Builds one PNG chunk: length, type, data and checksum, with the numbers highest byte first.
    // The length counts the data alone.
    auto chunk = [](const char* type, const Bytes& data) {
        Bytes out = {std::uint8_t(data.size() >> 24), std::uint8_t(data.size() >> 16), std::uint8_t(data.size() >> 8),
                     std::uint8_t(data.size())};
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(type[i]));
        out.insert(out.end(), data.begin(), data.end());
        // The checksum covers the type and the data but not the length, so it starts with the four
        // letters and is carried on over the data.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));  // a null buffer restarts the sum
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(crc >> shift));
        return out;
    };
    // One row of one pixel: a PNG row begins with the number of its filter, 0 for none, and the
    // three colour bytes follow.
    const Bytes raw = {0, r, g, b};
    Bytes compressed(64);
    // compress takes the room available in this variable and leaves the number of bytes written in
    // it, to which the buffer is then cut. For four bytes of input, 64 are plenty.
    uLongf compressedSize = compressed.size();
    compress(compressed.data(), &compressedSize, raw.data(), raw.size());
    compressed.resize(compressedSize);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // PNG wants IHDR first and IEND last. After the width and height, IHDR says 8 bits per channel
    // and colour type 2, which is RGB. The checksums are right even where the size is a false
    // claim, so a reader cannot dismiss the file as corrupt on their account.
    for (const Bytes& part : {chunk("IHDR", {std::uint8_t(width >> 24), std::uint8_t(width >> 16), std::uint8_t(width >> 8),
                                             std::uint8_t(width), std::uint8_t(height >> 24), std::uint8_t(height >> 16),
                                             std::uint8_t(height >> 8), std::uint8_t(height), 8, 2, 0, 0, 0}), chunk("IDAT", compressed),
                              chunk("IEND", {})})
        png.insert(png.end(), part.begin(), part.end());
    return std::string(png.begin(), png.end());
}

// Three bytes make 24 bits, written as four digits of 6 bits each, with '=' for bytes that are not
// there. The two bytes FF 00 give the values 63, 48 and 0, and so "/wA=".
std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first: where char is signed, 0x89, the first byte of
        // a PNG, would otherwise spread ones over the upper bits.
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= std::uint8_t(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// Each reference has its own 4-pixel column, so a failure at some x tells which kind was followed:
// 0 to 3 the file URL, 4 to 7 the relative name, 8 to 11 the XInclude.
TEST(SvgDrawing, ReferencesToOtherFilesAreNotFollowed) {
    test::ScratchDir folder;
    // The file really exists, and so do red.svg and style.css below. Transparent columns therefore
    // mean that a reference was not followed, not that its target was missing.
    const std::string red = folder.File("red.png");
    const std::string redPng = PngOfOneColour(0xFF, 0, 0);
    test::WriteFileBytes(red, Bytes(redPng.begin(), redPng.end()));
    // An absolute file URL, a name beside the drawing, an XInclude and a style sheet by
    // URL; a picture embedded as a data: URL is part of the file and shows.
    const std::string svg =
        R"(<?xml-stylesheet type="text/css" href="style.css"?>)" + kSvgHead +
        R"(xmlns:xi="http://www.w3.org/2001/XInclude" width="16" height="4">)"
        R"(<image x="0" width="4" height="4" xlink:href="file://)" + red + R"("/>)"
        R"(<image x="4" width="4" height="4" href="red.png"/>)"
        R"svg(<g transform="translate(8 0)"><xi:include href="red.svg"/></g>)svg"
        R"(<image x="12" width="4" height="4" href="data:image/png;base64,)" + Base64(PngOfOneColour(0, 0xFF, 0)) +
        R"("/></svg>)";
    WriteText(folder, "red.svg", kSvgHead + R"(width="4" height="4"><rect width="4" height="4" fill="red"/></svg>)");
    // If this sheet were applied it would give the drawing a red background, which the alpha check
    // on the first twelve columns would catch.
    WriteText(folder, "style.css", "svg { background: red } * { fill: red }");
    TRgbaImage straight;
    LoadSvgFile(WriteText(folder, "references.svg", svg), &straight);
    ASSERT_EQ(straight.Width, 16);
    // Alpha alone is checked, as anything drawn here at all would be wrong, whatever its colour.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(StraightAt(straight, x, 1)[3], 0) << x;
    EXPECT_EQ(StraightAt(straight, 13, 1), (Bytes{0, 0xFF, 0, 0xFF}));
}

// Returns a string rather than bytes so that the result can go into WriteText, or into Gzip once
// more for a file compressed twice.
std::string Gzip(const std::string& text) {
    const Bytes bytes = test::GzipBytes(text);
    return std::string(bytes.begin(), bytes.end());
}

TEST(SvgDrawing, CompressedDrawingsLoadAsThePlainOnes) {
    test::ScratchDir folder;
    TRgbaImage plain, compressed;
    LoadSvgFile(WriteText(folder, "plain.svg", kSquareDrawing), &plain);
    LoadSvgFile(WriteText(folder, "packed.svgz", Gzip(kSquareDrawing)), &compressed);
    EXPECT_EQ(compressed.Width, 48);
    // Equal to the byte, without a tolerance: once inflated, both files hold the same text.
    EXPECT_EQ(compressed.Pixels, plain.Pixels);
}

// The url goes into the attribute as it stands, with no escaping. One of the cases below relies on
// this to pass a character reference through to the XML parser; a quote in it would end the
// attribute.
std::string EmbeddingPicture(const std::string& url) {
    return kSvgHead + R"(width="16" height="16"><image width="16" height="16" href=")" + url + R"("/></svg>)";
}

TEST(SvgDrawing, HostileAndDamagedFilesGiveTheLoadError) {
    test::ScratchDir folder;
    // 40 MiB of spaces, which gzip packs into a small fraction of that: the file is small and only
    // inflating it is costly.
    const std::string spaces(std::size_t(40) << 20, ' ');
    // gdk-pixbuf would reserve 1.2 GB for this before it found the data missing.
    const std::string bomb = PngOfOneColour(1, 2, 3, 20000, 20000);
    // An empty reason means that the wording comes from elsewhere and is not pinned down; some
    // reason has to be given all the same.
    struct HostileCase {
        const char* name;
        std::string content;
        std::string reason;
    };
    // Built from the limit itself, so that changing the limit does not break the expected message.
    const std::string tooSlow =
        "the drawing takes longer than " + std::to_string(kSvgRenderTimeLimit.count()) + " ms to render";
    // The embedded picture has to be found however it is written: plainly, with the 'd' of "data:"
    // as the reference &#100;, or inside a second drawing that is itself embedded in Base64.
    // Looking for "data:" in the raw text would find the first of these but miss the bomb in the
    // others.
    const std::vector<HostileCase> cases = {
        {"huge.svg", kSvgHead + R"(width="100000" height="100000"/>)", "the picture is too large (100000 x 100000 pixels)"},
        {"big_for_its_file.svg", kSvgHead + R"(width="8000" height="8000"/>)",
         "the file is too short for the picture it announces"},
        {"bomb.svgz", Gzip(kSvgHead + R"(width="4" height="4">)" + spaces + "</svg>"),
         "the compressed drawing is damaged or too large"},
        {"double.svgz", Gzip(Gzip(kSquareDrawing)), "the compressed drawing is damaged or too large"},
        {"truncated.svgz", Gzip(kSquareDrawing).substr(0, 40), "the compressed drawing is damaged or too large"},
        {"embedded_bomb.svg", EmbeddingPicture("data:image/png;base64," + Base64(bomb)),
         "the file is too short for the picture it announces"},
        {"encoded_embedded_bomb.svg", EmbeddingPicture("&#100;ata:image/png;base64," + Base64(bomb)),
         "the file is too short for the picture it announces"},
        {"nested_embedded_bomb.svg",
         EmbeddingPicture("data:image/svg+xml;base64," +
                          Base64(EmbeddingPicture("data:image/png;base64," + Base64(bomb)))),
         "the file is too short for the picture it announces"},
        // librsvg would work on this for minutes.
        {"slow.svg",
         kSvgHead + R"svg(width="1000" height="1000"><filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="100000"/>)svg"
                    R"svg(</filter><rect width="1000" height="1000" filter="url(#t)"/></svg>)svg",
         tooSlow},
        // librsvg parses for seconds before its own limit of a million elements stops it.
        {"elements.svg", kSvgHead + R"(width="4" height="4">)" + [] {
             // 1.2 million elements of four characters make 4.8 MB of text, enough to pass the
             // limit of a million.
             std::string groups;
             for (int i = 0; i < 1200000; ++i) groups += "<g/>";
             return groups;
         }() + "</svg>",
         ""},
        {"not_xml.svg", "this is no drawing", ""},
        {"unclosed.svg", kSvgHead + R"(width="4" height="4"><rect)", ""},
        {"not_svg.svg", R"(<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>)", ""},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteText(folder, c.name, c.content);
        const std::string error = test::ExceptionText([&] { LoadSvgFile(path); });
        const std::string prefix = "Reading SVG image \"" + path + "\" failed - ";
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the prefix, without searching the rest.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_GT(error.size(), prefix.size()) << error;
        // The message has to stay on one line, even where the reason is taken over from a parser
        // that may report several.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        if (!c.reason.empty()) {
            // substr throws when its start lies beyond the end. The checks above do not stop the
            // test, so a message shorter than the prefix can get here, and min turns it into an
            // ordinary mismatch.
            EXPECT_EQ(error.substr(std::min(error.size(), prefix.size())), c.reason);
        }
    }
    // An empty file is not damaged: it loads as an empty bitmap and raises no error.
    EXPECT_TRUE(LoadSvgFile(WriteText(folder, "empty.svg", "")).Empty());
}

}  // namespace
}  // namespace pictavo
