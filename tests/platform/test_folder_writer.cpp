#include "platform/folder_writer.h"

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

std::vector<TFolderFile> SomeFiles() {
    return {{"a.txt", {'a'}}, {"deep/er/b.bin", {1, 2, 3}}, {"deep/c", {}}};
}

// Every path below folder, relative, with "/" after folders.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    return names;
}

class FolderWriterTest : public ::testing::Test {
protected:
    test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    const std::string target_ = scratch_.File("bundle");
};

TEST_F(FolderWriterTest, WritesEveryFileAndLeavesNothingElse) {
    ASSERT_EQ(WriteFolderReplacing(target_, SomeFiles(), false).Status, fsWritten);
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"bundle/", "bundle/a.txt", "bundle/deep/", "bundle/deep/er/",
                                                    "bundle/deep/er/b.bin", "bundle/deep/c"}));
    EXPECT_EQ(test::ReadFileBytes(target_ + "/deep/er/b.bin"), (test::FileBytes{1, 2, 3}));
    // An empty folder of the name takes the files, as does a name with a trailing slash.
    fs::create_directory(dir_ / "empty");
    EXPECT_EQ(WriteFolderReplacing(scratch_.File("empty/"), SomeFiles(), false).Status, fsWritten);
    EXPECT_TRUE(fs::exists(dir_ / "empty" / "a.txt"));
}

TEST_F(FolderWriterTest, FolderWithContentIsKeptUnlessReplacedAsAWhole) {
    fs::create_directory(target_);
    std::ofstream(target_ + "/mine.txt") << "keep";
    EXPECT_EQ(WriteFolderReplacing(target_, SomeFiles(), false).Status, fsNotEmpty);
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"bundle/", "bundle/mine.txt"}));

    ASSERT_EQ(WriteFolderReplacing(target_, SomeFiles(), true).Status, fsWritten);
    EXPECT_FALSE(fs::exists(target_ + "/mine.txt"));
    EXPECT_TRUE(fs::exists(target_ + "/a.txt"));
    EXPECT_EQ(Listing(dir_).size(), 6u);  // the old folder is gone, no temporary is left

    // Through a link, the folder it points at is replaced and the link stays.
    fs::create_directory_symlink(target_, dir_ / "link");
    ASSERT_EQ(WriteFolderReplacing(scratch_.File("link"), {{{"new", {7}}}}, true).Status, fsWritten);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(Listing(target_), (std::set<std::string>{"new"}));
}

// Whatever stops the writing, neither the target nor a temporary folder is left.
TEST_F(FolderWriterTest, FailureOrStopLeavesNothing) {
    std::ofstream(scratch_.File("plain")) << "a file";
    const TFolderResult belowFile = WriteFolderReplacing(scratch_.File("plain/bundle"), SomeFiles(), false);
    EXPECT_EQ(belowFile.Status, fsFailed);
    EXPECT_EQ(belowFile.Error, ENOTDIR);
    const TFolderResult onFile = WriteFolderReplacing(scratch_.File("plain"), SomeFiles(), true);
    EXPECT_EQ(onFile.Status, fsFailed);

    for (const char* bad : {"../outside", "/absolute", "a/./b", ""})
        EXPECT_EQ(WriteFolderReplacing(target_, {{{"fine", {1}}, {bad, {2}}}}, false).Status, fsFailed) << bad;
    // A file where a folder of the bundle must go.
    EXPECT_EQ(WriteFolderReplacing(target_, {{{"x", {1}}, {"x/y", {2}}}}, false).Status, fsFailed);

    int asked = 0;
    const TFolderResult stopped = WriteFolderReplacing(target_, SomeFiles(), false, [&asked] { return ++asked == 2; });
    EXPECT_EQ(stopped.Status, fsStopped);
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"plain"}));
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "outside"));

    // A stopped replacement keeps the old folder as it was.
    fs::create_directory(target_);
    std::ofstream(target_ + "/mine.txt") << "keep";
    EXPECT_EQ(WriteFolderReplacing(target_, SomeFiles(), true, [] { return true; }).Status, fsStopped);
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"plain", "bundle/", "bundle/mine.txt"}));
}

}  // namespace
}  // namespace pictavo
