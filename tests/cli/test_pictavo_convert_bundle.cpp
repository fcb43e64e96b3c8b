// pictavo-convert with several inputs: one icon of hand-drawn sizes (--output), and the
// bundle of every platform's icons (--bundle), written complete or not at all.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// Runs the converter on several inputs at once and checks which input each icon size was made
// from, which files a bundle holds and what remains after an error or an interrupt. The fixture
// supplies a 16 px picture and an SVG drawing, captures both output streams, and lists either the
// files below a folder or the names directly in the scratch folder. That second listing is
// compared as a whole, so a leftover temporary file or folder makes a test fail. For the same
// reason the captured streams are deleted before a run returns.
class ConvertBundleTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Exit status; standard output in out, standard error in err.
    int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) const {
        const std::string outPath = PathOf(".stdout"), errPath = PathOf(".stderr");
        const int code = test::RunConvert(std::move(args), outPath, errPath);
        // The file is removed even if the caller does not want its text. A wanted text is
        // replaced, not appended to, so one string can serve several runs in turn.
        const auto read = [](const std::string& path, std::string* text) {
            const test::FileBytes bytes = test::ReadFileBytes(path);
            if (text) text->assign(bytes.begin(), bytes.end());
            fs::remove(path);
        };
        read(outPath, out);
        read(errPath, err);
        return code;
    }

    // A hand-drawn 16 px picture with every kind of alpha.
    std::string HandDrawn() const {
        const TRgbaImage pixels = test::StraightPicture(16, 16);
        // The image uses the pixel buffer without copying it, so pixels must live until the save
        // is done. 64 is the length of a row in bytes: 16 pixels of 4 bytes.
        const QImage image(pixels.Pixels.data(), 16, 16, 64, QImage::Format_RGBA8888);
        const std::string path = PathOf("16.png");
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    // The circle nearly fills the drawing: at 32 px its centre is at 16 and its radius is 15,
    // which the check of a pixel inside it relies on.
    std::string Logo() const {
        const std::string path = PathOf("logo.svg");
        std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
                               "<circle cx='32' cy='32' r='30' fill='#2060c0'/></svg>";
        return path;
    }

    // The files below folder, relative.
    static std::set<std::string> FilesBelow(const fs::path& folder) {
        std::set<std::string> files;
        // Only regular files are collected, so an empty folder does not show up here.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }

    // The names in the scratch folder itself.
    std::set<std::string> Names() const {
        // Holds folders as well as files, but does not look inside them.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    // Must stay before dir_, whose initialiser reads it.
    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

// Each entry from the best input: the 16 px picture as it is, the drawing for the others;
// --list-sources says so.
TEST_F(ConvertBundleTest, HandDrawnSizesMakeOneIcon) {
    // The sizes are asked for as 32,16, and both the source list and the icon's entries are
    // expected in that order: entry 0 is the drawing, entry 1 the hand-drawn picture.
    const std::string hand = HandDrawn(), logo = Logo(), icon = PathOf("app.ico");
    std::string out;
    ASSERT_EQ(Run({hand, logo, "--output", icon, "--size", "32,16", "--list-sources"}, &out), 0);
    EXPECT_EQ(out, "32 x 32: " + logo + ", rendered\n16 x 16: " + hand + ", pixel for pixel\n");
    const auto entries = test::ReadIconEntries(icon);
    ASSERT_EQ(entries.size(), 2u);
    // Equal in all four channels, so the picture was neither scaled nor changed in its
    // half-transparent pixels.
    EXPECT_EQ(test::PixelsOfBmpEntry(entries[1]).Pixels, test::StraightPicture(16, 16).Pixels);
    const TRgbaImage drawn = test::PixelsOfBmpEntry(entries[0]);
    ASSERT_EQ(drawn.Width, 32);
    // Byte 4 * (16 * 32 + 16) + 3 = 2115 is the alpha of column 16 in row 16.
    EXPECT_EQ(drawn.Pixels[4 * (16 * 32 + 16) + 3], 255);  // inside the circle

    std::string err;
    EXPECT_EQ(Run({hand, logo, "--output", PathOf("x.bmp")}, nullptr, &err), 2);
    EXPECT_NE(err.find("several inputs make an icon (.ico or .icns)"), std::string::npos) << err;
    EXPECT_EQ(Run({hand, logo, "--output", hand}), 2);  // would replace an input
    EXPECT_EQ(Run({hand, PathOf("missing.png"), "--output", icon}, nullptr, &err), 1);
    EXPECT_NE(err.find("missing.png"), std::string::npos) << err;
}

TEST_F(ConvertBundleTest, BundleOfADrawingAndAHandDrawnSize) {
    const std::string hand = HandDrawn(), logo = Logo(), bundle = PathOf("out");
    std::string out;
    ASSERT_EQ(Run({logo, hand, "--bundle", bundle, "--list-sources"}, &out), 0);
    EXPECT_NE(out.find("16 x 16: " + hand + ", pixel for pixel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1024 x 1024: " + logo + ", rendered\n"), std::string::npos) << out;
    // Twelve fixed names and nine hicolor sizes make 21 files. The two .svg files are there
    // because one input is a drawing; the run with only the 16 px picture, further down, has no
    // favicon.svg.
    std::set<std::string> expected{"logo.ico", "logo.icns", "hicolor/scalable/apps/logo.svg",
                                   "web/favicon.ico", "web/favicon.svg", "web/favicon-96x96.png",
                                   "web/apple-touch-icon.png", "web/web-app-manifest-192x192.png",
                                   "web/web-app-manifest-512x512.png", "web/web-app-manifest-maskable-512x512.png",
                                   "web/site.webmanifest", "web/head.html"};
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        expected.insert("hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/logo.png");
    EXPECT_EQ(FilesBelow(bundle), expected);
    // The scalable icon has to be the input itself, byte for byte, not a drawing written anew.
    EXPECT_EQ(test::ReadFileBytes(bundle + "/hicolor/scalable/apps/logo.svg"), test::ReadFileBytes(logo));
    // Converted to the byte order of the expected pixels, since a loaded PNG may come in another
    // format.
    const QImage sixteen = QImage(QString::fromStdString(bundle + "/hicolor/16x16/apps/logo.png"))
                               .convertToFormat(QImage::Format_RGBA8888);
    // Stops the test if the PNG could not be loaded; the rows read below would not exist in an
    // empty image.
    ASSERT_EQ(sixteen.width(), 16);
    const TRgbaImage drawn = test::StraightPicture(16, 16);
    for (int y = 0; y < 16; ++y)
        EXPECT_TRUE(std::equal(drawn.Pixels.begin() + 64 * y, drawn.Pixels.begin() + 64 * (y + 1), sixteen.constScanLine(y))) << y;
    EXPECT_EQ(Names(), (std::set<std::string>{"16.png", "logo.svg", "out"}));  // no temporary folder is left

    // --only and --name.
    ASSERT_EQ(Run({hand, "--bundle", PathOf("web"), "--only", "web", "--name", "site"}), 0);
    // The first web is the bundle folder chosen here, the second is the part of the bundle with
    // the same name.
    EXPECT_TRUE(fs::exists(PathOf("web/web/favicon.ico")));
    EXPECT_FALSE(fs::exists(PathOf("web/web/favicon.svg")));
    EXPECT_FALSE(fs::exists(PathOf("web/hicolor")));
}

// A folder with files is kept unless --overwrite replaces it as a whole; a bundle that cannot
// be written leaves nothing.
TEST_F(ConvertBundleTest, ExistingFolderAndFailures) {
    const std::string logo = Logo(), bundle = PathOf("out");
    fs::create_directory(bundle);
    std::ofstream(bundle + "/notes.txt") << "mine";
    std::string err;
    EXPECT_EQ(Run({logo, "--bundle", bundle}, nullptr, &err), 2);
    EXPECT_NE(err.find("--overwrite"), std::string::npos) << err;
    EXPECT_EQ(FilesBelow(bundle), (std::set<std::string>{"notes.txt"}));
    // notes.txt has to be gone as well: the new bundle takes the folder's place and is not merged
    // into it.
    ASSERT_EQ(Run({logo, "--bundle", bundle, "--overwrite", "--only", "windows"}), 0);
    EXPECT_EQ(FilesBelow(bundle), (std::set<std::string>{"logo.ico"}));

    // A plain file blocks the bundle twice, as its parent folder and as the bundle's own name. In
    // the second case --overwrite does not help, and the name must still be there afterwards.
    std::ofstream(PathOf("plain")) << "a file";
    EXPECT_EQ(Run({logo, "--bundle", PathOf("plain/out")}, nullptr, &err), 3);
    EXPECT_NE(err.find("plain/out"), std::string::npos) << err;
    EXPECT_EQ(Run({logo, "--bundle", PathOf("plain"), "--overwrite"}), 3);
    EXPECT_EQ(Names(), (std::set<std::string>{"logo.svg", "out", "plain"}));

    // says is a piece of the expected message, so a run refused for some other reason does not
    // pass.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const usage[] = {
        {{logo, "--bundle", PathOf("b"), "--only", "windows,ios"}, "--only"},
        {{logo, "--bundle", PathOf("b"), "--name", "a/b"}, "'/'"},
        {{logo, "--bundle", PathOf("b"), "--inset", "45"}, "--inset"},
        {{logo, "--bundle", PathOf("b"), "--background", "white"}, "--background"},
        {{logo, "--bundle", PathOf("b"), "--output", PathOf("x.ico")}, "--output"},
        {{logo, "--bundle", PathOf("b"), "--size", "32"}, "--size does not apply"},
        {{logo, PathOf("x.ico"), "--name", "x"}, "--name needs --bundle"},
        {{"--bundle", PathOf("b")}, "no input"},
    };
    for (const Case& c : usage) {
        EXPECT_EQ(Run(c.args, nullptr, &err), 2) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // None of the refused runs may have created b or x.ico.
    EXPECT_EQ(Names(), (std::set<std::string>{"logo.svg", "out", "plain"}));
}

// Interrupted at any moment, the run leaves the whole bundle or nothing.
TEST_F(ConvertBundleTest, InterruptLeavesAllOrNothing) {
    // A large input gives the program enough work for the later signals to have a chance of
    // arriving in the middle of it.
    QImage large(1500, 1500, QImage::Format_RGB32);
    large.fill(qRgb(40, 90, 200));
    const std::string input = PathOf("large.bmp"), bundle = PathOf("out");
    ASSERT_TRUE(large.save(QString::fromStdString(input)));
    // The delays aim at different stages of the run; which stage is hit depends on the machine, so
    // the checks accept either outcome.
    for (const int delayMs : {0, 30, 120}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_TRUE(test::StartConvert({input, "--bundle", bundle, "--overwrite"}, &actions, pid));
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Either the signal ended the run, or the bundle was finished first and the exit status
        // must be 0.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGINT);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // Only the input, or the input and the bundle: a half-built folder under another name
        // would fail here.
        const std::set<std::string> names = Names();
        EXPECT_TRUE(names == (std::set<std::string>{"large.bmp"}) || names == (std::set<std::string>{"large.bmp", "out"}))
            << delayMs << ": " << names.size();
        if (fs::exists(bundle)) {
            // A bundle that exists must have its full number of files, even if the run was ended
            // by the signal.
            EXPECT_EQ(FilesBelow(bundle).size(), 20u) << delayMs;
            // The next round has to start without a bundle, or an old one could pass for its
            // result.
            fs::remove_all(bundle);
        }
    }
}

}  // namespace
}  // namespace pictavo
