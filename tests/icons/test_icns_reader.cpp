// Reading ICNS files: the element list, run-length colour with its mask, ARGB planes, PNG
// and JPEG 2000 elements, damaged data; and files written by libicns' png2icns.

#include "icons/icns_file.h"
#include "icons/icns_reader.h"
#include "icons/png_encoder.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icns_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TKind = TIcnsElement::TKind;
using test::ExceptionText;
using test::IcnsBuilder;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A run of count (3 to 130) copies of value.
Bytes Repeat(int count, std::uint8_t value) { return {std::uint8_t(count + 125), value}; }

// Literal bytes (1 to 128 of them).
Bytes Literal(const Bytes& bytes) { return Join({{std::uint8_t(bytes.size() - 1)}, bytes}); }

// Values are cut to a byte, so they wrap after 255. Counting(256) used as a mask gives each of the
// 256 pixels an alpha equal to its index.
Bytes Counting(int count, int from = 0) {
    Bytes bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) bytes[std::size_t(i)] = std::uint8_t(from + i);
    return bytes;
}

std::array<int, 4> Pixel(const TRgbaImage& image, int index) {
    const std::uint8_t* p = image.Pixels.data() + 4 * std::size_t(index);
    return {p[0], p[1], p[2], p[3]};
}

// Gives the first element of that type as a reference into the list, which has to outlive it.
// Throwing makes a missing type fail the test at once.
const TIcnsElement& Find(const std::vector<TIcnsElement>& elements, const std::string& type) {
    for (const TIcnsElement& element : elements)
        if (element.Type == type) return element;
    throw std::runtime_error("no element " + type);
}

// 16 x 16 planes: red two runs of 128; green 128 literal bytes then a run; blue literals
// and runs of several lengths.
const Bytes kIs32 = Join({Repeat(128, 10), Repeat(128, 20), Literal(Counting(128)), Repeat(128, 0x55), Literal({1, 2}),
                          Repeat(3, 9), Repeat(128, 7), Repeat(123, 8)});

TEST(IcnsReader, RunLengthColourTakesItsMask) {
    const Bytes mask = Counting(256);
    const Bytes file = IcnsBuilder().Add("TOC ", Bytes(16, 0)).Add("is32", kIs32).Add("s8mk", mask).Build();
    const std::vector<TIcnsElement> elements = ListIcnsElements(file);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].Kind, TKind::Other);
    EXPECT_EQ(elements[1].Type, "is32");
    EXPECT_EQ(elements[1].Kind, TKind::RunLengthRgb);
    // Offset points at the data: 8 bytes of file header, 24 for the TOC element (8 + 16) and 8 for
    // this element's own header. Length likewise leaves the header out.
    EXPECT_EQ(elements[1].Offset, 8u + 24u + 8u);
    EXPECT_EQ(elements[1].Length, kIs32.size());
    EXPECT_EQ(elements[2].Kind, TKind::Mask);

    // Only the colour element is passed, yet the alpha comes from s8mk: the decoder finds the mask
    // in the file itself.
    const TRgbaImage image = DecodeIcnsElement(file, elements[1]);
    ASSERT_EQ(image.Width, 16);
    ASSERT_EQ(image.Height, 16);
    // Most indices sit at the seams of the runs. Blue is 1, 2, then 9 for pixels 2 to 4, 7 for 5
    // to 132 and 8 from 133 on; red and green change at 128.
    const std::pair<int, std::array<int, 4>> expected[] = {
        {0, {10, 0, 1, 0}},          {1, {10, 1, 2, 1}},       {2, {10, 2, 9, 2}},    {4, {10, 4, 9, 4}},
        {5, {10, 5, 7, 5}},          {127, {10, 127, 7, 127}}, {128, {20, 0x55, 7, 128}},
        {132, {20, 0x55, 7, 132}},   {133, {20, 0x55, 8, 133}}, {255, {20, 0x55, 8, 255}},
    };
    for (const auto& [index, rgba] : expected) EXPECT_EQ(Pixel(image, index), rgba) << "pixel " << index;

    // The mask itself reads as white with its alpha; without a mask the colour is opaque.
    EXPECT_EQ(Pixel(DecodeIcnsElement(file, elements[2]), 77), (std::array<int, 4>{255, 255, 255, 77}));
    const Bytes unmasked = IcnsBuilder().Add("is32", kIs32).Build();
    EXPECT_EQ(Pixel(DecodeIcnsElement(unmasked, ListIcnsElements(unmasked)[0]), 0),
              (std::array<int, 4>{10, 0, 1, 255}));
}

TEST(IcnsReader, It32SkipsItsLeadingZeros) {
    Bytes planes;
    // Each plane is 128 * 128 = 16384 bytes, coded as 128 runs of 128. The last run is one higher,
    // so the final pixel reads 31, 61, 91 and shows whether the planes stayed aligned to their
    // end.
    for (std::uint8_t value : {30, 60, 90})
        for (int i = 0; i < 128; ++i) planes = Join({planes, Repeat(128, std::uint8_t(value + (i == 127)))});
    // The four zeros are optional, and both forms must give the same picture. Taken as run-length
    // data, they would be two literal zeros and shift the red plane by two pixels.
    for (const bool leadingZeros : {true, false}) {
        const Bytes file = IcnsBuilder()
                               .Add("it32", leadingZeros ? Join({{0, 0, 0, 0}, planes}) : planes)
                               .Add("t8mk", Bytes(128 * 128, 200))
                               .Build();
        const TRgbaImage image = DecodeIcnsElement(file, ListIcnsElements(file)[0]);
        ASSERT_EQ(image.Width, 128);
        EXPECT_EQ(Pixel(image, 0), (std::array<int, 4>{30, 60, 90, 200}));
        EXPECT_EQ(Pixel(image, 128 * 128 - 1), (std::array<int, 4>{31, 61, 91, 200}));
    }
}

TEST(IcnsReader, ArgbPlanesInTheirOrder) {
    // ic04: alpha, red, green, blue, 256 bytes each.
    const Bytes argb = Join({{'A', 'R', 'G', 'B'}, Repeat(128, 0), Repeat(128, 255), Literal(Counting(128)),
                             Literal(Counting(128, 128)), Repeat(130, 1), Repeat(126, 2), Repeat(128, 3), Repeat(128, 4)});
    const Bytes file = IcnsBuilder().Add("ic04", argb).Build();
    const TIcnsElement element = ListIcnsElements(file)[0];
    EXPECT_EQ(element.Kind, TKind::Argb);
    EXPECT_EQ(element.Width, 16);
    const TRgbaImage image = DecodeIcnsElement(file, element);
    EXPECT_EQ(Pixel(image, 0), (std::array<int, 4>{0, 1, 3, 0}));
    // Green switches from 1 to 2 after a run of 130, the longest possible, so between pixels 129
    // and 130; blue and alpha have already changed at 128.
    EXPECT_EQ(Pixel(image, 129), (std::array<int, 4>{129, 1, 4, 255}));
    EXPECT_EQ(Pixel(image, 130), (std::array<int, 4>{130, 2, 4, 255}));
}

TEST(IcnsReader, PngElementsOfAnyTypeWithTheirOwnSize) {
    const TRgbaImage picture = test::StraightPicture(40, 24);
    const Bytes png = EncodePng(picture);
    // The same 40 x 24 PNG goes under types meant for other sizes, under ic04, which can also hold
    // ARGB, and under the made-up zzzz. The data decides the kind and the size, not the type.
    const Bytes file = IcnsBuilder().Add("ic07", png).Add("icp4", png).Add("ic04", png).Add("zzzz", png).Build();
    for (const TIcnsElement& element : ListIcnsElements(file)) {
        SCOPED_TRACE(element.Type);
        EXPECT_EQ(element.Kind, TKind::Png);
        EXPECT_EQ(element.Width, 40);
        EXPECT_EQ(element.Height, 24);
        const TRgbaImage image = DecodeIcnsElement(file, element);
        EXPECT_EQ(image.Width, 40);
        EXPECT_EQ(image.Pixels, picture.Pixels);
    }
}

TEST(IcnsReader, Jpeg2000AndOtherElementsAreListedNotDecoded) {
    // Data counts as JPEG 2000 both in its boxed form, with the jP signature, and as a bare
    // codestream starting FF 4F FF 51.
    const Bytes jp2 = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0};
    const Bytes file = IcnsBuilder()
                           .Add("ic09", jp2)
                           .Add("ic10", {0xFF, 0x4F, 0xFF, 0x51, 0})
                           .Add("icnV", {0x42, 0, 0, 0})
                           .Add("ic08", {1, 2, 3})
                           .Build();
    const std::vector<TIcnsElement> elements = ListIcnsElements(file);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].Kind, TKind::Jpeg2000);
    // These few bytes hold no picture size, so the width comes from the type: 512 for ic09, 1024
    // for ic10.
    EXPECT_EQ(elements[0].Width, 512);
    EXPECT_EQ(elements[1].Kind, TKind::Jpeg2000);
    EXPECT_EQ(elements[1].Width, 1024);
    EXPECT_EQ(elements[2].Kind, TKind::Other);
    // ic08 is a picture type, but its three bytes are neither PNG nor JPEG 2000, so the content
    // makes it Other.
    EXPECT_EQ(elements[3].Kind, TKind::Other);
    EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(file, elements[0]); }),
              "The ICNS element ic09 is JPEG 2000, which Pictavo does not read");
    EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(file, elements[2]); }),
              "The ICNS element icnV holds no picture that Pictavo reads");
}

TEST(IcnsReader, RefusesFilesWhoseStructureIsWrong) {
    const Bytes sound = IcnsBuilder().Add("is32", kIs32).Build();
    // Copies the sound file and overwrites one big-endian length: at 4 that of the whole file, at
    // 12 that of the first element, whose type stands at 8.
    auto changed = [&](std::size_t at, std::uint32_t value) {
        Bytes file = sound;
        IcnsBuilder::SetBE32(file, at, value);
        return file;
    };
    // The header still announces the old length, so listing stops there and ignores the three
    // bytes.
    const Bytes trailing = Join({sound, {1, 2, 3}});
    EXPECT_EQ(ListIcnsElements(trailing).size(), 1u) << "bytes after the announced length are not elements";

    // Lengths include the 8-byte header they stand in, so 7 for the file and 4 for an element are
    // impossible.
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"not icns", Bytes{'i', 'c', 'o', 'n', 0, 0, 0, 8}, "The file is not an ICNS file"},
        {"too short", Bytes{'i', 'c', 'n', 's'}, "The file is not an ICNS file"},
        {"length below its header", changed(4, 7), "The ICNS file's length is wrong"},
        {"cut off", Bytes(sound.begin(), sound.end() - 1),
         "The ICNS file is cut off: it announces " + std::to_string(sound.size()) + " bytes and has " +
             std::to_string(sound.size() - 1)},
        {"element shorter than its header", changed(12, 4), "The ICNS element is32 has a wrong length (4 bytes)"},
        {"element beyond the file", changed(12, 0xFFFFFFF0u), "The ICNS element is32 has a wrong length (4294967280 bytes)"},
        {"half an element header", [&] {
             Bytes file = Join({sound, {'s', '8', 'm'}});
             // The announced length has to grow by the three bytes; otherwise they would be
             // ignored as trailing data instead of being read as the start of a header.
             IcnsBuilder::SetBE32(file, 4, std::uint32_t(file.size()));
             return file;
         }(), "The ICNS file ends inside an element's header"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExceptionText([&] { ListIcnsElements(c.file); }), c.message) << c.what;
}

TEST(IcnsReader, RefusesDamagedPictureData) {
    // 255 alpha bytes for 256 pixels. The colour element comes first and is the one decoded, yet
    // the error names s8mk, because the mask is read along with it.
    const Bytes shortMask = IcnsBuilder().Add("is32", kIs32).Add("s8mk", Bytes(255, 1)).Build();
    // Dropping the last two bytes removes blue's final run of 123. 7F promises 128 literals, but
    // two follow. 128 + 127 leaves one pixel of red, so a run of 3 would spill into green. The
    // broken PNG has its signature, so it is listed as PNG and fails only when decoded.
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"runs end early", IcnsBuilder().Add("is32", Bytes(kIs32.begin(), kIs32.end() - 2)).Build(),
         "The ICNS element is32 is damaged: its run-length data ends early"},
        {"literal ends early", IcnsBuilder().Add("is32", Literal(Counting(40))).Build(),
         "The ICNS element is32 is damaged: its run-length data ends early"},
        {"literal cut", IcnsBuilder().Add("is32", Bytes{0x7F, 1, 2}).Build(),
         "The ICNS element is32 is damaged: its run-length data ends early"},
        {"run crosses its plane", IcnsBuilder().Add("is32", Join({Repeat(128, 1), Repeat(127, 1), Repeat(3, 1)})).Build(),
         "The ICNS element is32 is damaged: a run goes beyond its pixels"},
        {"ARGB planes short", IcnsBuilder().Add("ic05", {'A', 'R', 'G', 'B', 0xFD, 0}).Build(),
         "The ICNS element ic05 is damaged: its run-length data ends early"},
        {"PNG damaged", IcnsBuilder().Add("ic07", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}).Build(),
         "The ICNS element ic07 is damaged: the PNG entry cannot be read"},
        {"mask short", shortMask, "The ICNS element s8mk is damaged: it is shorter than its pixels"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(c.file, ListIcnsElements(c.file).front()); }), c.message)
            << c.what;

    // An element that does not belong to the file, or whose sides disagree with its type.
    const Bytes file = IcnsBuilder().Add("is32", kIs32).Build();
    // A copy, so that its fields can be falsified; it is fetched afresh before the second change
    // to keep the two cases apart.
    TIcnsElement element = ListIcnsElements(file)[0];
    element.Width = 4096;
    EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(file, element); }), "The ICNS element is32 does not match its type");
    element = ListIcnsElements(file)[0];
    // The data starts at 16, and 16 + 0xFFFFFFFF wraps to 15 in 32 bits, which would look like an
    // end inside the file. The element must be refused all the same.
    element.Length = 0xFFFFFFFFu;
    EXPECT_EQ(ExceptionText([&] { DecodeIcnsElement(file, element); }),
              "The ICNS element is32 lies beyond the end of the file");
}

TEST(IcnsReader, ReadsOurOwnIcnsFilesBack) {
    std::vector<TRgbaImage> pictures;
    // Kept in the order of kIcnsSides, which the writer requires and which lets the loop below
    // find a picture by the position of its side.
    for (int side : kIcnsSides) pictures.push_back(test::StraightPicture(side, side));
    const Bytes file = EncodeIcnsFile(pictures);
    ASSERT_FALSE(file.empty());
    int pictureElements = 0;
    for (const TIcnsElement& element : ListIcnsElements(file)) {
        SCOPED_TRACE(element.Type);
        // Passes over the table of contents, which holds no picture.
        if (element.Kind == TKind::Other) continue;
        ++pictureElements;
        const TRgbaImage image = DecodeIcnsElement(file, element);
        const auto side = std::find(std::begin(kIcnsSides), std::end(kIcnsSides), image.Width);
        ASSERT_NE(side, std::end(kIcnsSides));
        EXPECT_EQ(image.Height, image.Width);
        EXPECT_EQ(image.Pixels, pictures[std::size_t(side - std::begin(kIcnsSides))].Pixels);
    }
    // Without this count, picture elements wrongly listed as Other would be skipped above and the
    // test would still pass.
    EXPECT_EQ(pictureElements, 10);  // ic04, ic05, ic07 to ic14
}

// libicns' png2icns writes 16 to 128 as run-length colour with masks and larger sides as
// JPEG 2000.
TEST(IcnsReader, ReadsWhatPng2icnsWrites) {
    if (std::system("command -v png2icns > /dev/null 2>&1") != 0) GTEST_SKIP() << "png2icns is not installed";
    test::ScratchDir dir;
    // The output file is named first, then the loop appends one PNG per side.
    std::string command = "png2icns " + dir.File("out.icns");
    const int sides[] = {16, 32, 48, 128, 256};
    std::map<int, TRgbaImage> pictures;
    for (int side : sides) {
        pictures[side] = test::StraightPicture(side, side);
        const std::string name = dir.File(std::to_string(side) + ".png");
        test::WriteFileBytes(name, EncodePng(pictures[side]));
        command += " " + name;
    }
    ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);
    const Bytes file = test::ReadFileBytes(dir.File("out.icns"));
    const std::vector<TIcnsElement> elements = ListIcnsElements(file);

    const std::pair<const char*, int> colours[] = {{"is32", 16}, {"il32", 32}, {"ih32", 48}, {"it32", 128}};
    for (const auto& [type, side] : colours) {
        SCOPED_TRACE(type);
        const TRgbaImage image = DecodeIcnsElement(file, Find(elements, type));
        ASSERT_EQ(image.Width, side);
        ASSERT_EQ(image.Height, side);
        // Compares alpha too, so the masks that png2icns wrote are checked along with the colours.
        EXPECT_EQ(image.Pixels, pictures[side].Pixels);
    }
    const TIcnsElement& large = Find(elements, "ic08");
    EXPECT_EQ(large.Kind, TKind::Jpeg2000);
    EXPECT_EQ(large.Width, 256);
}

}  // namespace
}  // namespace pictavo
