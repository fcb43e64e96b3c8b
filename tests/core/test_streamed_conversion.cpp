// Icons made from streamed rows against the whole-picture path of the window: the same bytes.

#include "core/streamed_conversion.h"

#include "core/conversion.h"
#include "core/image_loading.h"
#include "platform/exception.h"
#include "tests/support/file_bytes.h"
#include "tests/support/jpeg_files.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <random>

namespace pictavo {
namespace {

using test::Bytes;

// Smooth gradients with noise: shrinking them exercises every tap.
Bytes Pixels(int width, int height, int components, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels.push_back(std::uint8_t((x * (c + 1) * 255 / width + y * 255 / height + random() % 40) & 0xFF));
    return pixels;
}

QString Q(const std::string& name) { return QString::fromStdString(name); }

// The icon of the window's path: the picture loaded whole, its transparency applied.
Bytes WholePictureIcon(const std::string& input, const std::string& output, const TIconOptions& options,
                       TColor chosen) {
    TBitmap image;
    TPictureExtras extras;
    EXPECT_TRUE(LoadImageInto(Q(input), image, &extras).Loaded());
    ApplyTransparencyChoice(image, options.Transparency, chosen, extras);
    EXPECT_GT(ConvertToIconFile(image, extras, Q(output), options), 0);
    return test::ReadFileBytes(output);
}

TIconOptions Options(TColorFormat format, TScaling scaling, TTransparencyChoice choice, TFit fit) {
    return {{16, 24, 32, 48, 64, 128, 256}, format, scaling, peAuto, choice, fit};
}

struct TJpegCase {
    const char* Name;
    int Width, Height;
    J_COLOR_SPACE Input;
    bool Progressive, FullChroma;
    int Orientation;  // 0: no EXIF segment
};

TEST(StreamedConversion, JpegIconsEqualTheWholePicturePath) {
    const TJpegCase cases[] = {
        {"colour 4:2:0, odd size", 301, 77, JCS_RGB, false, false, 0},
        {"grey", 75, 131, JCS_GRAYSCALE, false, true, 1},
        {"CMYK", 130, 129, JCS_CMYK, false, true, 0},
        {"progressive", 257, 300, JCS_RGB, true, false, 0},
        {"mirrored", 190, 67, JCS_RGB, false, false, 2},
        {"half turn", 67, 190, JCS_RGB, false, false, 3},
        {"flipped", 300, 299, JCS_GRAYSCALE, false, true, 4},
        {"quarter turn", 190, 67, JCS_RGB, false, false, 6},
        {"long strip", 30000, 20, JCS_RGB, false, false, 0},
    };
    const struct {
        TIconOptions Icon;
        TColor Chosen;
    } choices[] = {
        {Options(cf32Bit, scLanczos, tcAlpha, fiPad), clNone},
        {Options(cf256Colors, scBox, tcOff, fiStretch), clNone},
        {Options(cf24Bit, scLanczos, tcSelect, fiStretch), RGB(0, 0, 0)},
    };
    test::ScratchDir dir;
    for (const TJpegCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::JpegSpec spec = test::Jpeg(c.Width, c.Height, c.Input, c.Input == JCS_RGB ? JCS_YCbCr : c.Input, c.Progressive);
        spec.fullChroma = c.FullChroma;
        if (c.Orientation > 0) spec.exif = test::ExifSegment(false, 3, 1, std::uint32_t(c.Orientation));
        const int components = c.Input == JCS_GRAYSCALE ? 1 : c.Input == JCS_CMYK ? 4 : 3;
        const std::string input = dir.File("picture.jpg");
        test::WriteJpeg(input, spec, Pixels(c.Width, c.Height, components, unsigned(c.Width)));
        for (const auto& choice : choices) {
            const std::string streamedFile = dir.File("streamed.ico");
            std::filesystem::remove(streamedFile);
            std::int32_t result = 0;
            const bool streamed = ConvertStreamedToIconFile(Q(input), Q(streamedFile), choice.Icon, choice.Chosen, result);
            // A quarter turn needs the whole picture.
            EXPECT_EQ(streamed, c.Orientation < 5);
            if (!streamed) {
                EXPECT_FALSE(std::filesystem::exists(streamedFile));
                continue;
            }
            EXPECT_GT(result, 0);
            const Bytes whole = WholePictureIcon(input, dir.File("whole.ico"), choice.Icon, choice.Chosen);
            EXPECT_TRUE(test::ReadFileBytes(streamedFile) == whole) << "format " << choice.Icon.Format;
        }
    }
}

TEST(StreamedConversion, OptionsThatNeedThePictureTakeTheWholePicturePath) {
    test::ScratchDir dir;
    const std::string input = dir.File("picture.jpg");
    test::WriteJpeg(input, test::Jpeg(40, 40), Pixels(40, 40, 3, 1));
    TIconOptions own = Options(cf32Bit, scLanczos, tcAlpha, fiPad);
    own.Sides = {16, 0};
    TIconOptions sameSize = own;
    sameSize.Sides = {40};
    const TIconOptions nearest = Options(cf24Bit, scNearest, tcOff, fiStretch);
    const TIconOptions automatic = Options(cf24Bit, scLanczos, tcAuto, fiStretch);  // the bottom-left pixel
    for (const TIconOptions& options : {own, sameSize, nearest, automatic}) {
        std::int32_t result = 0;
        EXPECT_FALSE(ConvertStreamedToIconFile(Q(input), Q(dir.File("icon.ico")), options, clNone, result));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("icon.ico")));
}

TEST(StreamedConversion, ADamagedPictureGivesTheDecodersErrorAndWritesNothing) {
    test::ScratchDir dir;
    const std::string input = dir.File("cut.jpg");
    test::WriteJpeg(input, test::Jpeg(600, 400), Pixels(600, 400, 3, 2));
    Bytes bytes = test::ReadFileBytes(input);
    bytes.resize(bytes.size() / 2);  // cut short in the middle of its rows
    test::WriteFileBytes(input, bytes);
    const std::string output = dir.File("icon.ico");
    std::int32_t result = 0;
    try {
        ConvertStreamedToIconFile(Q(input), Q(output), Options(cf32Bit, scLanczos, tcAlpha, fiPad), clNone, result);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Reading JPEG image"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(output));

    // A header that announces far more than the file holds is refused before any row.
    Bytes small = test::ReadFileBytes(input);
    for (std::size_t i = 0; i + 8 < small.size(); ++i)
        if (small[i] == 0xFF && small[i + 1] == 0xC0) {  // SOF0: height and width at 5 and 7
            small[i + 5] = small[i + 7] = 0xFF;
            small[i + 6] = small[i + 8] = 0x00;
            break;
        }
    test::WriteFileBytes(input, small);
    try {
        ConvertStreamedToIconFile(Q(input), Q(output), Options(cf32Bit, scLanczos, tcAlpha, fiPad), clNone, result);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("too short"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace pictavo
