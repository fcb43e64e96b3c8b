// Saved TIFF files checked by independent readers: libtiff itself (when the tests are
// built with it) and libtiff's command-line tools (when they are installed), for every
// bitmap format and for straight RGBA pixels, uncompressed, LZW with and without
// differencing, and smoothed.

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tiff/tiff_write_helpers.h"
#include "tiff/tiff_image.h"

#ifdef PICTAVO_HAVE_LIBTIFF
#include <tiffio.h>

#include <cstdarg>
#endif

namespace pictavo {
namespace {

using test::ScratchDir;

using Mode = test::TSaveMode;
using test::SaveAs;

// Saves generated bitmaps in four modes and has readers other than the writer decode them. Two
// parameterised fixtures each write one file to a scratch directory in SetUp and keep the source
// image, from which the expected pixels or samples are worked out. The command-line tools must
// exit with 0 and print nothing on standard error; libtiff, where built in, must return the
// expected values. Its warnings and errors go through process-wide handlers, so a LibtiffMessages
// object has to exist before TIFFOpen is called.
struct ReaderCase {
    const char* name;
    TPixelFormat format;
    int width, height;
    Mode mode;
};

// Crosses nine sizes with four modes, 36 cases in all. The odd Grey4 width leaves half a byte over
// at the end of a row, since 301 pixels take 150.5 bytes, and one row of Rgb24Wide alone is 33000
// bytes.
std::vector<ReaderCase> Cases() {
    std::vector<ReaderCase> cases;
    struct Size {
        const char* name;
        TPixelFormat format;
        int width, height;
    };
    const Size sizes[] = {{"Bilevel", pf1bit, 300, 1000}, {"Grey4", pf4bit, 301, 250},
                          {"Grey8", pf8bit, 200, 200},   {"Rgb16", pf16bit, 130, 100},
                          {"Rgb24", pf24bit, 130, 100},  {"Rgb32", pf32bit, 131, 90},
                          {"Rgb24OnePixel", pf24bit, 1, 1}, {"Rgb24Wide", pf24bit, 11000, 3},
                          {"BilevelTall", pf1bit, 8, 40000}};
    for (const Size& s : sizes)
        for (const Mode mode : {Mode::None, Mode::Lzw, Mode::Lzw2, Mode::Smooth2})
            cases.push_back({s.name, s.format, s.width, s.height, mode});
    return cases;
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores, so
// an entry added to Cases() needs a name of its own.
std::string CaseName(const ::testing::TestParamInfo<ReaderCase>& info) {
    return std::string(info.param.name) + "_" + test::NameOf(info.param.mode);
}

class TiffWriteIndependentReaders : public ::testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override {
        const ReaderCase& c = GetParam();
        // The image outlives the save because the libtiff test computes its expected colours from
        // it, not from a second pattern.
        saved_.Assign(test::PatternBitmap(c.width, c.height, c.format));
        path_ = dir_.File("checked.tif");
        SaveAs(saved_, path_, c.mode);
    }
    int Range() const { return test::SmoothRangeOf(GetParam().mode); }

    ScratchDir dir_;
    TTiffImage saved_;
    std::string path_;
};

// --- libtiff's tools ---------------------------------------------------------------

bool HaveTool(const std::string& tool) {
    // Searches the folders a shell would search, with a fallback when PATH is unset. Empty PATH
    // elements, which a shell takes as the current directory, are passed over.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

struct ToolRun {
    // Stays -1 when the pipe can't be opened or the command doesn't exit normally, so a check for
    // 0 fails in those cases too.
    int status = -1;
    std::string errors;  // what the tool wrote on standard error
};

ToolRun RunTool(const std::string& arguments) {
    ToolRun run;
    // Standard output is discarded; standard error is what a warning goes to.
    const std::string command = arguments + " 2>&1 >/dev/null";
    // The order of the redirections matters: standard error is pointed at the pipe first, then
    // standard output alone moves to /dev/null. The other way round both would be discarded and no
    // warning would be seen.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    // Reading goes on until fread gives 0, so the tool has finished writing before pclose; closing
    // earlier could end it with SIGPIPE.
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.errors.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// GTEST_SKIP returns from this helper only, not from the test that called it. Both callers have
// nothing after the call; a check added there would still run after a skip. The paths stand
// between single quotes in the shell command, so they must not contain one.
void ExpectToolsReadWithoutComplaint(const std::string& path, const std::string& copy) {
    if (!HaveTool("tiffinfo") || !HaveTool("tiffcp")) GTEST_SKIP() << "libtiff-tools are not installed";
    // With -D tiffinfo also decompresses the image data; without it only the directory would be
    // examined.
    const ToolRun info = RunTool("tiffinfo -D '" + path + "'");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.errors, "");
    // Copying decodes every strip and writes them again.
    const ToolRun copied = RunTool("tiffcp -c none '" + path + "' '" + copy + "'");
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(copied.errors, "");
}

TEST_P(TiffWriteIndependentReaders, LibtiffToolsReadTheFileWithoutComplaint) {
    ExpectToolsReadWithoutComplaint(path_, dir_.File("copy.tif"));
}

// --- libtiff ---------------------------------------------------------------------

#ifdef PICTAVO_HAVE_LIBTIFF

std::vector<std::string>* gLibtiffMessages = nullptr;

// libtiff passes its handlers no user data, hence the global pointer to the current list. The
// module may be null, and text beyond 1023 characters is cut off.
void CollectMessage(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (gLibtiffMessages != nullptr)
        gLibtiffMessages->push_back(std::string(module != nullptr ? module : "") + ": " + text);
}

// Diverts libtiff's messages into a list for the object's lifetime. Only one may live at a time:
// the destructor sets the shared pointer to null, so an outer object would stop collecting once an
// inner one was gone.
class LibtiffMessages {
public:
    LibtiffMessages()
        : oldWarning_(TIFFSetWarningHandler(CollectMessage)),
          oldError_(TIFFSetErrorHandler(CollectMessage)) {
        gLibtiffMessages = &messages;
    }
    ~LibtiffMessages() {
        TIFFSetWarningHandler(oldWarning_);
        TIFFSetErrorHandler(oldError_);
        gLibtiffMessages = nullptr;
    }
    std::vector<std::string> messages;

private:
    TIFFErrorHandler oldWarning_, oldError_;
};

// Compares the RGBA conversion with the colours StoredColor gives for the saved image. The file is
// closed before the conversion result is asserted, so a failed read doesn't leave it open.
TEST_P(TiffWriteIndependentReaders, LibtiffGivesThePixelsBack) {
    const ReaderCase& c = GetParam();
    LibtiffMessages messages;
    TIFF* tif = TIFFOpen(path_.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Differencing only where libtiff has it: 8-bit samples.
    std::uint16_t predictor = 0;
    if (c.mode != Mode::None) {
        // pf16bit counts as eight-bit here, so with Lzw2 its file is expected to carry the
        // predictor as well.
        const bool eightBit = c.format != pf1bit && c.format != pf4bit;
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor), 1);
        EXPECT_EQ(predictor, c.mode == Mode::Lzw2 && eightBit ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    }
    std::vector<std::uint32_t> rgba(std::size_t(c.width) * c.height);
    // The top-left orientation puts the top row first, which the index y * width + x below relies
    // on. The final 0 lets libtiff carry on after a decoding error, so the list of messages has to
    // be checked besides the result.
    const int ok = TIFFReadRGBAImageOriented(tif, std::uint32_t(c.width), std::uint32_t(c.height),
                                             rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    ASSERT_EQ(ok, 1);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();

    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            TColor expected = test::StoredColor(saved_, x, y, Range());
            if (c.format == pf4bit) {  // libtiff spreads 16 greys over 0 to 255
                // A stored grey of 48 is level 3 and becomes 3 * 17 = 51; 240 is level 15 and
                // becomes 255.
                const auto g = std::uint8_t(GetRValue(expected) / 16 * 17);
                expected = RGB(g, g, g);
            }
            const std::uint32_t p = rgba[std::size_t(y) * c.width + x];
            const TColor got = RGB(std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)),
                                   std::uint8_t(TIFFGetB(p)));
            // Every wrong pixel is counted but only the first three are printed, so a broken file
            // doesn't flood the log.
            if (got != expected && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of "
                              << expected;
        }
    EXPECT_EQ(wrong, 0);
}

#endif

INSTANTIATE_TEST_SUITE_P(Files, TiffWriteIndependentReaders, ::testing::ValuesIn(Cases()), CaseName);

// --- straight RGBA -----------------------------------------------------------------

struct AlphaCase {
    const char* name;
    int width, height;
    Mode mode;
};

// A 131-pixel row takes 131 * 4 = 524 bytes, so 62 rows fill 32488 bytes and the second strip
// holds the remaining 28.
std::vector<AlphaCase> AlphaCases() {
    struct Size {
        const char* name;
        int width, height;
    };
    // Odd widths; 62 rows a strip in the first (two strips), one row a strip in the last.
    const Size sizes[] = {{"Odd131x90", 131, 90}, {"OnePixel", 1, 1}, {"Wide9001x3", 9001, 3}};
    std::vector<AlphaCase> cases;
    for (const Size& s : sizes)
        for (const Mode mode : {Mode::None, Mode::Lzw, Mode::Lzw2, Mode::Smooth2})
            cases.push_back({s.name, s.width, s.height, mode});
    return cases;
}

class TiffWriteStraightAlpha : public ::testing::TestWithParam<AlphaCase> {
protected:
    void SetUp() override {
        const AlphaCase& c = GetParam();
        // Kept whole as the reference: its bitmap shows whether saving changed the image, its
        // straight pixels give the expected samples.
        picture_ = test::PatternAlphaPicture(c.width, c.height);
        saved_.Assign(picture_.bitmap);
        saved_.SetStraightPixels(picture_.straight);
        path_ = dir_.File("alpha.tif");
        SaveAs(saved_, path_, c.mode);
    }
    // The samples the file must hold: the straight pixels, smoothing the colours only.
    std::uint8_t Expected(std::size_t at) const {
        // The index counts bytes in red, green, blue, alpha order with no padding between rows, so
        // pixel (x, y) starts at (y * width + x) * 4.
        const std::uint8_t v = picture_.straight->Pixels[at];
        // Smooth2 clears the two lowest bits of a colour, so 87 becomes 84; every fourth sample is
        // alpha and stays exact.
        return GetParam().mode == Mode::Smooth2 && at % 4 != 3 ? std::uint8_t(v & ~3u) : v;
    }

    ScratchDir dir_;
    test::AlphaPicture picture_;
    TTiffImage saved_;
    std::string path_;
};

TEST_P(TiffWriteStraightAlpha, LibtiffToolsReadTheFileWithoutComplaint) {
    ExpectToolsReadWithoutComplaint(path_, dir_.File("copy.tif"));
}

// Whole rows are compared, alpha bytes included, so smoothing and differencing must not be done in
// the image's own rows.
TEST_P(TiffWriteStraightAlpha, TheBitmapIsLeftAsItWas) {
    EXPECT_EQ(saved_.PixelFormat(), pf32bit);
    EXPECT_TRUE(saved_.HasAlpha());
    const TBitmap& original = picture_.bitmap;
    for (int y = 0; y < original.Height(); ++y)
        ASSERT_EQ(std::memcmp(saved_.ScanLine(y), original.ScanLine(y), 4 * std::size_t(original.Width())), 0) << y;
}

// The own codec reads the colours and drops the alpha sample, differenced four bytes a
// pixel or not.
TEST_P(TiffWriteStraightAlpha, TheOwnLoaderGivesTheColours) {
    const AlphaCase& c = GetParam();
    TTiffImage loaded;
    loaded.LoadFromTifFile(path_);
    ASSERT_EQ(loaded.Width(), c.width);
    ASSERT_EQ(loaded.PixelFormat(), pf24bit);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::size_t at = (std::size_t(y) * c.width + x) * 4;
            if (loaded.Pixel(x, y) != RGB(Expected(at), Expected(at + 1), Expected(at + 2)) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    EXPECT_EQ(wrong, 0);
}

#ifdef PICTAVO_HAVE_LIBTIFF

// Reads raw scanlines because libtiff's RGBA conversion would multiply the colours by an
// unassociated alpha, and the straight values could not be compared.
TEST_P(TiffWriteStraightAlpha, LibtiffGivesTheStraightSamplesBack) {
    const AlphaCase& c = GetParam();
    LibtiffMessages messages;
    TIFF* tif = TIFFOpen(path_.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t samples = 0, bits = 0, count = 0, predictor = 0;
    std::uint16_t* extra = nullptr;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra), 1);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(bits, 8);
    // Fatal, because extra is still null when the tag is absent. The array belongs to the open
    // TIFF and must be read before TIFFClose.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
    if (c.mode != Mode::None) {  // libtiff knows the tag in compressed files only
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor), 1);
        EXPECT_EQ(predictor, c.mode == Mode::Lzw2 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    }

    // The samples as stored, the predictor undone by libtiff, none premultiplied.
    std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(tif)));
    // A row of exactly four bytes a pixel makes the running index below agree with the one
    // Expected() takes.
    ASSERT_EQ(row.size(), 4 * std::size_t(c.width));
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        // Rows are requested from the top down, since libtiff decodes a compressed strip in
        // sequence.
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), std::uint32_t(y), 0), 1) << y;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t at = std::size_t(y) * row.size() + i;
            if (row[i] != Expected(at) && ++wrong <= 3)
                ADD_FAILURE() << "sample " << i % 4 << " of pixel " << i / 4 << ", " << y << ": " << int(row[i])
                              << " instead of " << int(Expected(at));
        }
    }
    TIFFClose(tif);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
}

#endif

INSTANTIATE_TEST_SUITE_P(Files, TiffWriteStraightAlpha, ::testing::ValuesIn(AlphaCases()),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) {
                             return std::string(info.param.name) + "_" + test::NameOf(info.param.mode);
                         });

}  // namespace
}  // namespace pictavo
