// Runs the built pictavo-convert and checks its exit status, its messages and its files,
// which Qt's readers read back.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "tests/cli/run_convert.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    // Stays -1 unless the program started and exited normally, so a crash never matches an
    // expected status.
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Limits the size of files that this process and the programs it starts may write, so
// that a write fails part-way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // inherited: the child gets EFBIG
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back up before the signal handler returns, so no write can meet the low limit
    // with the signal's default action in force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int);
};

class PictavoConvertTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the program with the window's choices added for each icon option that args do not name,
    // even for an empty list or --version. An option counts as named only if it is an argument of
    // its own, so write "--size", "32" and not "--size=32". The two output files are removed after
    // reading, which leaves just the test's own files in the folder.
    RunResult Run(std::vector<std::string> args) const {
        const std::string outPath = PathOf(".stdout"), errPath = PathOf(".stderr");
        RunResult result;
        result.exitCode = pictavo::test::RunConvert(pictavo::test::WithWindowChoices(std::move(args)), outPath, errPath);
        result.out = Slurp(outPath);
        result.err = Slurp(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return result;
    }

    // A 40 x 30 picture: white background (also bottom-left), a red block and a blue one.
    std::string MakePicture(const std::string& name) const {
        // The blocks fill two opposite quarters, so top-left is red, bottom-right is blue and the
        // other two corners are white. The bottom-left corner matters because automatic
        // transparency masks its colour.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
        for (int y = 15; y < 30; ++y)
            for (int x = 20; x < 40; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
        const std::string path = PathOf(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    // Names the format, so the file is read as an icon whatever its content suggests. The
    // conversion to ARGB32 gives every icon depth the same pixel form, in which the tests can
    // compare a masked pixel with 0.
    static QImage ReadIcon(const std::string& path) {
        QImageReader reader(QString::fromStdString(path), "ico");
        QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Counts line ends, so a message of one line counts as 1 only if it ends with a newline.
    static int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

    pictavo::test::ScratchDir scratch_;
    // Must stay below scratch_: members are initialised in the order of their declaration, and
    // this one reads scratch_.
    const fs::path dir_ = scratch_.Path();
};

TEST_F(PictavoConvertTest, VersionAndHelp) {
    RunResult r = Run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("pictavo-convert ", 0), 0u) << r.out;

    r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text : {"--size", "--colors", "--transparency", "--compression", "--version",
                             "original", "256", "auto", "lzw", "INPUT", "OUTPUT"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // One usage block, first, naming both forms.
    std::size_t usages = 0;
    for (std::size_t at = r.out.find("Usage"); at != std::string::npos; at = r.out.find("Usage", at + 1)) ++usages;
    EXPECT_EQ(usages, 1u) << r.out;
    EXPECT_EQ(r.out.rfind("Usage: pictavo-convert [OPTIONS] INPUT OUTPUT\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("pictavo-convert [OPTIONS] INPUT... --output-dir DIR"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[FILES"), std::string::npos) << r.out;
}

TEST_F(PictavoConvertTest, UsageErrorsExitWithTwo) {
    const std::string in = MakePicture("in.png"), out = PathOf("out.ico");
    // Each case has a single fault, since Run fills in valid values for the icon options left out.
    // 257 and 0 lie just outside the accepted sizes, and 12345G has the length of a colour but a
    // digit that is not hexadecimal.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {in},
        {in, out, "--size", "257"},
        {in, out, "--size", "0"},
        {in, out, "--colors", "8"},
        {in, out, "--transparency", "red"},
        {in, out, "--transparency", "12345G"},
        {in, out, "--compression", "smooth:5"},
        {in, out, "--frobnicate"},
        {in, PathOf("out.xyz")},
        {in, PathOf("noextension")},
    };
    for (const auto& args : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        // The message must be one line, however the arguments are wrong.
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PictavoConvertTest, InputThatCannotBeLoadedExitsWithOne) {
    const std::string out = PathOf("out.ico");
    // Both files exist but hold plain text, unlike missing.png, which is never created. That
    // separates the two messages checked below: a path without a file is "not found", while a file
    // that cannot be read is a loading error.
    std::ofstream(PathOf("broken.png")) << "not a png at all";
    std::ofstream(PathOf("picture.ico")) << "whatever";
    for (const std::string& input : {PathOf("missing.png"), PathOf("broken.png"), PathOf("picture.ico")}) {
        const RunResult r = Run({input, out});
        EXPECT_EQ(r.exitCode, 1) << input;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
    }
    EXPECT_NE(Run({PathOf("missing.png"), out}).err.find("Image not found:"), std::string::npos);
    EXPECT_NE(Run({PathOf("picture.ico"), out}).err.find("Error loading image:"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PictavoConvertTest, OutputThatCannotBeWrittenExitsWithThree) {
    const std::string in = MakePicture("in.png");
    // A folder that already has the output's name, so the write fails although the parent folder
    // exists.
    fs::create_directory(dir_ / "folder.ico");
    for (const std::string& output : {PathOf("no/such/folder/out.ico"), PathOf("no/such/folder/out.bmp"),
                                      PathOf("no/such/folder/out.tif"), PathOf("folder.ico")}) {
        const RunResult r = Run({in, output});
        EXPECT_EQ(r.exitCode, 3) << output;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(output), std::string::npos) << r.err;
    }
}

TEST_F(PictavoConvertTest, WritesIconWithChosenSizeColoursAndTransparency) {
    const std::string in = MakePicture("in.bmp");
    struct Case {
        std::vector<std::string> options;
        // The whole file, for example 766 for 32 x 32 at 16 colours: 22 bytes of icon headers, 40
        // of bitmap header, 64 of palette, 512 of pixels at 4 bits and 128 of mask. The mask rows
        // take 4 bytes each.
        std::uintmax_t bytes;
        bool whiteTransparent, blueTransparent;
    };
    const std::vector<Case> cases = {
        {{"--size", "32", "--colors", "16"}, 766, true, false},
        {{"--size", "32", "--colors", "24", "--transparency", "off"}, 3262, false, false},
        {{"--size", "16", "--transparency", "0000ff"}, 1406, false, true},
        {{"--size", "32", "--colors", "256", "--transparency", "0000FF"}, 2238, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // The same name serves every case, so from the second one on the program replaces an
        // existing icon.
        const std::string out = PathOf("out.ico");
        std::vector<std::string> args{in, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.err.empty());
        EXPECT_EQ(fs::file_size(out), c.bytes);
        const QImage icon = ReadIcon(out);
        const int side = icon.width();
        ASSERT_EQ(icon.height(), side);
        // Top-left red, top-right white, bottom-right blue, after stretching to the square.
        EXPECT_EQ(icon.pixel(0, 0), 0xFFFF0000u);
        const bool qtSeesMask = fs::file_size(out) != 3262;  // Qt ignores 24-bit masks
        // A masked pixel reads back as 0, fully transparent black; an unmasked one keeps its
        // colour with full alpha.
        EXPECT_EQ(icon.pixel(side - 1, 0), c.whiteTransparent && qtSeesMask ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(icon.pixel(side - 1, side - 1), c.blueTransparent ? 0u : 0xFF0000FFu);
    }
}

TEST_F(PictavoConvertTest, OriginalSizeAndBitmapOutput) {
    const std::string in = MakePicture("in.png");
    const std::string ico = PathOf("orig.ico");
    RunResult r = Run({in, ico, "--colors", "24"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 40 pixels of 3 bytes make rows of 120 bytes, which need no padding. A mask row of 40 bits
    // takes 5 bytes, padded to 8. With the headers that is 3902 bytes.
    EXPECT_EQ(fs::file_size(ico), 22u + 40 + 120 * 30 + 8 * 30);

    const std::string bmp = PathOf("copy.bmp");
    // The bitmap must replace this text completely, or Qt could not read the file back.
    std::ofstream(bmp) << "an older file of that name";
    r = Run({in, bmp});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage image(QString::fromStdString(bmp));
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(39, 29), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(39, 0), 0xFFFFFFFFu);

}

TEST_F(PictavoConvertTest, WritesTiffWithEachCompression) {
    const std::string in = MakePicture("in.png");
    for (const char* compression : {"none", "lzw", "smooth:0", "smooth:3"}) {
        SCOPED_TRACE(compression);
        // The upper-case extension must select TIFF just as the lower-case one does.
        const std::string out = PathOf("out.TIF");
        const RunResult r = Run({in, out, "--compression", compression});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        QImageReader reader(QString::fromStdString(out), "tiff");
        const QImage image = reader.read();
        ASSERT_EQ(image.size(), QSize(40, 30)) << reader.errorString().toStdString();
        // Smoothing drops low bits; these colours have none to lose below 3 bits.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFF8F8F8u, 0xFFF80000u);
        // The mask clears the three low bits of each colour channel, so 255 compares as 0xF8
        // whether or not smoothing changed those bits.
        EXPECT_EQ(image.pixel(39, 29) & 0xFFF8F8F8u, 0xFF0000F8u);
    }
    // Here the longer extension is used and no compression is named, which must work too.
    EXPECT_EQ(Run({in, PathOf("plain.tiff")}).exitCode, 0);
    EXPECT_GT(fs::file_size(PathOf("plain.tiff")), 0u);
}

// Writes that fail part-way (the file size limit stands in for a full disk) exit with 3
// and keep the file that was there.
TEST_F(PictavoConvertTest, FailedWriteKeepsExistingFile) {
    // Written before the limit applies, so only the program's own output can fail.
    const std::string in = MakePicture("in.png");
    for (const char* name : {"old.ico", "old.bmp", "old.tif"}) {
        const std::string out = PathOf(name);
        std::ofstream(out) << "the old file";
        RunResult r;
        {
            // At 24 bits and without compression the pixels alone take 40 * 30 * 3 = 3600 bytes,
            // so each format passes 1000 bytes part-way. The limit also covers the file that
            // receives standard error, where the short message still fits. The block ends the
            // limit before the checks.
            FileSizeLimit limit(1000);
            r = Run({in, out, "--colors", "24", "--compression", "none"});
        }
        EXPECT_EQ(r.exitCode, 3) << name;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
        // Fails if the program had truncated the old file or written into it before the new
        // content was complete.
        EXPECT_EQ(Slurp(out), "the old file");
    }
}

}  // namespace
