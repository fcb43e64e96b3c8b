// The WebP decoder, on files made in the test with libwebp's encoders and compared with
// libwebp's own decoding.

#include <webp/decode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_decoders.h"
#include "platform/exception.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/bitmaps.h"
#include "tests/support/exception_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/webp_encoding.h"

namespace pictavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture with every kind of pixel: opaque, translucent, fully transparent with a
// colour of its own.
Bytes SampleRgba(int width, int height, bool alpha) {
    Bytes rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto a = std::uint8_t(!alpha ? 255 : (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255);
            rgba.insert(rgba.end(), {std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height),
                                     std::uint8_t(x < width / 2 ? 40 : 220), a});
        }
    return rgba;
}

// libwebp's own straight RGBA decoding of the file.
Bytes LibwebpRgba(const Bytes& file) {
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> pixels(WebPDecodeRGBA(file.data(), file.size(), &width, &height),
                                                          WebPFree);
    if (!pixels) return {};
    return Bytes(pixels.get(), pixels.get() + std::size_t(width) * std::size_t(height) * 4);
}

std::string WriteFile(const test::ScratchDir& folder, const std::string& name, const Bytes& bytes) {
    const std::string path = folder.File(name);
    test::WriteFileBytes(path, bytes);
    return path;
}

TEST(WebpDecoder, AlphaGivesStraightPixelsAndThePremultipliedBitmap) {
    test::ScratchDir folder;
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const Bytes original = SampleRgba(13, 9, true);
        const Bytes file = test::EncodeWebp(13, 9, original, lossless);
        ASSERT_FALSE(file.empty());
        TRgbaImage straight;
        const TBitmap bitmap = LoadWebpFile(WriteFile(folder, "alpha.webp", file), &straight);
        ASSERT_EQ(bitmap.Width(), 13);
        ASSERT_EQ(bitmap.Height(), 9);
        EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
        EXPECT_TRUE(bitmap.HasAlpha());
        EXPECT_EQ(straight.Width, 13);
        EXPECT_EQ(straight.Height, 9);
        // Lossless keeps every pixel, also the colours under alpha 0.
        if (lossless) {
            EXPECT_EQ(straight.Pixels, original);
        }
        EXPECT_EQ(straight.Pixels, LibwebpRgba(file));
        EXPECT_EQ(test::Bitmap32Bytes(bitmap), test::Bitmap32Bytes(BitmapFromStraightRgba(straight)));
    }
}

TEST(WebpDecoder, OpaquePicturesGive24BitWithoutStraightPixels) {
    test::ScratchDir folder;
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const Bytes file = test::EncodeWebp(10, 6, SampleRgba(10, 6, false), lossless);
        TRgbaImage straight;
        const TBitmap bitmap = LoadWebpFile(WriteFile(folder, "opaque.webp", file), &straight);
        ASSERT_EQ(bitmap.Width(), 10);
        ASSERT_EQ(bitmap.Height(), 6);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        EXPECT_FALSE(bitmap.HasAlpha());
        EXPECT_TRUE(straight.Empty());
        const Bytes expected = LibwebpRgba(file);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                const std::uint8_t* p = expected.data() + (std::size_t(y) * 10 + std::size_t(x)) * 4;
                ASSERT_EQ(bitmap.Pixel(x, y), RGB(p[0], p[1], p[2])) << x << "," << y;
            }
    }
}

TEST(WebpDecoder, AnimationGivesItsFirstFrame) {
    test::ScratchDir folder;
    const Bytes first = SampleRgba(6, 4, true);
    Bytes second(first.size(), 0xFF);
    const Bytes file = test::EncodeWebpAnimation(6, 4, {first, second});
    ASSERT_FALSE(file.empty());
    TRgbaImage straight;
    const TBitmap bitmap = LoadWebpFile(WriteFile(folder, "animation.webp", file), &straight);
    ASSERT_EQ(bitmap.Width(), 6);
    ASSERT_EQ(bitmap.Height(), 4);
    EXPECT_TRUE(bitmap.HasAlpha());
    // The animation decoder composes onto a transparent canvas, which leaves no colour
    // under alpha 0.
    for (std::size_t i = 0; i < first.size(); i += 4) {
        if (first[i + 3] == 0) {
            EXPECT_EQ(straight.Pixels[i + 3], 0) << i / 4;
        } else {
            EXPECT_EQ(Bytes(straight.Pixels.begin() + long(i), straight.Pixels.begin() + long(i) + 4),
                      Bytes(first.begin() + long(i), first.begin() + long(i) + 4))
                << i / 4;
        }
    }
}

// Offsets in a simple-format file (RIFF header, then the one bitstream chunk).
constexpr std::size_t kChunkData = 20;

TEST(WebpDecoder, PicturesTheFileCannotHoldAreRefusedBeforeDecoding) {
    test::ScratchDir folder;
    // Lossy: the frame header's 14-bit width and height follow the 3-byte frame tag and
    // the 3-byte start code. 16383 x 16383 needs a million macroblocks of a few bits each.
    Bytes lossy = test::EncodeWebp(16, 16, SampleRgba(16, 16, false), false);
    ASSERT_EQ(std::string(lossy.begin() + 12, lossy.begin() + 16), "VP8 ");
    for (const std::size_t at : {kChunkData + 6, kChunkData + 8}) {
        lossy[at] = 0xFF;
        lossy[at + 1] = 0x3F;
    }
    const std::string lossyFile = WriteFile(folder, "huge_lossy.webp", lossy);
    const std::string lossyError = test::ExceptionText([&] { LoadWebpFile(lossyFile); });
    EXPECT_NE(lossyError.find("Reading WebP image \"" + lossyFile + "\" failed - the file is too short for the picture it announces"),
              std::string::npos)
        << lossyError;

    // Lossless: a one-colour picture costs almost no bits at any size, so the size a file
    // of these few bytes is afforded is what bounds it. Width - 1 and height - 1 are
    // 14-bit fields after the signature byte.
    Bytes lossless = test::EncodeWebp(16, 16, Bytes(16 * 16 * 4, 0x80), true);
    ASSERT_EQ(std::string(lossless.begin() + 12, lossless.begin() + 16), "VP8L");
    const std::uint32_t bits = 0x3FFFu | (0x3FFFu << 14) | (std::uint32_t(lossless[kChunkData + 4] >> 4) << 28);
    for (int i = 0; i < 4; ++i) lossless[kChunkData + 1 + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
    const std::string losslessFile = WriteFile(folder, "huge_lossless.webp", lossless);
    const std::string losslessError = test::ExceptionText([&] { LoadWebpFile(losslessFile); });
    EXPECT_NE(losslessError.find("the file is too short for the picture it announces"), std::string::npos)
        << losslessError;
}

TEST(WebpDecoder, DamagedFilesThrowAndEmptyOnesGiveNoPicture) {
    test::ScratchDir folder;
    const Bytes good = test::EncodeWebp(20, 20, SampleRgba(20, 20, true), false);
    const std::vector<std::pair<std::string, Bytes>> damaged = {
        {"truncated", Bytes(good.begin(), good.begin() + long(good.size() / 2))},
        {"header only", Bytes(good.begin(), good.begin() + 30)},
        {"not WebP", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        const std::string path = WriteFile(folder, "damaged.webp", bytes);
        const std::string error = test::ExceptionText([&] { LoadWebpFile(path); });
        EXPECT_EQ(error.rfind("Reading WebP image \"" + path + "\" failed - ", 0), 0u) << error;
    }
    EXPECT_TRUE(LoadWebpFile(WriteFile(folder, "empty.webp", {})).Empty());
    const std::string missing = folder.File("missing.webp");
    EXPECT_NE(test::ExceptionText([&] { LoadWebpFile(missing); }).find(missing), std::string::npos);
}

}  // namespace
}  // namespace pictavo
