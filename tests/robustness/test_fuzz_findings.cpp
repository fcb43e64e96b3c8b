// The inputs the fuzz targets found trouble with, kept in tests/data/fuzz/<target>/: each
// loads or gives the format's error (the sanitizer build shows what went wrong before).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/exception.h"
#include "tests/robustness/sample_pictures.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

struct FindingsFolder {
    // Names both the folder under fuzz/ and the test case, so it may hold only characters
    // GoogleTest allows in a test name.
    const char* target;
    std::vector<FormatLoader> (*loaders)();
};

// GoogleTest finds this by argument lookup and prints the target instead of the struct's raw
// bytes.
void PrintTo(const FindingsFolder& folder, std::ostream* out) { *out << folder.target; }

class FuzzFindings : public ::testing::TestWithParam<FindingsFolder> {};

TEST_P(FuzzFindings, LoadOrGiveTheFormatsError) {
    const FindingsFolder& folder = GetParam();
    const QDir dir(QString(PICTAVO_TEST_DATA) + "/fuzz/" + folder.target);
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // A wrong path or an empty folder would otherwise pass without loading anything.
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    for (const QString& name : files) {
        const std::string path = dir.filePath(name).toStdString();
        // Each input goes through every loader of its target, so one in tiff_stream is read three
        // ways.
        for (const FormatLoader& loader : folder.loaders()) {
            SCOPED_TRACE(loader.label + " on " + name.toStdString());
            try {
                (void)loader.load(path);
            } catch (const Exception& error) {
                // A load that succeeds passes as well; an exception of another type is not caught
                // here and fails the test.
                EXPECT_TRUE(loader.isFormatError(error.what(), path)) << error.what();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzFindings,
    ::testing::Values(FindingsFolder{"bmp", BmpLoaders}, FindingsFolder{"tiff_stream", TiffLoaders},
                      FindingsFolder{"libtiff", LibtiffLoaders}),
    [](const ::testing::TestParamInfo<FindingsFolder>& info) { return std::string(info.param.target); });

}  // namespace
