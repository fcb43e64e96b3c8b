// Saved TIFF files checked by independent readers: libtiff itself (when the tests are
// built with it) and libtiff's command-line tools (when they are installed).

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

enum class Mode { None, Lzw, Smooth2 };

struct ReaderCase {
    const char* name;
    TPixelFormat format;
    int width, height;
    Mode mode;
};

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
        for (const Mode mode : {Mode::None, Mode::Lzw, Mode::Smooth2})
            cases.push_back({s.name, s.format, s.width, s.height, mode});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ReaderCase>& info) {
    static const char* const modes[] = {"None", "Lzw", "Smooth2"};
    return std::string(info.param.name) + "_" + modes[static_cast<int>(info.param.mode)];
}

class TiffWriteIndependentReaders : public ::testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override {
        const ReaderCase& c = GetParam();
        saved_.Assign(test::PatternBitmap(c.width, c.height, c.format));
        path_ = dir_.File("checked.tif");
        switch (c.mode) {
            case Mode::None: saved_.SaveToTifFile(path_, false); break;
            case Mode::Lzw: saved_.SaveToTifFile(path_, true); break;
            case Mode::Smooth2: saved_.SaveToTifFileSLZW(path_, 2); break;
        }
    }
    int Range() const { return GetParam().mode == Mode::Smooth2 ? 2 : 0; }

    ScratchDir dir_;
    TTiffImage saved_;
    std::string path_;
};

// --- libtiff's tools ---------------------------------------------------------------

bool HaveTool(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

struct ToolRun {
    int status = -1;
    std::string errors;  // what the tool wrote on standard error
};

ToolRun RunTool(const std::string& arguments) {
    ToolRun run;
    // Standard output is discarded; standard error is what a warning goes to.
    const std::string command = arguments + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.errors.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_P(TiffWriteIndependentReaders, LibtiffToolsReadTheFileWithoutComplaint) {
    if (!HaveTool("tiffinfo") || !HaveTool("tiffcp")) GTEST_SKIP() << "libtiff-tools are not installed";
    const ToolRun info = RunTool("tiffinfo -D '" + path_ + "'");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.errors, "");
    // Copying decodes every strip and writes them again.
    const ToolRun copy = RunTool("tiffcp -c none '" + path_ + "' '" + dir_.File("copy.tif") + "'");
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.errors, "");
}

// --- libtiff ---------------------------------------------------------------------

#ifdef PICTAVO_HAVE_LIBTIFF

std::vector<std::string>* gLibtiffMessages = nullptr;

void CollectMessage(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (gLibtiffMessages != nullptr)
        gLibtiffMessages->push_back(std::string(module != nullptr ? module : "") + ": " + text);
}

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

TEST_P(TiffWriteIndependentReaders, LibtiffGivesThePixelsBack) {
    const ReaderCase& c = GetParam();
    LibtiffMessages messages;
    TIFF* tif = TIFFOpen(path_.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<std::uint32_t> rgba(std::size_t(c.width) * c.height);
    const int ok = TIFFReadRGBAImageOriented(tif, std::uint32_t(c.width), std::uint32_t(c.height),
                                             rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();

    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            TColor expected = test::StoredColor(saved_, x, y, Range());
            if (c.format == pf4bit) {  // libtiff spreads 16 greys over 0 to 255
                const auto g = std::uint8_t(GetRValue(expected) / 16 * 17);
                expected = RGB(g, g, g);
            }
            const std::uint32_t p = rgba[std::size_t(y) * c.width + x];
            const TColor got = RGB(std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)),
                                   std::uint8_t(TIFFGetB(p)));
            if (got != expected && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of "
                              << expected;
        }
    EXPECT_EQ(wrong, 0);
}

#endif

INSTANTIATE_TEST_SUITE_P(Files, TiffWriteIndependentReaders, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace pictavo
