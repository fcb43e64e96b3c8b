// pictavo-convert on pictures whose rows stream into the icon: what a user sees of a damaged
// one, and an existing icon kept.

#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/jpeg_files.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pictavo {
namespace {

std::string TextOf(const std::string& fileName) {
    std::ifstream in(fileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StreamedConvert, APictureCutShortExitsWithOneAndKeepsTheIcon) {
    test::ScratchDir dir;
    const std::string input = dir.File("cut.jpg"), output = dir.File("icon.ico");
    test::WriteJpeg(input, test::Jpeg(640, 480), test::Bytes(640 * 480 * 3, 0x60));
    test::Bytes bytes = test::ReadFileBytes(input);
    bytes.resize(bytes.size() * 2 / 3);
    test::WriteFileBytes(input, bytes);
    test::WriteFileBytes(output, {1, 2, 3});
    const int code = test::RunConvert({input, output}, dir.File("out"), dir.File("err"));
    EXPECT_EQ(code, 1) << TextOf(dir.File("err"));
    const std::string err = TextOf(dir.File("err"));
    EXPECT_NE(err.find("Reading JPEG image \"" + input + "\" failed"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
    EXPECT_TRUE(test::ReadFileBytes(output) == test::Bytes({1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);  // no temporary left
}

}  // namespace
}  // namespace pictavo
