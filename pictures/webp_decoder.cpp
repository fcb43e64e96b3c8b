// WebP through libwebp: still pictures (lossy VP8, lossless VP8L, with or without alpha)
// and the first frame of an animation. The whole file is parsed from memory; before any
// pixel buffer exists the announced size is checked against what the file can hold.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/picture_decoders.h"
#include "platform/translation.h"
#include "raster/alpha_bitmap.h"

namespace pictavo {

namespace {

using namespace decoder_support;

// A WebP file's RIFF size field has 32 bits; real pictures stay far below this.
constexpr std::uint64_t kMaxWebpFileBytes = std::uint64_t(256) << 20;

// Peak bytes per canvas pixel of loading and converting the picture: libwebp's own
// whole-picture buffers (the lossless decoder's ARGB plane, the animation decoder's two
// canvases), the bitmap, the straight copy of a picture with alpha, and about 8 for what
// the icon conversion makes of the bitmap (measured with pictavo-convert).
constexpr std::uint64_t kConversionBytesPerPixel = 8;
constexpr std::uint64_t kOpaqueBytesPerPixel = 4 + 3 + kConversionBytesPerPixel;
constexpr std::uint64_t kAlphaBytesPerPixel = 4 + 4 + 4 + kConversionBytesPerPixel;
constexpr std::uint64_t kAnimationBytesPerPixel = 4 + 4 + 4 + 4 + 4 + kConversionBytesPerPixel;

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct IteratorReleaser {
    void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

std::string NotWebpReason() { return Tr("the file is damaged or is not a WebP image"); }

std::string StatusReason(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return Tr("out of memory");
    case VP8_STATUS_NOT_ENOUGH_DATA: return Tr("unexpected end of file");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return Tr("unsupported WebP feature");
    default: return NotWebpReason();
    }
}

// A lossy frame codes each 16 x 16 macroblock with at least one bit (its prediction
// modes alone take more), so its data bound the macroblocks it can describe. Lossless
// data have no such bound: a prefix code of a single symbol costs no bits at all.
bool FrameFitsItsData(const WebPIterator& frame) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK)
        return false;
    if (features.format != 1) return true;
    const std::uint64_t macroblocks =
        ((std::uint64_t(frame.width) + 15) / 16) * ((std::uint64_t(frame.height) + 15) / 16);
    return macroblocks <= 8 * std::uint64_t(frame.fragment.size);
}

// A still picture straight into the bitmap's rows (one block, top row first):
// blue-green-red, or blue-green-red-alpha left straight for the caller to premultiply.
VP8StatusCode DecodeStill(const WebPIterator& frame, TBitmap& bitmap) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    const bool alpha = bitmap.PixelFormat() == pf32bit;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.ScanLine(0);
    config.output.u.RGBA.stride = int(bitmap.RowBytes());
    config.output.u.RGBA.size = bitmap.RowBytes() * std::size_t(bitmap.Height());
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status;
}

// The first frame of an animation on its canvas, as the animation decoder composes it.
bool DecodeFirstFrame(const WebPData& data, TBitmap& bitmap) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_BGRA;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return false;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) return false;
    const std::size_t canvasRow = std::size_t(bitmap.Width()) * 4;
    for (int y = 0; y < bitmap.Height(); ++y)
        std::copy_n(canvas + std::size_t(y) * canvasRow, canvasRow, bitmap.ScanLine(y));
    return true;
}

}  // namespace

TBitmap LoadWebpFile(const std::string& fileName, TRgbaImage* straight) {
    const std::string failText = Tr("Reading WebP image \"%s\" failed - %s");
    const std::vector<std::uint8_t> bytes = ReadPictureFile(fileName, failText, kMaxWebpFileBytes);
    if (bytes.empty()) return {};
    auto damaged = [&](const std::string& reason) { Fail(failText, fileName, reason); };

    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) damaged(NotWebpReason());
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const bool animated = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    CheckPictureSize(width, height, failText, fileName);

    WebPIterator frame{};
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) damaged(NotWebpReason());
    std::unique_ptr<WebPIterator, IteratorReleaser> frameRelease(&frame);
    if (!FrameFitsItsData(frame)) FailFileTooShort(failText, fileName);
    const std::uint64_t pixels = std::uint64_t(width) * height;
    // An animation's canvas may be transparent where its first frame does not reach.
    const bool alpha = animated || frame.has_alpha != 0;
    const std::uint64_t bytesPerPixel =
        animated ? kAnimationBytesPerPixel : alpha ? kAlphaBytesPerPixel : kOpaqueBytesPerPixel;
    CheckDecodingBudget(pixels * bytesPerPixel, bytes.size(), failText, fileName);
    TBitmap bitmap;
    bitmap.SetPixelFormat(alpha ? pf32bit : pf24bit);
    bitmap.SetSize(int(width), int(height));
    if (animated) {
        if (!DecodeFirstFrame(data, bitmap)) damaged(NotWebpReason());
    } else if (const VP8StatusCode status = DecodeStill(frame, bitmap); status != VP8_STATUS_OK) {
        damaged(StatusReason(status));
    }
    if (alpha) {
        if (straight != nullptr) *straight = StraightRgbaOfBitmap(bitmap);
        PremultiplyStraightBitmap(bitmap);
    }
    return bitmap;
}

}  // namespace pictavo
