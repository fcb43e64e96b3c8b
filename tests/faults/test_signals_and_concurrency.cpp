// Signals at random moments during a write, and two writers of one file at once: the file
// is always either the old one or a complete new one, never a mix, and no temporary file
// is left (after kill -9 one may be, and the next write in a day removes it).

#include "tests/faults/fault_support.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace pictavo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Loops stop after this many rounds or this long, whichever comes first.
constexpr int kRounds = 300;
constexpr auto kBound = std::chrono::seconds(3);

// The limits are tested before a round begins, so a round under way may run past the three
// seconds. Rounds count from 0, so the last one allowed is 299. Some loops add a lower limit of
// their own.
bool Within(const Clock::time_point start, int round) { return round < kRounds && Clock::now() - start < kBound; }

// A settings file the writer made whole: every Config key and history entry of one save.
bool IsCompleteSettings(const std::string& text) {
    // The first group captures the value of LastDir, and every \1 demands that same value again. A
    // file with LastDir=old and Top=new fails, as does History3=new-3 after LastDir=old, so a mix
    // of two saves is told from a whole one without knowing which value was saved.
    static const std::regex whole(
        "\\[Config\\]\nLastDir=(\\w+)\nDestDir=\\1\nTop=\\1\nLeft=\\1\nHeight=\\1\nWidth=\\1\nGrid=\\1\n"
        "ColorDepth=\\1\n\n\\[Directories\\]\nHistory0=\\1-0\nHistory1=\\1-1\nHistory2=\\1-2\nHistory3=\\1-3\n"
        "History4=\\1-4\n");
    // The match has to cover the whole text, so a cut-off end, bytes left over from a longer file,
    // or an empty file fails too.
    return std::regex_match(text, whole);
}

// Runs one child at a time against folder_ and stops it with a signal. The picture and the shim's
// report lie beside folder_, not in it, so a listing of the folder shows just outputs and
// temporary files, and tests can compare it exactly.
class Signals : public ::testing::Test {
protected:
    // Starts program with its first write into the folder held up, and returns once that
    // write has begun: the temporary file is there, the old file not yet replaced.
    TStarted StartStalled(const std::string& program, const std::vector<std::string>& args) const {
        const fs::path report = scratch_.Path() / "stalled";
        // A test may call this many times, and a report left from the call before would end the
        // wait below at once, before the new child has begun to write.
        fs::remove(report);
        const TStarted started = StartChild(program, args, ShimEnvironment(folder_, "write", 1, "stall", report));
        // The limit turns a child that never reaches its write into a failed test instead of a
        // hang.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!fs::exists(report) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // An ASSERT can't be used in a function that returns a value. The check records the
        // failure and the caller still gets the child, to signal and wait for.
        EXPECT_TRUE(fs::exists(report)) << "the write never began";
        return started;
    }

    void SetUp() override {
        MakePicture(picture_, 1200, 1200);  // a write of 5.8 MB as BMP
        fs::create_directory(folder_);
    }
    // Must stay declared before picture_ and folder_: members are initialized in order of
    // declaration, and both paths are built from it.
    ScratchDir scratch_;
    fs::path picture_ = scratch_.Path() / "big.png";
    fs::path folder_ = scratch_.Path() / "out";
    // The fixed seed makes the generator give the same sequence in each run. Where a signal lands
    // still depends on the machine's timing.
    std::mt19937 random_{20261225};
};

// A stop signal in the middle of the write: the temporary file goes, the old file stays.
TEST_F(Signals, StopSignalDuringTheWriteRemovesTheTemporary) {
    struct Case {
        const char* program;
        const char* file;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {PICTAVO_CONVERT, "out.ico", {"--size", "16,256"}},
        {PICTAVO_CONVERT, "out.tif", {"--compression", "smooth:2"}},
        {PICTAVO_SETTINGS_WRITER, "pictavo.ini", {}},
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (const Case& c : cases) {
            const fs::path out = folder_ / c.file;
            std::vector<std::string> args = {picture_.string(), out.string()};
            // The settings writer takes the file and a value, not a picture and an output, so the
            // list is replaced.
            if (std::string(c.program) == PICTAVO_SETTINGS_WRITER) args = {out.string(), "new"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            PutFile(out, "old");
            const TStarted started = StartStalled(c.program, args);
            // Taken while the child is stalled: the old file and one temporary make 2 entries.
            // Without this check the listing after the signal would prove nothing, since there
            // might have been no temporary to remove.
            const std::vector<std::string> during = Listing(folder_);
            EXPECT_EQ(during.size(), 2u) << c.file << ": no temporary file beside the old one";
            ::kill(started.pid, signal);
            // The child has to die of the signal itself; cleaning up and then exiting with a code
            // would not pass.
            EXPECT_EQ(WaitChild(started).signal, signal) << c.file;
            EXPECT_EQ(Slurp(out), "old") << c.file;
            EXPECT_EQ(Listing(folder_), std::vector<std::string>{c.file}) << "signal " << signal;
            // The next case writes another name and counts the entries of the folder, so this file
            // must not stay.
            fs::remove(out);
        }
}

// One signal at a random moment of a conversion and of a settings save.
TEST_F(Signals, StopSignalsLeaveTheOldFileOrTheNewOneAndNoTemporary) {
    const fs::path out = folder_ / "out.bmp";
    const fs::path ini = folder_ / "pictavo.ini";
    const std::vector<std::string> convert = {picture_.string(), out.string()};
    // How long a whole conversion takes at the fastest, to spread the signals over it.
    auto took = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        ASSERT_EQ(RunChild(PICTAVO_CONVERT, convert, {}).exitCode, 0);
        took = std::min(took, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    // Later rounds are compared with these bytes, which relies on a conversion giving the same
    // bytes each time.
    const std::string newBytes = Slurp(out);
    std::uniform_int_distribution<long> when(0, took.count());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        int interrupted = 0;
        const auto start = Clock::now();
        // The cap of 12 is below kRounds, so a signal gets 12 rounds or three seconds. The clock
        // starts anew for each signal.
        for (int round = 0; Within(start, round) && round < 12; ++round) {
            PutFile(out, "old");
            const TStarted started = StartChild(PICTAVO_CONVERT, convert, {});
            std::this_thread::sleep_for(std::chrono::microseconds(when(random_)));
            ::kill(started.pid, signal);
            // The wait comes after the kill: until a finished child is waited for, its pid is not
            // given to another process, so a late signal can't hit a stranger.
            const TChild child = WaitChild(started);
            if (child.signal == signal) {
                ++interrupted;
            } else {
                // The signal came after the conversion had ended, which is allowed as long as it
                // ended well.
                EXPECT_EQ(child.exitCode, 0) << child.err;
            }
            const std::string now = Slurp(out);
            EXPECT_TRUE(now == "old" || now == newBytes) << "signal " << signal << ": " << now.size() << " bytes";
            EXPECT_EQ(Listing(folder_), std::vector<std::string>{"out.bmp"}) << "signal " << signal;
        }
        // Guards against a pass in which every conversion finished before its signal.
        EXPECT_GT(interrupted, 0) << "signal " << signal << " never came during a conversion";

        // A settings file saved over and over, stopped at some point.
        fs::remove(out);
        PutFile(ini, "");
        ASSERT_EQ(RunChild(PICTAVO_SETTINGS_WRITER, {ini.string(), "old"}, {}).exitCode, 0);
        const std::string old = Slurp(ini);
        for (int round = 0; round < 5; ++round) {
            // The check below accepts no normal exit, so the count must keep the writer saving
            // past the longest wait: the waits are 5, 12, 19, 26 and 33 ms.
            const TStarted started = StartChild(PICTAVO_SETTINGS_WRITER, {ini.string(), "new", "1000000"}, {});
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 7));
            ::kill(started.pid, signal);
            EXPECT_EQ(WaitChild(started).signal, signal);
            // Either value will do, since the signal may come before the first new save or after
            // many.
            EXPECT_TRUE(IsCompleteSettings(Slurp(ini))) << Slurp(ini);
            EXPECT_EQ(Listing(folder_), std::vector<std::string>{"pictavo.ini"});
        }
        // The next signal starts with conversions again, whose listing must show out.bmp alone.
        fs::remove(ini);
    }
}

// A second interruption ends a batch at once, and the picture being written goes with it.
TEST_F(Signals, SecondInterruptionOfABatchLeavesNoTemporary) {
    std::vector<std::string> args;
    for (int i = 0; i < 3; ++i) {
        const fs::path input = scratch_.Path() / ("p" + std::to_string(i) + ".png");
        fs::copy_file(picture_, input);
        args.push_back(input.string());
    }
    // With one job the pictures are written one at a time, so the stalled write is the sole one
    // under way.
    for (const char* option : {"--output-dir", folder_.c_str(), "--format", "bmp", "--jobs", "1"}) args.push_back(option);
    // Just the first output has an old file. The final listing of p0.bmp alone thus also shows
    // that p1 and p2 were not written.
    PutFile(folder_ / "p0.bmp", "old");
    const TStarted started = StartStalled(PICTAVO_CONVERT, args);
    ::kill(started.pid, SIGINT);
    // Two pending signals of the same kind merge into one, so the first needs time to be delivered
    // before the second is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(started.pid, SIGINT);
    EXPECT_EQ(WaitChild(started).signal, SIGINT);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"p0.bmp"});
    EXPECT_EQ(Slurp(folder_ / "p0.bmp"), "old");
}

// SIGKILL can't be caught, so the program has no chance to clean up. The first half checks that
// the output is still whole and that whatever else remains has a temporary's name; the second
// plants files of chosen names and ages and checks which of them a later write removes.
TEST_F(Signals, KillLeavesTheOldFileAndTheNextWriteRemovesADayOldTemporary) {
    const fs::path out = folder_ / "out.bmp";
    const std::vector<std::string> convert = {picture_.string(), out.string()};
    ASSERT_EQ(RunChild(PICTAVO_CONVERT, convert, {}).exitCode, 0);
    const std::string newBytes = Slurp(out);
    std::uniform_int_distribution<int> when(0, 150);
    std::vector<std::string> strays;
    const auto start = Clock::now();
    for (int round = 0; Within(start, round) && round < 20; ++round) {
        PutFile(out, "old");
        const TStarted started = StartChild(PICTAVO_CONVERT, convert, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(when(random_)));
        ::kill(started.pid, SIGKILL);
        WaitChild(started);
        const std::string now = Slurp(out);
        EXPECT_TRUE(now == "old" || now == newBytes) << now.size() << " bytes";
        // The folder isn't emptied between rounds, so temporaries of earlier rounds may be listed
        // again here.
        for (const std::string& name : Listing(folder_))
            if (name != "out.bmp") {
                EXPECT_TRUE(IsOurTemporary(name)) << name;
                strays.push_back(name);
            }
    }
    // Strays of a day and more go with the next write into the folder; a younger one, other
    // names and a folder of our pattern stay.
    for (const std::string& name : Listing(folder_))
        if (IsOurTemporary(name)) fs::remove(folder_ / name);
    PutFile(folder_ / ".pictavo-abcdefghij.tmp", "killed a day ago");
    // Matches the pattern like the one above, with ten characters in the middle, but keeps its
    // present time, so age alone separates the two.
    PutFile(folder_ / ".pictavo-0123456789.tmp", "still being written");
    PutFile(folder_ / ".pictavo-short.tmp", "not ours");
    PutFile(folder_ / "notes.tmp", "not ours");
    fs::create_directory(folder_ / ".pictavo-klmnopqrst.tmp");
    // 25 hours, an hour past the day, so the result doesn't hang on seconds. The two entries are
    // the access time and the modification time.
    const timespec dayAgo[2] = {{::time(nullptr) - 25 * 3600, 0}, {::time(nullptr) - 25 * 3600, 0}};
    for (const char* name : {".pictavo-abcdefghij.tmp", ".pictavo-short.tmp", "notes.tmp", ".pictavo-klmnopqrst.tmp"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / name).c_str(), dayAgo, 0), 0);
    // Writes a name not used before: the cleaning concerns the whole folder, not just temporaries
    // of the same output.
    ASSERT_EQ(RunChild(PICTAVO_CONVERT, {picture_.string(), (folder_ / "other.ico").string(), "--size", "16"}, {}).exitCode, 0);
    // Of the five planted entries one is gone. The comparison is by position, so the names stand
    // in sorted order.
    EXPECT_EQ(Listing(folder_), (std::vector<std::string>{".pictavo-0123456789.tmp", ".pictavo-klmnopqrst.tmp",
                                                          ".pictavo-short.tmp", "notes.tmp", "other.ico", "out.bmp"}));
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.png", "b.png", "c.png"}) MakePicture(scratch_.Path() / name, 48, 40);
        fs::create_directory(folder_);
    }
    std::string Input(const char* name) const { return (scratch_.Path() / name).string(); }
    ScratchDir scratch_;
    fs::path folder_ = scratch_.Path() / "out";
};

TEST_F(Concurrency, TwoConvertersOfOneOutputLeaveOneCompleteFile) {
    const std::string out = (folder_ / "a.ico").string();
    const std::vector<std::string> first = {Input("a.png"), out, "--size", "16"};
    // Other sizes than the first, so the two results differ and the file shows which converter
    // came last.
    const std::vector<std::string> second = {Input("a.png"), out, "--size", "32,48"};
    ASSERT_EQ(RunChild(PICTAVO_CONVERT, first, {}).exitCode, 0);
    const std::string firstBytes = Slurp(out);
    ASSERT_EQ(RunChild(PICTAVO_CONVERT, second, {}).exitCode, 0);
    const std::string secondBytes = Slurp(out);
    const auto start = Clock::now();
    int round = 0;
    for (; Within(start, round); ++round) {
        const TStarted a = StartChild(PICTAVO_CONVERT, first, {});
        const TStarted b = StartChild(PICTAVO_CONVERT, second, {});
        // Both must succeed: losing the race to replace the file is no error for either.
        EXPECT_EQ(WaitChild(a).exitCode, 0);
        EXPECT_EQ(WaitChild(b).exitCode, 0);
        const std::string now = Slurp(out);
        ASSERT_TRUE(now == firstBytes || now == secondBytes) << "round " << round << ": " << now.size() << " bytes";
        ASSERT_EQ(Listing(folder_), std::vector<std::string>{"a.ico"});
    }
    EXPECT_GT(round, 0);
}

TEST_F(Concurrency, BatchAndSingleConversionIntoOneFolderNeverMixBytes) {
    const std::vector<std::string> batch = {Input("a.png"), Input("b.png"), Input("c.png"), "--output-dir",
                                            folder_.string(), "--size", "16"};
    const std::vector<std::string> single = {Input("a.png"), (folder_ / "a.ico").string(), "--size", "64"};
    ASSERT_EQ(RunChild(PICTAVO_CONVERT, batch, {}).exitCode, 0);
    std::vector<std::string> batchBytes;
    // Read before the single conversion below, which overwrites a.ico. The order of names gives
    // batchBytes[0] for a.ico, [1] for b.ico and [2] for c.ico.
    for (const char* name : {"a.ico", "b.ico", "c.ico"}) batchBytes.push_back(Slurp(folder_ / name));
    ASSERT_EQ(RunChild(PICTAVO_CONVERT, single, {}).exitCode, 0);
    const std::string singleBytes = Slurp(folder_ / "a.ico");
    const auto start = Clock::now();
    for (int round = 0; Within(start, round); ++round) {
        const TStarted a = StartChild(PICTAVO_CONVERT, batch, {});
        const TStarted b = StartChild(PICTAVO_CONVERT, single, {});
        EXPECT_EQ(WaitChild(a).exitCode, 0);
        EXPECT_EQ(WaitChild(b).exitCode, 0);
        const std::string now = Slurp(folder_ / "a.ico");
        // Both programs write a.ico, so either result may stand. The other two come from the batch
        // alone and must match it exactly.
        ASSERT_TRUE(now == batchBytes[0] || now == singleBytes) << "round " << round;
        ASSERT_EQ(Slurp(folder_ / "b.ico"), batchBytes[1]);
        ASSERT_EQ(Slurp(folder_ / "c.ico"), batchBytes[2]);
        ASSERT_EQ(Listing(folder_), (std::vector<std::string>{"a.ico", "b.ico", "c.ico"}));
    }
}

TEST_F(Concurrency, TwoProgramsSavingSettingsLeaveOneWholeSave) {
    const fs::path ini = folder_ / "pictavo.ini";
    const auto start = Clock::now();
    for (int round = 0; Within(start, round) && round < 30; ++round) {
        const TStarted a = StartChild(PICTAVO_SETTINGS_WRITER, {ini.string(), "first", "20"}, {});
        const TStarted b = StartChild(PICTAVO_SETTINGS_WRITER, {ini.string(), "second", "20"}, {});
        // Read while they write: every state of the file is one whole save.
        for (int look = 0; look < 20; ++look) {
            const std::string now = Slurp(ini);
            // In the first round the file may not exist until one of the writers has saved, so an
            // empty read is passed over.
            if (!now.empty()) {
                ASSERT_TRUE(IsCompleteSettings(now)) << now;
            }
        }
        EXPECT_EQ(WaitChild(a).exitCode, 0);
        EXPECT_EQ(WaitChild(b).exitCode, 0);
        ASSERT_TRUE(IsCompleteSettings(Slurp(ini))) << Slurp(ini);
        ASSERT_EQ(Listing(folder_), std::vector<std::string>{"pictavo.ini"});
    }
}

}  // namespace
}  // namespace pictavo::test
