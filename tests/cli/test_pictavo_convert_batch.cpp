// pictavo-convert with --output-dir: the names and contents of the outputs (each equal to
// the one-picture conversion of its input), failures of single pictures, the usage errors
// of the batch options and the progress line on a terminal.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

// Starts the converter as a child process and checks its exit status, its error text and the files
// it leaves behind. The fixture draws inputs into a scratch folder and runs the program with
// standard error in a file; a pseudo-terminal replaces that file where the progress line matters,
// and the interrupt test starts the child itself so that it can signal it. Status and error text
// come back together, with -1 as the status until a run has given one. The tests expect 0 for
// success, 1 for an input that failed, 2 for wrong usage and 3 for an output that could not be
// written.
struct RunResult {
    int exitCode = -1;
    std::string err;
};

// Bytes are taken over one for one, so a '\r' in the error text survives for the tests that look
// for it.
std::string ReadText(const fs::path& path) {
    const test::FileBytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Splits at '\n' and counts a last line without a newline only if it holds something: "a\nb" and
// "a\nb\n" both give two lines, and an empty text gives none. The tests rely on this when they
// take the number of lines as the number of messages.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Runs pictavo-convert with standard error on a new pseudo-terminal and gives what the
// terminal received, with the terminal's "\r\n" for a newline turned back into "\n".
RunResult RunOnTerminal(const std::vector<std::string>& args) {
    RunResult result;
    // O_NOCTTY, here and for the child's end below, keeps the new terminal from becoming a
    // controlling terminal of either process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
    const std::string terminal = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null, so that whatever arrives at the master was written to
    // standard error.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid;
    const bool started = test::StartConvert(test::WithWindowChoices(args), &actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    std::string received;
    // Reads what is waiting and returns after 20 ms of silence, so the caller gets back to
    // checking whether the child has ended. A read of 0 or less also stops it, as happens once the
    // child's side of the terminal is closed.
    auto drain = [&] {
        char buffer[4096];
        pollfd ready{master, POLLIN, 0};
        while (::poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, std::size_t(n));
        }
    };
    // The terminal is emptied while the child is still running: its buffer is limited, and a child
    // blocked on a full one would never exit.
    if (started) {
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) drain();
        // Output written between the last read and the child's exit may still be waiting in the
        // terminal.
        drain();
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    ::close(master);
    // A '\r' without a following '\n' stays, since that is how the progress line returns to its
    // start.
    for (std::size_t at; (at = received.find("\r\n")) != std::string::npos;) received.replace(at, 2, "\n");
    result.err = received;
    return result;
}

// GoogleTest builds a new fixture object for each test, so pictures and output folders of one test
// are not seen by another.
class PictavoConvertBatchTest : public ::testing::Test {
protected:
    fs::path PathOf(const std::string& name) const { return dir_ / name; }
    std::string NameOf(const std::string& name) const { return PathOf(name).string(); }

    // Standard error goes to a file, which is not a terminal, so no progress line is expected in
    // the text. The file has one fixed name in the scratch folder and is removed after reading, so
    // runs have to follow one another.
    RunResult Run(std::vector<std::string> args) const {
        const std::string errPath = NameOf(".stderr");
        RunResult result;
        result.exitCode = test::RunConvert(test::WithWindowChoices(std::move(args)), "/dev/null", errPath);
        result.err = ReadText(errPath);
        fs::remove(errPath);
        return result;
    }

    // A picture with a white bottom-left corner, a coloured block and, for PNG, a corner
    // of half-transparent pixels; each seed gives other colours and sizes.
    std::string MakePicture(const std::string& name, int seed) const {
        const fs::path path = PathOf(name);
        fs::create_directories(path.parent_path());
        // Only the PNG inputs get alpha; the others are drawn in a format without it.
        const bool withAlpha = path.extension() == ".png";
        // Seed 0 gives 40 x 30 pixels and seed 3 gives 64 x 42. The block's red is 200 - 40 *
        // seed, so seeds above 5 would turn it negative.
        QImage image(40 + 8 * seed, 30 + 4 * seed, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 0; y < image.height() / 2; ++y)
            for (int x = 0; x < image.width() / 2; ++x) image.setPixel(x, y, qRgb(200 - 40 * seed, 30 * seed, 90));
        if (withAlpha)
            for (int y = 0; y < 6; ++y)
                for (int x = image.width() - 6; x < image.width(); ++x) image.setPixel(x, y, qRgba(0, 0, 255, 128));
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << name;
        return path.string();
    }

    // The order matters to callers that pair inputs with output names by index. The names cover
    // several subfolders, whose outputs all land in one folder, and a name with two dots, where
    // only the last extension is replaced: photo.tar.jpg becomes photo.tar.ico.
    std::vector<std::string> MakePictures() const {
        return {MakePicture("photos/beach.png", 0), MakePicture("scans/page.bmp", 1),
                MakePicture("photo.tar.jpg", 2), MakePicture("scans/old.tif", 3)};
    }

    // A drawing: rendered per icon size, in a child process of its own.
    std::string MakeDrawing(const std::string& name) const {
        const std::string path = NameOf(name);
        std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                               "<rect x='2' y='2' width='20' height='12' fill='#c02050' fill-opacity='0.6'/>"
                               "<circle cx='28' cy='18' r='9' fill='blue'/></svg>";
        return path;
    }

    // Has to be declared before dir_, which is initialised from it; members are built in the order
    // of their declaration.
    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

// Converts each input alone first and keeps the bytes, then converts all of them in one batch
// under four settings of jobs and memory. Ten cases with five inputs make 50 single runs and 40
// batch runs. Comparing bytes shows that neither the number of jobs nor the memory budget changes
// a result.
TEST_F(PictavoConvertBatchTest, EachOutputIsTheOnePictureConversionOfItsInput) {
    std::vector<std::string> inputs = MakePictures();
    inputs.push_back(MakeDrawing("drawing.svg"));
    // In the order of inputs, since stems[i] and inputs[i] are paired below; an added input needs
    // its stem at the same place.
    const std::vector<std::string> stems = {"beach", "page", "photo.tar", "old", "drawing"};
    struct Case {
        std::string format;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"ico", {"--size", "32", "--colors", "16"}},
        {"ico", {"--size", "16", "--colors", "24", "--transparency", "0000ff"}},
        {"ico", {"--size", "48", "--transparency", "off"}},
        {"ico", {"--size", "16,32,256", "--colors", "32", "--scale", "lanczos"}},
        {"ico", {"--size", "32,16", "--colors", "256", "--scale", "box", "--light", "srgb", "--dither", "diffusion"}},
        {"bmp", {}},
        {"tif", {}},
        {"tif", {"--compression", "none"}},
        {"tif", {"--compression", "smooth:2"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        // An empty format stands for a batch without --format, for which .ico files are expected.
        const std::string ext = c.format.empty() ? "ico" : c.format;
        std::vector<test::FileBytes> singles;
        for (const std::string& input : inputs) {
            // The single conversion gets its format from this extension, the batch from --format.
            // The same file is written again for every input of the case, so its bytes must be
            // read before the next run.
            const std::string single = NameOf("single." + ext);
            std::vector<std::string> one{input, single};
            one.insert(one.end(), c.options.begin(), c.options.end());
            ASSERT_EQ(Run(one).exitCode, 0) << input;
            singles.push_back(ReadFileBytes(single));
            ASSERT_FALSE(singles.back().empty()) << input;
        }
        // --memory 1: every picture needs more than the budget, so they run one at a time.
        const std::vector<std::vector<std::string>> threadings = {
            {"--jobs", "1"}, {"--jobs", "3"}, {}, {"--jobs", "3", "--memory", "1"}};
        for (const std::vector<std::string>& threading : threadings) {
            SCOPED_TRACE(c.format + " " + testing::PrintToString(c.options) + " " + testing::PrintToString(threading));
            // A folder two levels down that does not exist yet.
            const fs::path out = PathOf("out" + std::to_string(run++) + "/icons");
            std::vector<std::string> args = inputs;
            args.insert(args.end(), {"--output-dir", out.string()});
            if (!c.format.empty()) args.insert(args.end(), {"--format", c.format});
            args.insert(args.end(), threading.begin(), threading.end());
            args.insert(args.end(), c.options.begin(), c.options.end());
            const RunResult r = Run(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");

            std::vector<fs::path> written;
            for (const auto& entry : fs::directory_iterator(out)) written.push_back(entry.path().filename());
            // A directory is listed in no particular order, so both lists are sorted. Comparing
            // the full lists also catches a file that should not be there, such as a temporary
            // one.
            std::sort(written.begin(), written.end());
            std::vector<fs::path> expected;
            for (const std::string& stem : stems) expected.push_back(stem + "." + ext);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(written, expected);
            for (std::size_t i = 0; i < inputs.size(); ++i)
                EXPECT_TRUE(ReadFileBytes(out / (stems[i] + "." + ext)) == singles[i]) << inputs[i];
        }
    }
}

TEST_F(PictavoConvertBatchTest, BrokenAndMissingInputsAreReportedAndTheOthersWritten) {
    std::vector<std::string> inputs = MakePictures();
    std::ofstream(PathOf("broken.png")) << "not a png at all";
    // The broken file stands second, so that good pictures follow it and must still be converted.
    inputs.insert(inputs.begin() + 1, NameOf("broken.png"));
    inputs.push_back(NameOf("missing.gif"));
    const fs::path out = PathOf("out");
    const RunResult r = Run([&] {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"--output-dir", out.string(), "--jobs", "2", "--size", "32"});
        return args;
    }());
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = LinesOf(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // With two jobs the two messages can come in either order. If broken.png is not in the first
    // line, the second must name it, and the missing file is looked for in the other one.
    const bool brokenFirst = lines[0].find("broken.png") != std::string::npos;
    EXPECT_NE(lines[brokenFirst ? 0 : 1].find(NameOf("broken.png")), std::string::npos) << r.err;
    EXPECT_NE(lines[brokenFirst ? 1 : 0].find("Image not found: " + NameOf("missing.gif")), std::string::npos) << r.err;
    for (const char* name : {"beach.ico", "page.ico", "photo.tar.ico", "old.ico"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    EXPECT_FALSE(fs::exists(out / "broken.ico"));
    EXPECT_FALSE(fs::exists(out / "missing.ico"));
}

// Covers two ways in which names clash: two inputs with the same output name, and an output that
// would land on an input. The harmless picture stands first each time, so a check made only when a
// picture's turn comes would already have written something.
TEST_F(PictavoConvertBatchTest, TwoInputsOfOneOutputNameAreAUsageErrorBeforeAnythingIsWritten) {
    const std::string first = MakePicture("a/logo.png", 0), second = MakePicture("b/logo.bmp", 1);
    const std::string other = MakePicture("c/other.png", 2);
    const fs::path out = PathOf("out");
    // The first list has two files that would both become logo.ico, the second has the same file
    // twice. The clashing pair is at index 1 and 2 in both, which the checks below use.
    for (const std::vector<std::string>& inputs :
         {std::vector<std::string>{other, first, second}, std::vector<std::string>{other, first, first}}) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"--output-dir", out.string()});
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_EQ(LinesOf(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(inputs[1]), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(inputs[2]), std::string::npos) << r.err;
        EXPECT_NE(r.err.find((out / "logo.ico").string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }

    // An output that would replace one of the inputs, by its own name or another.
    const std::string scan = MakePicture("d/scan.bmp", 4);
    // The link's target is a bare file name and is resolved in the link's own folder, d. Writing
    // d/link.bmp could therefore reach scan.bmp under a name that differs from the scan's.
    fs::create_symlink(fs::path(scan).filename(), PathOf("d/link.bmp"));
    const test::FileBytes scanBytes = test::ReadFileBytes(scan);
    for (const std::string& input : {scan, PathOf("d/link.bmp").string()}) {
        const RunResult r = Run({other, input, "--output-dir", PathOf("d").string(), "--format", "bmp"});
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_EQ(LinesOf(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
        // The exit status alone would not show that the scan had been replaced before the error
        // was noticed.
        EXPECT_EQ(test::ReadFileBytes(scan), scanBytes);
        EXPECT_FALSE(fs::exists(PathOf("d/other.bmp")));
    }

    // File names are told apart by case, as Linux does: Logo.ico and logo.ico are two files.
    const std::string upper = MakePicture("c/Logo.png", 3);
    // The refused runs above left no output folder, so both files found here come from this run.
    ASSERT_EQ(Run({first, upper, "--output-dir", out.string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(out / "logo.ico"));
    EXPECT_TRUE(fs::exists(out / "Logo.ico"));
}

TEST_F(PictavoConvertBatchTest, OutputsThatCannotBeWrittenExitWithThree) {
    const std::vector<std::string> inputs = MakePictures();
    std::ofstream(PathOf("broken.png")) << "not a png at all";

    // The folder cannot be made: one line, nothing converted.
    std::ofstream(PathOf("plain-file")) << "a file, not a folder";
    // Once the folder itself is a plain file, and once a plain file stands where its parent should
    // be.
    for (const std::string& folder : {NameOf("plain-file"), NameOf("plain-file/sub")}) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"--output-dir", folder});
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 3) << folder;
        ASSERT_EQ(LinesOf(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    }

    // One output's name is taken by a folder: that picture fails, the others are written,
    // and the failed write outranks the input that could not be loaded.
    const fs::path out = PathOf("out");
    // A folder with the name of an output lets the output folder be used as usual while this one
    // file cannot be put in place.
    fs::create_directories(out / "page.ico");
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {NameOf("broken.png"), "--output-dir", out.string()});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 3);
    const std::vector<std::string> lines = LinesOf(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // Counted over all lines because the message about broken.png may come before or after this
    // one.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find("cannot write " + (out / "page.ico").string()) != std::string::npos;
                            }),
              1)
        << r.err;
    for (const char* name : {"beach.ico", "photo.tar.ico", "old.ico"}) EXPECT_TRUE(fs::exists(out / name)) << name;

    // A folder without write permission (root writes anyway).
    if (::geteuid() != 0) {
        const fs::path locked = PathOf("locked");
        fs::create_directory(locked);
        // Read and execute let the folder be listed and entered, but no file can be created in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        std::vector<std::string> lockedArgs = inputs;
        lockedArgs.insert(lockedArgs.end(), {"--output-dir", locked.string()});
        const RunResult lockedRun = Run(lockedArgs);
        EXPECT_EQ(lockedRun.exitCode, 3);
        // The folder exists, so the failure shows per picture: four inputs give four lines, where
        // a folder that cannot be made gives one line for the whole run.
        EXPECT_EQ(LinesOf(lockedRun.err).size(), inputs.size()) << lockedRun.err;
        fs::permissions(locked, fs::perms::owner_all);
    }
}

TEST_F(PictavoConvertBatchTest, BatchOptionsOutOfPlaceAreUsageErrors) {
    const std::string in = MakePicture("in.png", 0), other = MakePicture("other.bmp", 1);
    const std::string out = NameOf("out");
    // The first rows mix batch options with a single output file, give three names without
    // --output-dir, or leave out the input. The later rows keep a valid input and give a bad value
    // for one option; --jobs as the last argument has no value at all.
    const std::vector<std::vector<std::string>> cases = {
        {in, NameOf("in.ico"), "--format", "bmp"},
        {in, NameOf("in.ico"), "--jobs", "2"},
        {in, NameOf("in.ico"), "--memory", "64"},
        {in, other, NameOf("third.ico")},
        {in, NameOf("in.ico"), "--output-dir", out},
        {"--output-dir", out},
        {in, "--output-dir", ""},
        {in, "--output-dir", out, "--format", "gif"},
        {in, "--output-dir", out, "--format", "ICO"},
        {in, "--output-dir", out, "--jobs", "0"},
        {in, "--output-dir", out, "--jobs", "-3"},
        {in, "--output-dir", out, "--jobs", "two"},
        {in, "--output-dir", out, "--jobs", "1.5"},
        {in, "--output-dir", out, "--jobs", "100000"},
        {in, "--output-dir", out, "--jobs"},
        {in, "--output-dir", out, "--memory", "0"},
        {in, "--output-dir", out, "--memory", "lots"},
    };
    for (const auto& args : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_EQ(LinesOf(r.err).size(), 1u) << r.err;
    }
    // Checked after the loop, so it holds for all rows together: none of them created the folder
    // or the single output.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(NameOf("in.ico")));
}

TEST_F(PictavoConvertBatchTest, TerminalShowsOneProgressLineAndWholeErrorLines) {
    const std::vector<std::string> inputs = MakePictures();
    std::ofstream(PathOf("broken.png")) << "not a png at all";
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {NameOf("broken.png"), "--output-dir", NameOf("out"), "--jobs", "2"});

    // Without a terminal only the error line is written.
    const RunResult plain = Run(args);
    ASSERT_EQ(plain.exitCode, 1);
    const std::vector<std::string> plainLines = LinesOf(plain.err);
    ASSERT_EQ(plainLines.size(), 1u) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos);

    const RunResult shown = RunOnTerminal(args);
    ASSERT_EQ(shown.exitCode, 1) << shown.err;
    const std::vector<std::string> lines = LinesOf(shown.err);
    // One newline is expected, after the error. The progress line is not ended by one, so it comes
    // back as the unfinished second line.
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(shown.err);
    // The error line clears the progress line, stands whole on its own line, and the
    // progress goes on below it; the last counts stay.
    const std::string clear = "\r\x1b[K";
    // "\r" returns to the start of the line and "\x1b[K" erases to its end. The last such pair is
    // taken because earlier progress texts may stand before it in the same line.
    ASSERT_NE(lines[0].rfind(clear), std::string::npos) << testing::PrintToString(lines[0]);
    EXPECT_EQ(lines[0].substr(lines[0].rfind(clear) + clear.size()), plainLines[0]);
    // Four good pictures and the broken one make five; a failed picture counts as done too.
    const std::string last = "\r5/5 done, 1 failed\x1b[K";
    // The search from the end must find the text exactly where it would finish the line, so
    // nothing may follow the last counts.
    EXPECT_EQ(lines[1].rfind(last), lines[1].size() - last.size()) << testing::PrintToString(lines[1]);
    EXPECT_EQ(lines[1].find('\r'), 0u) << testing::PrintToString(lines[1]);
}

// Ctrl-C lets the pictures being written finish, starts no new one and leaves no
// temporary file; the program then ends by the signal, as a shell expects.
TEST_F(PictavoConvertBatchTest, InterruptFinishesThePicturesUnderWayAndStops) {
    QImage image(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) image.setPixel(x, y, qRgb(x / 2, y / 2, (x * y) & 255));
    const std::string first = NameOf("in/p0.png");
    fs::create_directories(PathOf("in"));
    ASSERT_TRUE(image.save(QString::fromStdString(first)));
    // Enough pictures that two jobs are still busy when the signal arrives; a run that had already
    // finished would exit normally and fail the test.
    const int count = 300;
    std::vector<std::string> args{first};
    for (int i = 1; i < count; ++i) {
        args.push_back(NameOf("in/p" + std::to_string(i) + ".png"));
        fs::copy_file(first, args.back());
    }
    const fs::path out = PathOf("out");
    args.insert(args.end(), {"--output-dir", out.string(), "--jobs", "2", "--size", "32"});

    // Lies beside the output folder, not in it, so the count of written icons below does not
    // include it.
    const std::string errPath = NameOf("errors.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    const bool started = test::StartConvert(test::WithWindowChoices(args), &actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(started);
    // Interrupted once the first icon is there.
    for (int waited = 0; waited < 10000 && !fs::exists(out / "p0.ico") && !fs::exists(out / "p1.ico"); ++waited)
        ::usleep(1000);
    ::kill(pid, SIGINT);
    // The wait for the first icon ends after about ten seconds even if none appears; the check for
    // at least one written file then reports it.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A program that caught the signal and returned a code of its own would count as exited, not
    // as signalled.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);

    int written = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(entry.path().extension(), ".ico") << entry.path();
        // All inputs are copies of one picture, so complete icons have the same size and one cut
        // short by the interrupt would stand out.
        EXPECT_EQ(entry.file_size(), 2238u) << entry.path();
        ++written;
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, count);
    const std::vector<std::string> lines = LinesOf(ReadText(errPath));
    ASSERT_EQ(lines.size(), 1u);
    // The message must agree with the folder: with 12 icons written it has to say 288 of 300.
    EXPECT_EQ(lines[0], "pictavo-convert: interrupted: " + std::to_string(count - written) + " of " +
                            std::to_string(count) + " pictures not converted");
}

}  // namespace
}  // namespace pictavo
