// pictavo-convert on pictures whose rows stream into the icon: what a user sees of a damaged
// one, and an existing icon kept.

#include "tests/cli/run_convert.h"
#include "tests/support/bmp_files.h"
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
    const std::string jpeg = dir.File("cut.jpg"), bmp = dir.File("cut.bmp"), output = dir.File("icon.ico");
    test::WriteJpeg(jpeg, test::Jpeg(640, 480), test::Bytes(640 * 480 * 3, 0x60));
    test::BmpSpec rle;  // RLE8 rows of two runs each, the file cut in the middle of them
    rle.width = 640;
    rle.height = 480;
    rle.bpp = 8;
    rle.compression = 1;
    rle.table.assign(256, RGB(9, 8, 7));
    for (int y = 0; y < rle.height; ++y) rle.rle.insert(rle.rle.end(), {255, 3, 255, 4, 130, 5, 0, 0});
    rle.rle.insert(rle.rle.end(), {0, 1});
    test::WriteFileBytes(bmp, test::MakeBmp(rle));
    const struct {
        std::string Input;
        std::string Error;
    } cases[] = {
        {jpeg, "Reading JPEG image \"" + jpeg + "\" failed"},
        {bmp, bmp + ": The bitmap file is truncated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input);
        test::Bytes bytes = test::ReadFileBytes(c.Input);
        bytes.resize(bytes.size() * 2 / 3);
        test::WriteFileBytes(c.Input, bytes);
        test::WriteFileBytes(output, {1, 2, 3});
        const int code = test::RunConvert({c.Input, output}, dir.File("out"), dir.File("err"));
        EXPECT_EQ(code, 1) << TextOf(dir.File("err"));
        const std::string err = TextOf(dir.File("err"));
        EXPECT_NE(err.find(c.Error), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
        EXPECT_TRUE(test::ReadFileBytes(output) == test::Bytes({1, 2, 3}));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 5);  // no temporary left
    }
}

}  // namespace
}  // namespace pictavo
