/*
 * Checks that resampling a picture fed row by row gives the same bytes as resampling it whole.
 * Each parameterised case makes a repeatable random picture, pushes its stored rows through
 * TStreamedResampler, and separately turns the picture in memory and hands it to the whole-picture
 * functions as the reference. The streamed side gets the turn only as flags in TRowSource, so the
 * two paths meet only in the final comparison. Two further tests stop feeding early, one expecting
 * Finish to throw and one destroying the resampler without finishing.
 */
#include "raster/row_stream.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace pictavo;

namespace {

// The fixed seed makes a failing case repeatable. About a quarter of the random bytes are forced
// to 7, so pixels matching the key colour RGB(7, 7, 7) turn up regularly, where purely random
// bytes would almost never produce one.
TRgbaImage RandomRgba(int width, int height, unsigned seed, bool withAlpha) {
    std::mt19937 random(seed);
    TRgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] = (i % 4 == 3 && !withAlpha) ? 255 : std::uint8_t(random() % 4 == 0 ? 7 : random());
    return image;
}

// The picture as the turned source shows it: transposed first, then mirrored and flipped.
TRgbaImage Turned(const TRgbaImage& stored, bool mirrorX, bool flipY, bool transpose = false) {
    // The copy supplies a buffer of the right size, since swapping width and height leaves the
    // pixel count unchanged. Every pixel is then overwritten from stored.
    TRgbaImage turned = stored;
    if (transpose) std::swap(turned.Width, turned.Height);
    for (int y = 0; y < turned.Height; ++y)
        for (int x = 0; x < turned.Width; ++x) {
            // Works backwards from the destination: undo the mirror and flip in turned
            // coordinates, then swap axes to reach the stored pixel. For a 131x200 picture
            // transposed and mirrored, turned is 200x131, and its pixel x=0, y=5 gives tx=199,
            // ty=5, so it comes from stored column 5, row 199.
            const int tx = mirrorX ? turned.Width - 1 - x : x, ty = flipY ? turned.Height - 1 - y : y;
            const int sx = transpose ? ty : tx, sy = transpose ? tx : ty;
            std::memcpy(turned.Pixels.data() + (std::size_t(y) * turned.Width + x) * 4,
                        stored.Pixels.data() + (std::size_t(sy) * stored.Width + sx) * 4, 4);
        }
    return turned;
}

// Drops alpha and reorders to blue, green, red, the same byte order Streamed writes for rows that
// are not Rgba32, so both paths start from equal pixels.
TBitmap BitmapOf(const TRgbaImage& rgba) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(rgba.Width, rgba.Height);
    for (int y = 0; y < rgba.Height; ++y) {
        // The pointer is fetched again for each row, so nothing here depends on how bitmap rows
        // are spaced in memory.
        std::uint8_t* out = bitmap.ScanLine(y);
        const std::uint8_t* in = rgba.Pixels.data() + std::size_t(y) * rgba.Width * 4;
        for (int x = 0; x < rgba.Width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return bitmap;
}

// Rows go in stored order, untouched by any turn, and stored must have the dimensions given in
// source. Each row follows the same cycle: NextRow gives the buffer, the loop fills it, RowDone
// hands it over. Finish comes only after the last row.
std::vector<TRgbaImage> Streamed(const TRgbaImage& stored, const TRowSource& source, const std::vector<TSize>& sizes,
                                 TScaling scaling, TLight light) {
    TStreamedResampler resampler(source, sizes, scaling, light);
    const int bytes = RowFormatBytes(source.Format);
    for (int y = 0; y < stored.Height; ++y) {
        std::uint8_t* out = resampler.NextRow();
        const std::uint8_t* in = stored.Pixels.data() + std::size_t(y) * stored.Width * 4;
        for (int x = 0; x < stored.Width; ++x, in += 4, out += bytes) {
            if (source.Format == TRowFormat::Rgba32) {
                std::memcpy(out, in, 4);
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        resampler.RowDone();
    }
    return resampler.Finish();
}

struct TCase {
    int Width, Height;
    TRowFormat Format;
    bool Keyed, MirrorX, FlipY;
    TScaling Scaling;
    // The defaults sit last so that most cases can omit them; a case that sets Transpose must also
    // spell out Light.
    TLight Light = liLinear;
    bool Transpose = false;
};

class StreamedRows : public ::testing::TestWithParam<TCase> {};

// Sizes that enlarge, shrink, stretch and fall on no chunk boundary, over pictures whose
// last chunk is short, with every turn the rows take.
TEST_P(StreamedRows, EqualTheWholePicturePass) {
    const TCase c = GetParam();
    const std::vector<TSize> sizes{{16, 16}, {7, 3}, {48, 33}, {0, 5}, {c.Width + 3, 1}, {1, 1}, {13, 300}};
    // The seed depends only on the dimensions, so cases of equal size and format differ only in
    // how the same picture is processed.
    const TRgbaImage stored = RandomRgba(c.Width, c.Height, unsigned(c.Width * 7 + c.Height), c.Format == TRowFormat::Rgba32);
    // Only the bitmap reference takes a key, so Keyed must stay false for Rgba32 cases.
    const TColor key = c.Keyed ? RGB(7, 7, 7) : clNone;
    // Width and height are those of the stored rows, even when Transpose is set.
    const TRowSource source{c.Width, c.Height, c.Format, key, c.MirrorX, c.FlipY, c.Transpose};
    const std::vector<TRgbaImage> streamed = Streamed(stored, source, sizes, c.Scaling, c.Light);
    const TRgbaImage turned = Turned(stored, c.MirrorX, c.FlipY, c.Transpose);
    const std::vector<TRgbaImage> whole = c.Format == TRowFormat::Rgba32
                                              ? ResampleRgbaSizes(turned, sizes, c.Scaling, c.Light)
                                              : ResampleBitmapSizes(BitmapOf(turned), key, sizes, c.Scaling, c.Light);
    // An assertion that stops the test, because the loop below indexes both vectors.
    ASSERT_EQ(streamed.size(), whole.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(streamed[i].Width, whole[i].Width) << i;
        EXPECT_EQ(streamed[i].Height, whole[i].Height) << i;
        // Equality is exact, with no rounding tolerance. Comparing inside EXPECT_TRUE keeps pixel
        // data out of the failure message, leaving the index into sizes.
        EXPECT_TRUE(streamed[i].Pixels == whole[i].Pixels) << "size " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedRows,
    ::testing::Values(TCase{131, 200, TRowFormat::Rgba32, false, false, false, scLanczos},
                      TCase{131, 200, TRowFormat::Rgba32, false, true, true, scLanczos},
                      TCase{64, 129, TRowFormat::Bgr24, false, false, true, scLanczos},
                      TCase{77, 301, TRowFormat::Bgr24, true, true, false, scLanczos},
                      TCase{77, 301, TRowFormat::Bgr24, true, false, true, scBox},
                      TCase{300, 5, TRowFormat::Rgba32, false, false, false, scBox},
                      TCase{1, 1000, TRowFormat::Bgr24, false, false, true, scLanczos},
                      TCase{131, 200, TRowFormat::Rgba32, false, false, true, scLanczos, liSrgb},
                      TCase{77, 301, TRowFormat::Bgr24, true, true, false, scBox, liSrgb},
                      // Wide rows, which go to the threads a quarter chunk at a time.
                      TCase{8200, 150, TRowFormat::Bgr24, true, true, true, scLanczos},
                      TCase{8300, 70, TRowFormat::Rgba32, false, false, false, scBox, liSrgb},
                      // Rows that are the picture's columns, in every mirroring.
                      TCase{131, 200, TRowFormat::Rgba32, false, false, false, scLanczos, liLinear, true},
                      TCase{131, 200, TRowFormat::Rgba32, false, true, false, scLanczos, liLinear, true},
                      TCase{77, 301, TRowFormat::Bgr24, true, true, true, scLanczos, liLinear, true},
                      TCase{301, 77, TRowFormat::Bgr24, true, false, true, scBox, liSrgb, true},
                      TCase{1000, 1, TRowFormat::Bgr24, false, true, false, scLanczos, liLinear, true},
                      TCase{5, 300, TRowFormat::Rgba32, false, true, true, scBox, liLinear, true}));

TEST(StreamedRowsEnd, MissingRowsAreAnError) {
    TStreamedResampler resampler(TRowSource{10, 100, TRowFormat::Bgr24}, {{4, 4}}, scLanczos);
    for (int y = 0; y < 70; ++y) {
        // One row is 10 pixels of 3 bytes. Only 70 of the 100 declared rows are delivered.
        std::memset(resampler.NextRow(), 0, 30);
        resampler.RowDone();
    }
    EXPECT_THROW(resampler.Finish(), Exception);
}

TEST(StreamedRowsEnd, ADecoderThatStopsEarlyLeavesNoThreadBehind) {
    // The resampler is destroyed with chunks in flight, as when a decoder throws.
    TStreamedResampler resampler(TRowSource{500, 1000, TRowFormat::Rgba32}, {{256, 256}, {16, 16}}, scLanczos);
    // Stops at 700 of 1000 rows and never calls Finish, so cleanup falls to the destructor at the
    // end of the scope. There is no expectation to check: the test passes by returning normally.
    for (int y = 0; y < 700; ++y) {
        std::memset(resampler.NextRow(), 0x80, 2000);
        resampler.RowDone();
    }
}

}  // namespace
