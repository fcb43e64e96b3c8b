// Every write path under failing calls: the fault shim fails the N-th open, write, fsync,
// close or rename on the output folder with each errno (or removes the folder at that
// call), for N = 1, 2, ... until the write completes without meeting it. Each run must end
// in a complete new file or in one error line naming the file and the reason, exit 3, the
// old file as it was, and nothing else in the folder.

#include "tests/faults/fault_support.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pictavo::test {
namespace {

struct TWritePath {
    const char* name;
    const char* program;
    // The files the run writes into the folder; those in `existing` are there before it.
    std::vector<std::string> outputs;
    std::vector<std::string> existing;
    // The arguments, given the folder with the inputs and the output folder.
    std::vector<std::string> (*args)(const fs::path& inputs, const fs::path& folder);
    // A database: the old file is one the program makes with --make, and the reason in
    // its message is the database's with the system's after it.
    bool database = false;
};

void PrintTo(const TWritePath& path, std::ostream* os) { *os << path.name; }

std::vector<std::string> IconArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.ico").string(), "--size", "16,32"};
}
std::vector<std::string> CursorArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.cur").string(), "--size", "32", "--hotspot", "3,4"};
}
std::vector<std::string> IcnsArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.icns").string(), "--scale", "nearest"};
}
std::vector<std::string> PngArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.png").string(), "--size", "32"};
}
std::vector<std::string> BmpArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.bmp").string()};
}
std::vector<std::string> TiffArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.tif").string(), "--compression", "lzw:2"};
}
std::vector<std::string> SmoothTiffArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (out / "out.tif").string(), "--compression", "smooth:2"};
}
std::vector<std::string> BatchArgs(const fs::path& in, const fs::path& out) {
    return {(in / "a.png").string(), (in / "b.png").string(), (in / "c.png").string(), "--output-dir",
            out.string(), "--format", "ico", "--size", "16", "--jobs", "1"};
}
std::vector<std::string> BlobArgs(const fs::path&, const fs::path& out) { return {(out / "out.db").string()}; }
std::vector<std::string> SettingsArgs(const fs::path&, const fs::path& out) {
    return {(out / "pictavo.ini").string(), "v"};
}

const TWritePath kWritePaths[] = {
    {"Icon", PICTAVO_CONVERT, {"out.ico"}, {"out.ico"}, IconArgs},
    {"Cursor", PICTAVO_CONVERT, {"out.cur"}, {"out.cur"}, CursorArgs},
    {"Icns", PICTAVO_CONVERT, {"out.icns"}, {"out.icns"}, IcnsArgs},
    {"Png", PICTAVO_CONVERT, {"out.png"}, {"out.png"}, PngArgs},
    {"Bmp", PICTAVO_CONVERT, {"out.bmp"}, {"out.bmp"}, BmpArgs},
    {"Tiff", PICTAVO_CONVERT, {"out.tif"}, {"out.tif"}, TiffArgs},
    {"SmoothTiff", PICTAVO_CONVERT, {"out.tif"}, {"out.tif"}, SmoothTiffArgs},
    {"Batch", PICTAVO_CONVERT, {"a.ico", "b.ico", "c.ico"}, {"a.ico", "c.ico"}, BatchArgs},
    {"Settings", PICTAVO_SETTINGS_WRITER, {"pictavo.ini"}, {"pictavo.ini"}, SettingsArgs},
    {"TiffBlob", PICTAVO_BLOB_WRITER, {"out.db"}, {"out.db"}, BlobArgs, true},
};

constexpr const char* kCalls[] = {"open", "write", "fsync", "close", "rename"};
constexpr int kVanish = -1;  // the folder is removed at the call
constexpr int kErrors[] = {ENOSPC, EIO, EFBIG, EACCES, kVanish};
constexpr int kMostCalls = 64;  // no write path makes this many calls of one kind

class WriteFaults : public ::testing::TestWithParam<TWritePath> {
protected:
    void SetUp() override {
        fs::create_directory(inputs_);
        MakePicture(inputs_ / "a.png", 40, 30);
        MakePicture(inputs_ / "b.png", 30, 40);
        MakePicture(inputs_ / "c.png", 20, 20);
        for (const std::string& name : GetParam().existing) {
            if (GetParam().database) {
                const fs::path made = inputs_ / ("made-" + name);
                ASSERT_EQ(RunChild(GetParam().program, {made.string(), "--make"}, {}).exitCode, 0);
                oldBytes_[name] = Slurp(made);
            } else {
                oldBytes_[name] = "the old " + name + "\n";
            }
        }
        // The new files as a run without faults writes them over the same old files.
        fs::create_directory(inputs_ / "clean");
        for (const std::string& name : GetParam().existing) PutFile(inputs_ / "clean" / name, OldBytes(name));
        const TChild clean = Run(inputs_ / "clean", {});
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        for (const std::string& name : GetParam().outputs) newBytes_[name] = Slurp(inputs_ / "clean" / name);
    }

    TChild Run(const fs::path& folder, const std::vector<std::string>& env) const {
        return RunChild(GetParam().program, GetParam().args(inputs_, folder), env);
    }

    // A fresh output folder with the old files in it.
    fs::path Prepare() const {
        const fs::path folder = scratch_.Path() / "out";
        fs::remove_all(folder);
        fs::create_directory(folder);
        for (const std::string& name : GetParam().existing) PutFile(folder / name, OldBytes(name));
        return folder;
    }

    ScratchDir scratch_;
    fs::path inputs_ = scratch_.Path() / "in";
    std::map<std::string, std::string> oldBytes_, newBytes_;
    std::string OldBytes(const std::string& name) const { return oldBytes_.at(name); }

    void CheckRun(const char* call, int error, int n, bool& completed, bool& met);
};

void WriteFaults::CheckRun(const char* call, int error, int n, bool& completed, bool& met) {
    const TWritePath& path = GetParam();
    const fs::path folder = Prepare();
    const fs::path report = scratch_.Path() / "report";
    fs::remove(report);
    const TChild child =
        Run(folder, ShimEnvironment(folder, call, n, error == kVanish ? "vanish" : std::to_string(error), report));
    const bool injected = fs::exists(report);
    met = met || injected;
    const std::string where = std::string(path.name) + ": " + call + " #" + std::to_string(n) + " " +
                              (error == kVanish ? "vanish" : std::strerror(error)) + "\n" + child.err;
    ASSERT_EQ(child.signal, 0) << where;
    ASSERT_TRUE(child.exitCode == 0 || child.exitCode == 3) << where;
    if (!injected) {
        EXPECT_EQ(child.exitCode, 0) << where;
        completed = true;
    }
    if (error == kVanish && injected) {
        // The folder went with everything in it; nothing may bring it back.
        EXPECT_FALSE(fs::exists(folder)) << where;
        for (const std::string& line : Lines(child.err)) EXPECT_NE(line.find(folder.string()), std::string::npos) << where;
        if (child.exitCode == 3) {
            EXPECT_FALSE(child.err.empty()) << where;
        }
        return;
    }
    // Each output is the old file (or absent when there was none) or the complete new one;
    // an output named in an error line is the old one.
    std::vector<std::string> expected;
    const std::vector<std::string> lines = Lines(child.err);
    std::size_t failed = 0;
    for (const std::string& name : path.outputs) {
        const fs::path file = folder / name;
        const bool existed = std::find(path.existing.begin(), path.existing.end(), name) != path.existing.end();
        bool named = false;
        for (const std::string& line : lines) named = named || line.find(file.string()) != std::string::npos;
        if (named) {
            ++failed;
            if (existed) {
                EXPECT_EQ(Slurp(file), OldBytes(name)) << name << " of " << where;
            } else {
                EXPECT_FALSE(fs::exists(file)) << name << " of " << where;
            }
        } else {
            EXPECT_EQ(Slurp(file), newBytes_.at(name)) << name << " of " << where;
        }
        if (named ? existed : true) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder), expected) << where;
    // One line for each failed output, and each names the reason.
    EXPECT_EQ(lines.size(), failed) << where;
    EXPECT_EQ(child.exitCode, failed > 0 ? 3 : 0) << where;
    // A database says its own words ("database or disk is full"), with the system's reason
    // where it keeps one.
    const std::string reason = path.database ? "Saving TIFF image failed - " : std::strerror(error);
    for (const std::string& line : lines) EXPECT_NE(line.find(reason), std::string::npos) << where;
}

TEST_P(WriteFaults, EveryFailingCallKeepsTheOldFileAndLeavesNothing) {
    for (const char* call : kCalls)
        for (const int error : kErrors) {
            bool completed = false, met = false;
            for (int n = 1; n <= kMostCalls && !completed && !HasFatalFailure(); ++n)
                CheckRun(call, error, n, completed, met);
            EXPECT_TRUE(completed) << GetParam().name << ": " << call << " never completed";
            // Every path opens, writes, syncs, closes and (but for a database, which keeps
            // a journal instead) renames: a fault never met is a shim that did not take hold.
            if (!GetParam().database || std::strcmp(call, "rename") != 0) {
                EXPECT_TRUE(met) << GetParam().name << ": no " << call << " was met";
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteFaults, ::testing::ValuesIn(kWritePaths),
                         [](const ::testing::TestParamInfo<TWritePath>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pictavo::test
