// Real faults from outside: a full disk (a small tmpfs, ENOSPC), a read-only file system
// (EROFS), a file size limit (EFBIG), a folder the user may not write (EACCES), a folder
// where the output should be, and the output folder removed while a batch runs.

#include "tests/faults/fault_support.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pictavo::test {
namespace {

struct TOutput {
    const char* program;
    const char* file;               // the output, in the folder
    std::vector<std::string> extra;  // options after INPUT OUTPUT
};

const TOutput kOutputs[] = {
    {PICTAVO_CONVERT, "out.ico", {}},
    {PICTAVO_CONVERT, "out.cur", {"--size", "48"}},
    {PICTAVO_CONVERT, "out.icns", {}},
    {PICTAVO_CONVERT, "out.png", {"--size", "64"}},
    {PICTAVO_CONVERT, "out.bmp", {}},
    {PICTAVO_CONVERT, "out.tif", {"--compression", "none"}},
    {PICTAVO_CONVERT, "out.tif", {"--compression", "smooth:1"}},
    {PICTAVO_SETTINGS_WRITER, "pictavo.ini", {}},
};

const std::string kOld = "the old file\n";

class RealFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Readable by the ordinary user the permission cases run as.
        fs::permissions(scratch_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                             fs::perms::group_read | fs::perms::others_read);
        MakePicture(picture_, 200, 150);
        fs::create_directory(folder_);
    }

    std::vector<std::string> ArgsOf(const TOutput& output) const {
        if (std::string(output.program) == PICTAVO_SETTINGS_WRITER) return {(folder_ / output.file).string(), "v"};
        std::vector<std::string> args = {picture_.string(), (folder_ / output.file).string()};
        args.insert(args.end(), output.extra.begin(), output.extra.end());
        return args;
    }

    // The run failed with one line naming the file and the reason, and left the old file alone.
    void ExpectKept(const TChild& child, const TOutput& output, const char* reason) const {
        const std::string file = (folder_ / output.file).string();
        EXPECT_EQ(child.signal, 0) << file;
        EXPECT_EQ(child.exitCode, 3) << file << "\n" << child.err;
        const std::vector<std::string> lines = Lines(child.err);
        ASSERT_EQ(lines.size(), 1u) << child.err;
        EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
        EXPECT_EQ(Slurp(file), kOld);
        EXPECT_EQ(Listing(folder_), std::vector<std::string>{output.file});
    }

    ScratchDir scratch_;
    fs::path picture_ = scratch_.Path() / "in.png";
    fs::path folder_ = scratch_.Path() / "out";
};

TEST_F(RealFaults, FileSizeLimitFailsTheWriteWithoutEndingTheProgram) {
    for (const TOutput& output : kOutputs) {
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        PutFile(folder_ / output.file, kOld);
        // The child's SIGXFSZ is at its default: the program itself must ignore it.
        const TChild child = RunChild(output.program, ArgsOf(output), {}, {.fileSizeLimit = 100});
        ExpectKept(child, output, "File too large");
    }
}

// The disk runs in a mount namespace of its own (util-linux's unshare), where a tmpfs takes
// the output folder's place: filled up to the last byte, or mounted read-only.
constexpr const char* kOnOwnDisk = R"(
folder=$1 file=$2 mode=$3 results=$4; shift 4
mount -t tmpfs -o size=64k tmpfs "$folder" 2>/dev/null || exit 77
printf 'the old file\n' > "$folder/$file"
if [ "$mode" = full ]; then cat /dev/zero > "$folder/filler" 2>/dev/null; fi
if [ "$mode" = read-only ]; then mount -o remount,ro "$folder" || exit 77; fi
"$@" 2> "$results/err"; echo $? > "$results/code"
ls -A "$folder" > "$results/listing"; cat "$folder/$file" > "$results/content"
)";

TEST_F(RealFaults, FullOrReadOnlyDiskKeepsTheOldFile) {
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "mounting needs root and unshare";
    const fs::path results = scratch_.Path() / "results";
    fs::create_directory(results);
    for (const char* mode : {"full", "read-only"})
        for (const TOutput& output : kOutputs) {
            std::vector<std::string> args = {"-m", "--propagation", "private", "/bin/sh", "-c", kOnOwnDisk, "sh",
                                             folder_.string(), output.file, mode, results.string(), output.program};
            const std::vector<std::string> own = ArgsOf(output);
            args.insert(args.end(), own.begin(), own.end());
            const TChild shell = RunChild("/usr/bin/unshare", args, {});
            if (shell.exitCode == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
            ASSERT_EQ(shell.exitCode, 0) << shell.err;
            const std::string file = (folder_ / output.file).string();
            const std::string err = Slurp(results / "err");
            SCOPED_TRACE(std::string(mode) + " " + file + ": " + err);
            EXPECT_EQ(Slurp(results / "code"), "3\n");
            ASSERT_EQ(Lines(err).size(), 1u);
            EXPECT_NE(err.find(file), std::string::npos);
            EXPECT_NE(err.find(std::string(mode) == "full" ? "No space left on device" : "Read-only file system"),
                      std::string::npos);
            EXPECT_EQ(Slurp(results / "content"), kOld);
            EXPECT_EQ(Slurp(results / "listing"), std::string(mode) == "full" ? "filler\n" + std::string(output.file) + "\n"
                                                                            : std::string(output.file) + "\n");
        }
}

TEST_F(RealFaults, FolderInTheOutputsPlaceIsLeftAlone) {
    for (const TOutput& output : kOutputs) {
        if (std::string(output.program) != PICTAVO_CONVERT) continue;
        fs::remove_all(folder_);
        fs::create_directories(folder_ / output.file);
        const TChild child = RunChild(output.program, ArgsOf(output), {});
        EXPECT_EQ(child.exitCode, 3) << child.err;
        ASSERT_EQ(Lines(child.err).size(), 1u) << child.err;
        EXPECT_NE(child.err.find((folder_ / output.file).string()), std::string::npos) << child.err;
        EXPECT_NE(child.err.find("Is a directory"), std::string::npos) << child.err;
        EXPECT_TRUE(fs::is_directory(folder_ / output.file));
        EXPECT_EQ(Listing(folder_), std::vector<std::string>{output.file});
    }
}

TEST_F(RealFaults, ReadOnlyFolderKeepsTheOldFile) {
    // Root writes anywhere: the programs then run as an ordinary user.
    const uid_t user = ::geteuid() == 0 ? 65534 : 0;
    for (const TOutput& output : kOutputs) {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        PutFile(folder_ / output.file, kOld);
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const TChild child = RunChild(output.program, ArgsOf(output), {}, {.user = user});
        if (child.exitCode == 126) GTEST_SKIP() << "cannot switch to an ordinary user";
        ExpectKept(child, output, "Permission denied");
    }
}

TEST_F(RealFaults, FolderRemovedDuringABatchIsReportedAndNotMadeAgain) {
    std::vector<std::string> args;
    for (int i = 0; i < 100; ++i) {
        const fs::path input = scratch_.Path() / ("p" + std::to_string(i) + ".png");
        fs::copy_file(picture_, input);
        args.push_back(input.string());
    }
    const std::vector<std::string> options = {"--output-dir", folder_.string(), "--jobs", "1", "--format", "bmp"};
    args.insert(args.end(), options.begin(), options.end());
    const TStarted started = StartChild(PICTAVO_CONVERT, args, {});
    ASSERT_GT(started.pid, 0);
    // Once the first picture is written, the folder goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder_ / "p0.bmp") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The batch may add a file while the folder is being emptied.
    std::error_code busy;
    while (fs::exists(folder_) && fs::remove_all(folder_, busy) == static_cast<std::uintmax_t>(-1)) {
    }
    const TChild child = WaitChild(started);
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exitCode, 3) << child.err;
    EXPECT_FALSE(fs::exists(folder_));
    const std::vector<std::string> lines = Lines(child.err);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("cannot write " + folder_.string() + "/p"), std::string::npos) << line;
        EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pictavo::test
