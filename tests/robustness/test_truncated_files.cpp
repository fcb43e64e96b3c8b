// Every prefix of every sample file either loads (as the whole picture's size) or gives the
// format's own error; nothing else, and quickly.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

#include "platform/exception.h"
#include "tests/robustness/sample_pictures.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

// Every length for small files, a few hundred spread over larger ones.
std::vector<std::size_t> PrefixLengths(std::size_t size) {
    std::vector<std::size_t> lengths;
    constexpr std::size_t kEveryByteUpTo = 2048, kSpread = 300;
    if (size <= kEveryByteUpTo) {
        for (std::size_t n = 0; n < size; ++n) lengths.push_back(n);
        return lengths;
    }
    for (std::size_t n = 0; n < 64; ++n) lengths.push_back(n);  // all of the headers
    for (std::size_t i = 0; i < kSpread; ++i) lengths.push_back(64 + (size - 64) * i / kSpread);
    for (std::size_t n = size - 16; n < size; ++n) lengths.push_back(n);  // the very end
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

struct FormatCase {
    const char* name;
    std::vector<SamplePicture> (*samples)();
    std::vector<FormatLoader> (*loaders)();
    bool emptyFileIsNoPicture;  // a file of 0 bytes gives an empty bitmap, not an error
};

void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.name; }

class TruncatedFiles : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TruncatedFiles, EveryPrefixLoadsOrGivesTheFormatsError) {
    const FormatCase& format = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const FormatLoader& loader : format.loaders()) {
        const std::string path = dir.filePath(QString("cut") + QString::fromStdString(loader.extension)).toStdString();
        for (const SamplePicture& sample : format.samples()) {
            SCOPED_TRACE(loader.label + " on " + sample.name);
            // The whole file loads: the prefixes are cut from a good picture.
            WriteBytes(path, sample.bytes.data(), sample.bytes.size());
            const TBitmap whole = loader.load(path);
            ASSERT_EQ(whole.Width(), sample.width);
            ASSERT_EQ(whole.Height(), sample.height);

            const auto start = std::chrono::steady_clock::now();
            int failures = 0;
            for (std::size_t length : PrefixLengths(sample.bytes.size())) {
                WriteBytes(path, sample.bytes.data(), length);
                try {
                    const TBitmap cut = loader.load(path);
                    if (length == 0 && format.emptyFileIsNoPicture) {
                        EXPECT_TRUE(cut.Empty());
                        continue;
                    }
                    // What loads from a prefix is the picture the header declares.
                    EXPECT_EQ(cut.Width(), sample.width) << "prefix of " << length << " bytes";
                    EXPECT_EQ(cut.Height(), sample.height) << "prefix of " << length << " bytes";
                } catch (const Exception& error) {
                    ++failures;
                    EXPECT_TRUE(loader.isFormatError(error.what(), path))
                        << "prefix of " << length << " bytes: " << error.what();
                }
            }
            // Cutting a file must be noticed somewhere, at the latest in its header.
            EXPECT_GT(failures, 0);
            // Generous: a hang or a runaway loop shows as minutes, not seconds.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, TruncatedFiles,
    ::testing::Values(FormatCase{"Bmp", BmpSamples, BmpLoaders, false},
                      FormatCase{"Png", PngSamples, PngLoaders, true},
                      FormatCase{"Jpeg", JpegSamples, JpegLoaders, true},
                      FormatCase{"Gif", GifSamples, GifLoaders, true},
                      FormatCase{"Tiff", TiffSamples, TiffLoaders, false},
                      FormatCase{"Webp", WebpSamples, WebpLoaders, true},
                      FormatCase{"Svg", SvgSamples, SvgLoaders, true}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
