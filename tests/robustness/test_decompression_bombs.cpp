// Pictures that declare more than 2^28 pixels, or whose decoding would need more than
// 1 GiB, are refused with the format's error before anything large is allocated.

#include <gtest/gtest.h>

#include <zlib.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <new>

#include "icons/icon_file_reader.h"
#include "icons/png_encoder.h"
#include "pictures/coding_bounds.h"
#include "platform/exception.h"
#include "tests/robustness/sample_pictures.h"
#include "tests/support/icon_bytes.h"
#include "tests/support/png_chunks.h"
#include "tests/tiff/tiff_fixture.h"

using namespace pictavo;
using namespace pictavo::test;

// The largest single allocation through operator new while a load runs: the bitmaps and
// every buffer of our own code come this way.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}

void* operator new(std::size_t size) {
    std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kLargeAllocation = std::size_t(16) << 20;

void PutBig16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
// A PNG header declaring width x height RGB, followed by a little image data.
Bytes PngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    AppendBig32(ihdr, width);
    AppendBig32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    AppendPngChunk(png, "IHDR", ihdr);
    Bytes raw(64, 0);
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A small JPEG whose frame header is changed to declare width x height.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height, bool progressive) {
    Bytes jpeg = EncodeJpeg(16, 16, progressive, false);
    const std::uint8_t frame = progressive ? 0xC2 : 0xC0;
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == frame) {
            PutBig16(jpeg, i + 5, height);
            PutBig16(jpeg, i + 7, width);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header");
}

// A GIF whose logical screen and first image are as given (the image data is 1 x 1).
Bytes GifDeclaring(std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t imageWidth,
                   std::uint16_t imageHeight) {
    Bytes gif = EncodeGif(1, 1, false, -1);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        gif[at] = std::uint8_t(v);
        gif[at + 1] = std::uint8_t(v >> 8);
    };
    put16(6, screenWidth);
    put16(8, screenHeight);
    // Header 6, screen 7, global table 3 x 16: the image descriptor follows.
    const std::size_t descriptor = 6 + 7 + 3 * 16;
    if (gif[descriptor] != 0x2C) throw std::runtime_error("no image descriptor");
    put16(descriptor + 5, imageWidth);
    put16(descriptor + 7, imageHeight);
    return gif;
}

// A bitmap file header declaring width x height at bits per pixel, with a few bytes of pixels.
Bytes BmpDeclaring(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression) {
    Bytes b(54 + 64, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, 54 + (bits <= 8 ? 4u << bits : 0));
    if (bits <= 8) b.resize(b.size() + (4u << bits), 0);
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(width));
    Put32(b, 22, std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, std::uint32_t(bits));
    Put32(b, 30, compression);
    return b;
}

Bytes TiffDeclaring(std::uint32_t width, std::uint32_t height, std::uint16_t compression) {
    ImageFixture f;
    f.width = width;
    f.height = height;
    f.compression = compression;
    f.rows = Bytes(4096, 0x55);
    return MakeTiff(f);
}

struct BombCase {
    const char* name;
    Bytes (*file)();
    std::vector<FormatLoader> (*loaders)();
    const char* reason;  // a text the message holds; null: the format's error is enough
};

void PrintTo(const BombCase& bomb, std::ostream* out) { *out << bomb.name; }

class DecompressionBombs : public ::testing::TestWithParam<BombCase> {};

TEST_P(DecompressionBombs, AreRefusedBeforeAnythingLargeIsAllocated) {
    const BombCase& bomb = GetParam();
    const Bytes file = bomb.file();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const FormatLoader& loader : bomb.loaders()) {
        SCOPED_TRACE(loader.label);
        const std::string path = dir.filePath(QString("bomb") + QString::fromStdString(loader.extension)).toStdString();
        WriteBytes(path, file.data(), file.size());
        g_largestAllocation = 0;
        try {
            const TBitmap bitmap = loader.load(path);
            ADD_FAILURE() << "loaded as " << bitmap.Width() << " x " << bitmap.Height();
        } catch (const Exception& error) {
            EXPECT_TRUE(loader.isFormatError(error.what(), path)) << error.what();
            if (bomb.reason != nullptr) {
                EXPECT_NE(std::string(error.what()).find(bomb.reason), std::string::npos) << error.what();
            }
        }
        EXPECT_LT(g_largestAllocation.load(), kLargeAllocation);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllDecoders, DecompressionBombs,
    ::testing::Values(
        BombCase{"BmpOverPixelLimit", [] { return BmpDeclaring(20000, 20000, 24, 0); }, BmpLoaders, "too large"},
        BombCase{"BmpTopDownOverPixelLimit", [] { return BmpDeclaring(65536, -4097, 1, 0); }, BmpLoaders, "too large"},
        BombCase{"BmpRleOverPixelLimit", [] { return BmpDeclaring(65536, 4097, 8, 1); }, BmpLoaders, "too large"},
        // 2^28 pixels at 32 bits is allowed, but the pixels are not in the file.
        BombCase{"BmpAtLimitWithoutPixels", [] { return BmpDeclaring(16384, 16384, 32, 0); }, BmpLoaders, "truncated"},
        BombCase{"PngOverPixelLimit", [] { return PngDeclaring(16385, 16384); }, PngLoaders, "too large"},
        BombCase{"PngWideAndShort", [] { return PngDeclaring(1000000, 300); }, PngLoaders, "too large"},
        BombCase{"JpegOverPixelLimit", [] { return JpegDeclaring(16385, 16384, false); }, JpegLoaders, "too large"},
        BombCase{"JpegMaximumSize", [] { return JpegDeclaring(65500, 65500, false); }, JpegLoaders, "too large"},
        // 2^28 pixels, but a progressive file needs its coefficients of the whole picture
        // (1.5 GiB) besides the bitmap.
        BombCase{"JpegProgressiveOverMemoryLimit", [] { return JpegDeclaring(16384, 16384, true); }, JpegLoaders, "too large"},
        BombCase{"GifScreenOverPixelLimit", [] { return GifDeclaring(65535, 65535, 1, 1); }, GifLoaders, "too large"},
        BombCase{"GifImageOverPixelLimit", [] { return GifDeclaring(1, 1, 65535, 8192); }, GifLoaders, "too large"},
        BombCase{"TiffOverPixelLimit", [] { return TiffDeclaring(20000, 20000, 1); }, TiffLoaders, nullptr},
        BombCase{"TiffLzwOverPixelLimit", [] { return TiffDeclaring(65535, 65535, 5); }, TiffLoaders, nullptr},
        BombCase{"TiffTallOverPixelLimit", [] { return TiffDeclaring(1, 0x10000001, 5); }, TiffLoaders, nullptr},
        // Within the limits, but far more than the few hundred bytes of each file can
        // hold in its coding, or than decoding such a file may take.
        BombCase{"PngBeyondDeflate", [] { return PngDeclaring(4000, 4000); }, PngLoaders, "too short"},
        BombCase{"JpegBeyondOneBitPerBlock", [] { return JpegDeclaring(2000, 2000, false); }, JpegLoaders, "too short"},
        BombCase{"JpegProgressiveBeyondOneBitPerBlock", [] { return JpegDeclaring(2000, 2000, true); }, JpegLoaders,
                 "too short"},
        BombCase{"JpegProgressiveOverBudget", [] { return JpegDeclaring(3091, 59440, true); }, JpegLoaders, "too large"},
        BombCase{"GifImageBeyondLzw", [] { return GifDeclaring(3000, 3000, 3000, 3000); }, GifLoaders, "too short"},
        BombCase{"GifScreenOverBudget", [] { return GifDeclaring(16000, 16000, 1, 1); }, GifLoaders, "too large"},
        BombCase{"TiffLzwBeyondItsTable", [] { return TiffDeclaring(8000, 8000, 5); }, TiffLoaders, nullptr},
        BombCase{"TiffOverBudget", [] { return TiffDeclaring(12000, 12000, 5); }, TiffLoaders, nullptr}),
    [](const ::testing::TestParamInfo<BombCase>& info) { return std::string(info.param.name); });

// An icon of a few bytes whose entries announce huge pictures: refused before their pixels
// are allocated; one real entry named many times: decoded only within the file's budget.
TEST(IconFileBombs, EntriesAreRefusedWithinTheDecodingBudget) {
    TIconEntry png, bmp;
    png.Data = PngDeclaring(4096, 4096);
    bmp.Data.assign(40, 0);
    Put32(bmp.Data, 0, 40);
    Put32(bmp.Data, 4, 4096);
    Put32(bmp.Data, 8, 2 * 4096);
    Put16(bmp.Data, 12, 1);
    Put16(bmp.Data, 14, 32);
    const std::vector<std::uint8_t> small = IconBytes({png, bmp});
    g_largestAllocation = 0;
    const TIconFile file = ReadIconFile(small, {DecodingBudget(small.size()), MaxDeflateOutput});
    EXPECT_LT(g_largestAllocation.load(), kLargeAllocation);
    for (const TIconFileEntry& entry : file.Entries) EXPECT_FALSE(entry.Sound());

    TRgbaImage plain;
    plain.Width = plain.Height = 256;
    plain.Pixels.assign(4 * 256 * 256, 7);
    TIconEntry real;
    real.Data = EncodePng(plain);
    std::vector<std::uint8_t> repeated = IconBytes({real});
    const std::uint64_t dataAt = 6 + 16 * 1000;
    repeated.resize(6 + 16);
    for (int i = 1; i < 1000; ++i) repeated.insert(repeated.end(), repeated.begin() + 6, repeated.begin() + 22);
    repeated.insert(repeated.end(), real.Data.begin(), real.Data.end());
    Put16(repeated, 4, 1000);
    for (int i = 0; i < 1000; ++i) Put32(repeated, std::size_t(6 + 16 * i + 12), std::uint32_t(dataAt));
    const TIconFile many = ReadIconFile(repeated, {DecodingBudget(repeated.size()), MaxDeflateOutput});
    std::uint64_t decoded = 0;
    for (const TIconFileEntry& entry : many.Entries) decoded += entry.Decoded.Image.Pixels.size();
    EXPECT_GT(decoded, 0u);
    EXPECT_LE(decoded, DecodingBudget(repeated.size()));
    EXPECT_FALSE(many.Entries.back().Sound());
}

}  // namespace
