/*
 * Checks how the first directory of a TIFF file is turned into a TIFD's fields, and which files
 * are refused. Most tests run three times, over the file as bytes in memory, as a Qt stream and as
 * a file descriptor, and expect the same fields from each. A test describes entries to a
 * TiffBuilder, builds the bytes and hands them to ParsedDirectory, which picks the parser by its
 * Variant and exposes the result as ifd. The tests name tags and value types by their TIFF
 * numbers, such as 273 for strip offsets, 3 for SHORT and 4 for LONG.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "tests/tiff/tiff_fixture.h"
#include "tiff/tiff_directory.h"
#include "tiff/tiff_error.h"

namespace pictavo {
namespace {

using test::Bytes;
using test::TiffBuilder;

// The three ways of parsing, each over the same file bytes.
enum class Variant { Memory, Stream, File };

// Keeps its own copy of the bytes, since the callers mostly pass a temporary. An ifd parsed from
// memory depends on that copy, so it must not be used after this object is gone. Whatever the
// parser throws leaves the constructor.
class ParsedDirectory {
public:
    ParsedDirectory(const Bytes& file, Variant variant) : file_(file) {
        switch (variant) {
            case Variant::Memory: {
                // The offset of the first directory, bytes 4 to 7 in little-endian order, which
                // this parser takes as an argument. A file too short to hold it passes 0 and
                // leaves the refusal to the parser.
                const std::uint32_t shift =
                    file_.size() < 8 ? 0
                                     : std::uint32_t(file_[4]) | (std::uint32_t(file_[5]) << 8) |
                                           (std::uint32_t(file_[6]) << 16) |
                                           (std::uint32_t(file_[7]) << 24);
                ifd = TIFD::ReadCreate(file_, shift);
                break;
            }
            case Variant::Stream: {
                QByteArray bytes(reinterpret_cast<const char*>(file_.data()), qsizetype(file_.size()));
                // Buffer and bytes end with this block while ifd lives on, so a directory read
                // from a stream must own whatever the tests look at later.
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                ifd = TIFD::CreateFromStream(buffer);
                break;
            }
            case Variant::File: {
                QTemporaryDir dir;
                const std::string path = dir.filePath("d.tif").toStdString();
                test::WriteFileBytes(path, file_);
                const int fd = ::open(path.c_str(), O_RDONLY);
                // Deliberately not an ETiffError: ExpectBadFormat does not catch it, so a fixture
                // that cannot be opened fails the test instead of passing for a refused file.
                if (fd < 0) throw std::runtime_error("cannot open the fixture");
                try {
                    // The descriptor is closed here on both paths. Without the catch, each file
                    // that the parser refuses would leave one open.
                    ifd = TIFD::CreateFromFile(fd);
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                ::close(fd);
                break;
            }
        }
    }
    TIFD ifd;

private:
    Bytes file_;  // the memory variant refers into it
};

class DirectoryVariants : public ::testing::TestWithParam<Variant> {};

// The last argument names each run after its variant, so a failure shows which parser it came
// from. The names must stay distinct, and a new Variant would need its own case because the
// default answers "File".
INSTANTIATE_TEST_SUITE_P(AllParsers, DirectoryVariants,
                         ::testing::Values(Variant::Memory, Variant::Stream, Variant::File),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Variant::Memory: return std::string("Memory");
                                 case Variant::Stream: return std::string("Stream");
                                 default: return std::string("File");
                             }
                         });

TEST_P(DirectoryVariants, AbsentTagsTakeTheirDefaults) {
    TiffBuilder b;
    b.Add(256, 3, {5});
    b.Add(257, 3, {7});
    b.Add(273, 4, {8});
    ParsedDirectory d(b.Build(), GetParam());
    EXPECT_EQ(d.ifd.Width, 5u);
    EXPECT_EQ(d.ifd.Lenght, 7u);
    EXPECT_EQ(d.ifd.FillOrder, 1);
    EXPECT_EQ(d.ifd.Orientation, 1);
    // 2^32 - 1, the TIFF default, which puts the whole picture into one strip.
    EXPECT_EQ(d.ifd.RowsPerStrip, 4294967295u);
    EXPECT_EQ(d.ifd.BitsPerSample, 1);
    EXPECT_EQ(d.ifd.SamplesPerPixel, 1);
    EXPECT_EQ(d.ifd.BitsPerPixel, 1u);
    EXPECT_EQ(d.ifd.PhotometricInterpretation, 0);
    EXPECT_EQ(d.ifd.Compression, 1);
    EXPECT_EQ(d.ifd.PlanarConfiguration, 1);
    EXPECT_FALSE(d.ifd.Prediction);
    EXPECT_FALSE(d.ifd.HasColorMap());
    // Stays 0 although the file holds three entries, so it is not the number of entries read.
    EXPECT_EQ(d.ifd.TagCount, 0);
    EXPECT_TRUE(d.ifd.PTags.empty());
    EXPECT_EQ(d.ifd.CompBits, 5);  // 5 one-bit pixels
}

// A zero that is really stored must give the same result as a missing tag; TIFF defines no such
// value for either field.
TEST_P(DirectoryVariants, StoredZeroFillOrderAndOrientationBecomeOne) {
    TiffBuilder b;
    b.Add(266, 3, {0});
    b.Add(273, 4, {8});
    b.Add(274, 3, {0});
    ParsedDirectory d(b.Build(), GetParam());
    EXPECT_EQ(d.ifd.FillOrder, 1);
    EXPECT_EQ(d.ifd.Orientation, 1);
}

TEST_P(DirectoryVariants, MultiValuedEntriesAreReadAsStored) {
    struct Case {
        std::vector<std::uint32_t> bitsPerSample;
        std::uint16_t type, samples;
        std::uint32_t bitsPerPixel;
    };
    // 8,8,8 lies out of line; 8,8 (a grey image with an extra sample) inside the entry;
    // BYTE values likewise.
    for (const Case& c : {Case{{8, 8, 8}, 3, 3, 24}, Case{{8, 8}, 3, 2, 16},
                          Case{{8, 8, 8, 8}, 1, 4, 32}, Case{{4}, 3, 1, 4}}) {
        TiffBuilder b;
        b.Add(258, c.type, c.bitsPerSample);
        b.Add(273, 4, {8});
        b.Add(277, 3, {c.samples});
        ParsedDirectory d(b.Build(), GetParam());
        EXPECT_EQ(d.ifd.BitsPerSample, c.bitsPerSample[0]);
        EXPECT_EQ(d.ifd.BitsPerPixel, c.bitsPerPixel);
    }
}

// One LONG fills the entry's four bytes, so 1234 is the strip offset itself and not the place
// where a list of offsets lies.
TEST_P(DirectoryVariants, SingleStripTakesTheEntriesOwnValues) {
    TiffBuilder b;
    b.Add(273, 4, {1234});
    b.Add(279, 4, {567});
    ParsedDirectory d(b.Build(), GetParam());
    ASSERT_EQ(d.ifd.StripeCount, 1u);
    EXPECT_EQ(d.ifd.OffSets, std::vector<std::uint32_t>{1234});
    EXPECT_EQ(d.ifd.ByteCounts, std::vector<std::uint32_t>{567});
    EXPECT_EQ(d.ifd.StripOffSet, 1234u);
    EXPECT_EQ(d.ifd.StripeByteCounts, 567u);
}

TEST_P(DirectoryVariants, StripArraysOfLongAndShortValues) {
    // With three values both types lie outside the entry, 12 bytes as LONG and 6 as SHORT. Reading
    // them with the wrong element size would mix neighbouring values.
    for (std::uint16_t type : {std::uint16_t(4), std::uint16_t(3)}) {
        TiffBuilder b;
        b.Add(273, type, {100, 200, 300});
        b.Add(279, type, {10, 20, 30});
        ParsedDirectory d(b.Build(), GetParam());
        EXPECT_EQ(d.ifd.StripeCount, 3u);
        EXPECT_EQ(d.ifd.OffSets, (std::vector<std::uint32_t>{100, 200, 300}));
        EXPECT_EQ(d.ifd.ByteCounts, (std::vector<std::uint32_t>{10, 20, 30}));
        EXPECT_EQ(d.ifd.StripOffSet, 100u);
        EXPECT_EQ(d.ifd.StripeByteCounts, 10u);
    }
    // Two SHORT values fit inside the entry.
    TiffBuilder b;
    b.Add(273, 3, {100, 200});
    b.Add(279, 3, {10, 20});
    ParsedDirectory d(b.Build(), GetParam());
    EXPECT_EQ(d.ifd.OffSets, (std::vector<std::uint32_t>{100, 200}));
    EXPECT_EQ(d.ifd.ByteCounts, (std::vector<std::uint32_t>{10, 20}));
}

TEST_P(DirectoryVariants, OnlyPredictorTwoSetsPrediction) {
    // -1 leaves the tag out; the others are stored as they are.
    for (int predictor : {-1, 1, 2, 3}) {
        TiffBuilder b;
        b.Add(273, 4, {8});
        if (predictor >= 0) b.Add(317, 3, {std::uint32_t(predictor)});
        ParsedDirectory d(b.Build(), GetParam());
        EXPECT_EQ(d.ifd.Prediction, predictor == 2) << predictor;
    }
}

TEST_P(DirectoryVariants, ColorMapOwnedExceptInMemory) {
    // The map holds 256 reds, then 256 greens, then 256 blues, so one entry's three parts lie 256
    // values apart.
    std::vector<std::uint32_t> map(768, 0);
    map[5] = 32768;        // red of entry 5
    map[256 + 5] = 65535;  // green
    map[512 + 5] = 255;    // blue
    TiffBuilder b;
    b.Add(273, 4, {8});
    b.Add(320, 3, map);
    ParsedDirectory d(b.Build(), GetParam());
    ASSERT_TRUE(d.ifd.HasColorMap());
    EXPECT_EQ(d.ifd.ColorMapValues(), 768u);
    // The memory parser leaves the map in the file's bytes, so it reports no palette of its own.
    // The other two have nothing to refer to once the source is closed, and hold all 768 values.
    if (GetParam() == Variant::Memory) {
        EXPECT_FALSE(d.ifd.PaletteCreated());
        EXPECT_EQ(d.ifd.PaletteVolume(), 0u);
    } else {
        EXPECT_TRUE(d.ifd.PaletteCreated());
        EXPECT_EQ(d.ifd.PaletteVolume(), 768u);
    }
    // 16-bit values come back reduced: sqrt(32768 + 1) rounds to 181, less 1 gives 180, and 255
    // gives 16 - 1 = 15.
    EXPECT_EQ(d.ifd.GetColor(5, 0), 180);
    EXPECT_EQ(d.ifd.GetColor(5, 1), 255);
    EXPECT_EQ(d.ifd.GetColor(5, 2), 15);
    EXPECT_EQ(d.ifd.GetColor(4, 0), 0);
    // Beyond the map: nothing is read.
    EXPECT_EQ(d.ifd.GetColor(0, 3), 0);
}

TEST_P(DirectoryVariants, OnlyTheFirstDirectoryIsRead) {
    TiffBuilder b;
    b.Add(256, 3, {10});
    b.Add(273, 4, {8});
    b.Add(256, 3, {99}, 1);
    b.Add(273, 4, {8}, 1);
    const Bytes file = b.Build();
    ParsedDirectory d(file, GetParam());
    EXPECT_EQ(d.ifd.Width, 10u);
    // The second directory lies at the offset stored after the first one's two entries.
    const std::uint32_t first = file[4] | (file[5] << 8);
    // The entry count takes 2 bytes and the two entries 12 each. Only the low two bytes of each
    // offset are read, which is enough while the file stays below 64 KB.
    const std::uint32_t link = first + 2 + 24;
    EXPECT_EQ(d.ifd.NextIFD, std::uint32_t(file[link] | (file[link + 1] << 8)));
    EXPECT_NE(d.ifd.NextIFD, 0u);
}

// The entry read last overwrites the earlier one, so the order in the file decides.
TEST_P(DirectoryVariants, LaterDuplicateEntryStands) {
    TiffBuilder b;
    b.Add(256, 3, {10});
    b.Add(256, 3, {20});
    b.Add(273, 4, {8});
    ParsedDirectory d(b.Build(), GetParam());
    EXPECT_EQ(d.ifd.Width, 20u);
}

// Both values need more than 16 bits: cut down to a SHORT, 70000 would become 4464 and 65536 would
// become 0.
TEST_P(DirectoryVariants, FullWidthsAreKept) {
    TiffBuilder b;
    b.Add(256, 4, {70000});
    b.Add(257, 4, {65536});
    b.Add(273, 4, {8});
    ParsedDirectory d(b.Build(), GetParam());
    EXPECT_EQ(d.ifd.Width, 70000u);
    EXPECT_EQ(d.ifd.Lenght, 65536u);
}

// Returning normally counts as a failure, and so does a different kind of exception, which is not
// caught here and ends the test.
void ExpectBadFormat(const Bytes& file, Variant variant) {
    try {
        ParsedDirectory d(file, variant);
        ADD_FAILURE() << "parsed a file it must refuse";
    } catch (const ETiffError& e) {
        EXPECT_TRUE(e.BadFormat()) << e.what();
        EXPECT_EQ(e.Code(), ETiffError::ERROR_BAD_FORMAT);
    }
}

TEST_P(DirectoryVariants, RefusesWhatLiesOutsideTheModelOrTheFile) {
    std::vector<std::pair<const char*, Bytes>> cases;
    {
        TiffBuilder b;
        b.Add(273, 4, {8});
        cases.emplace_back("big-endian", b.Build('M', 'M'));
        cases.emplace_back("wrong magic", b.Build('I', 'I', 43));
        // Three bytes, too short even for the offset of the first directory.
        cases.emplace_back("no header", Bytes{'I', 'I', 42});
        Bytes pointsOutside = b.Build();
        test::Put32(pointsOutside, 4, 1u << 30);
        cases.emplace_back("directory outside", pointsOutside);
        Bytes cutEntries = b.Build();
        cutEntries.resize(cutEntries.size() - 6);
        cases.emplace_back("entries cut off", cutEntries);
    }
    {
        TiffBuilder b;
        // One entry more than the 256 that DirectoryOfExactly256EntriesIsRead expects to be
        // accepted.
        for (int i = 0; i < 257; ++i) b.Add(std::uint16_t(1000 + i), 3, {1});
        cases.emplace_back("257 entries", b.Build());
    }
    {
        TiffBuilder b;
        // Three LONGs cannot fit inside the entry, so the raw value is an offset, here 1 GB into a
        // tiny file.
        b.AddRaw(273, 4, 3, 1u << 30);
        cases.emplace_back("strip offsets outside", b.Build());
    }
    {
        TiffBuilder b;
        b.Add(273, 4, {8, 8});
        b.AddRaw(279, 4, 2, 0xFFFFFFF0u);
        cases.emplace_back("byte counts outside", b.Build());
    }
    {
        TiffBuilder b;
        // The size must not be worked out in 32 bits: 0xFFFFFFFF * 4 would wrap to 0xFFFFFFFC, and
        // adding the offset 8 would give an end of 4, which looks as if it lay inside the file.
        b.AddRaw(273, 4, 0xFFFFFFFFu, 8);
        cases.emplace_back("huge strip count", b.Build());
    }
    {
        TiffBuilder b;
        b.Add(273, 4, {8});
        // Starts inside the file but needs 768 * 2 = 1536 bytes, so checking only the start would
        // let it pass.
        b.AddRaw(320, 3, 768, 16);
        cases.emplace_back("colour map outside", b.Build());
    }
    {
        TiffBuilder b;
        // Two LONGs take eight bytes, so even the first value, the only one a width needs, has to
        // be fetched from the offset.
        b.AddRaw(256, 4, 2, 0xFFFFFF00u);
        b.Add(273, 4, {8});
        cases.emplace_back("first value outside", b.Build());
    }
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        ExpectBadFormat(file, GetParam());
    }
}

TEST_P(DirectoryVariants, DirectoryOfExactly256EntriesIsRead) {
    TiffBuilder b;
    b.Add(256, 3, {3});
    b.Add(273, 4, {8});
    // 254 entries with other tags, besides width and strip offsets, make 256.
    for (int i = 0; i < 254; ++i) b.Add(std::uint16_t(1000 + i), 3, {1});
    ParsedDirectory d(b.Build(), GetParam());
    EXPECT_EQ(d.ifd.Width, 3u);
}

TEST(TiffDirectory, ColorReductionIsTheRoundedSquareRoot) {
    // 1 and 2 lie on either side of the first rounding step: sqrt(2) rounds to 1 and gives 0,
    // sqrt(3) rounds to 2 and gives 1. 65280 is the smallest value that reaches 255.
    const std::pair<std::uint16_t, int> known[] = {{0, 0},       {1, 0},      {2, 1},
                                                   {255, 15},    {16384, 127}, {32768, 180},
                                                   {65280, 255}, {65535, 255}};
    for (const auto& [value, reduced] : known)
        EXPECT_EQ(TIFD::ReduceColorValue(value), reduced) << value;
    // The counter is wider than the value it tests; a 16-bit one would wrap to 0 after 65535 and
    // the loop would never end.
    for (std::uint32_t v = 0; v <= 65535; ++v)
        ASSERT_EQ(TIFD::ReduceColorValue(std::uint16_t(v)),
                  std::lround(std::sqrt(double(v) + 1.0)) - 1)
            << v;
}

TEST(TiffDirectory, StreamMustBeOpenAndSeekable) {
    // A QBuffer is not open until open() is called, so the parser must refuse it before reading.
    QBuffer closed;
    EXPECT_THROW(TIFD::CreateFromStream(closed), ETiffError);
}

}  // namespace
}  // namespace pictavo
