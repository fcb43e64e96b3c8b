// WebP through libwebp: still pictures (lossy VP8, lossless VP8L, with or without alpha)
// and the first frame of an animation. The whole file is parsed from memory; before any
// pixel buffer exists the announced size is checked against what the file can hold. The
// row reader decodes a still picture incrementally and hands its rows on as they come.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_rows.h"
#include "platform/reserved_memory.h"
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

// What libwebp keeps of the whole picture while its rows stream: the lossless decoder its
// ARGB plane; the lossy one nothing but a few macroblock rows, yet an alpha plane for a
// picture with alpha, and the lossless alpha coder's plane beside it.
constexpr std::uint64_t kStreamedLosslessBytesPerPixel = 4;
constexpr std::uint64_t kStreamedLossyAlphaBytesPerPixel = 1 + 4;

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct IncrementalDecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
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

// The bitstream of a frame: lossy (VP8) or lossless (VP8L); false when it is neither.
bool FrameFeatures(const WebPIterator& frame, WebPBitstreamFeatures& features) {
    return WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK;
}

// A lossy frame codes each 16 x 16 macroblock with at least one bit (its prediction
// modes alone take more), so its data bound the macroblocks it can describe. Lossless
// data have no such bound: a prefix code of a single symbol costs no bits at all.
bool FrameFitsItsData(const WebPIterator& frame) {
    WebPBitstreamFeatures features;
    if (!FrameFeatures(frame, features)) return false;
    if (features.format != 1) return true;
    const std::uint64_t macroblocks =
        ((std::uint64_t(frame.width) + 15) / 16) * ((std::uint64_t(frame.height) + 15) / 16);
    return macroblocks <= 8 * std::uint64_t(frame.fragment.size);
}

// A WebP file read whole, its container parsed: the canvas, and its first frame once found.
class WebpFile {
public:
    // A file of 0 bytes leaves Empty() true; one that is not WebP throws.
    explicit WebpFile(const std::string& fileName)
        : fileName_(fileName), failText_(Tr("Reading WebP image \"%s\" failed - %s")),
          bytes_(ReadPictureFile(fileName, failText_, kMaxWebpFileBytes)) {
        if (bytes_.empty()) return;
        data_ = WebPData{bytes_.data(), bytes_.size()};
        demux_.reset(WebPDemux(&data_));
        if (!demux_) Damaged(NotWebpReason());
        width_ = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_WIDTH);
        height_ = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_HEIGHT);
        animated_ = (WebPDemuxGetI(demux_.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    }
    ~WebpFile() {
        if (haveFrame_) WebPDemuxReleaseIterator(&frame_);
    }
    WebpFile(const WebpFile&) = delete;
    WebpFile& operator=(const WebpFile&) = delete;

    bool Empty() const { return bytes_.empty(); }
    const std::string& FailText() const { return failText_; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    bool Animated() const { return animated_; }
    const WebPData& Data() const { return data_; }
    std::uint64_t FileBytes() const { return bytes_.size(); }
    const WebPIterator& Frame() const { return frame_; }
    // An animation's canvas may be transparent where its first frame does not reach.
    bool Alpha() const { return animated_ || frame_.has_alpha != 0; }

    // The first frame, refused when its data cannot describe a picture of its size.
    void FindFrame() {
        if (!WebPDemuxGetFrame(demux_.get(), 1, &frame_)) Damaged(NotWebpReason());
        haveFrame_ = true;
        if (!FrameFitsItsData(frame_)) FailFileTooShort(failText_, fileName_);
    }

    // What loading and converting the whole picture takes a pixel.
    std::uint64_t WholeBytesPerPixel() const {
        return animated_ ? kAnimationBytesPerPixel : Alpha() ? kAlphaBytesPerPixel : kOpaqueBytesPerPixel;
    }

    // Throws when decoding takes more than a file of this size is afforded.
    void CheckBudget(std::uint64_t bytesPerPixel) const {
        CheckDecodingBudget(std::uint64_t(width_) * height_ * bytesPerPixel, bytes_.size(), failText_, fileName_);
    }

    [[noreturn]] void Damaged(const std::string& reason) const { Fail(failText_, fileName_, reason); }

private:
    std::string fileName_;
    std::string failText_;
    std::vector<std::uint8_t> bytes_;
    WebPData data_{};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux_;
    std::uint32_t width_ = 0, height_ = 0;
    bool animated_ = false;
    WebPIterator frame_{};
    bool haveFrame_ = false;
};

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

// How much of the file the incremental decoder is given at a time: enough for a good
// number of rows per call, little enough that the rows one call writes stay a small part
// of the picture, however well they compress.
constexpr std::size_t kFirstStepBytes = std::size_t(16) << 10;
constexpr std::size_t kMinStepBytes = 256;
constexpr std::size_t kMaxStepBytes = std::size_t(4) << 20;
constexpr std::size_t kStepOutputBytes = std::size_t(1) << 20;
// The lossy decoder gives its rows a macroblock row at a time; the lossless one takes up
// again from a check point up to 8 rows back, which many rows a call make up for.
constexpr int kMinLossyStepRows = 16;
constexpr int kMinLosslessStepRows = 64;

// Where a lossy frame's first partition (every macroblock's modes) ends in its fragment:
// no row comes before all of it is there, and the rows then come as fast as the
// coefficients after it. 0 when the fragment holds no lossy bitstream.
std::size_t FirstPartitionEnd(const WebPData& fragment) {
    std::uint64_t at = 0;
    while (at + 8 + 3 <= fragment.size) {
        const std::uint8_t* chunk = fragment.bytes + at;
        const std::uint64_t size = std::uint64_t(chunk[4]) | std::uint64_t(chunk[5]) << 8 |
                                   std::uint64_t(chunk[6]) << 16 | std::uint64_t(chunk[7]) << 24;
        if (std::memcmp(chunk, "VP8 ", 4) == 0) {
            // The frame tag: bits 5 to 23 give the first partition's size, after the tag
            // and the key frame's start code and dimensions (10 bytes).
            const std::uint64_t tag = std::uint64_t(chunk[8]) | std::uint64_t(chunk[9]) << 8 | std::uint64_t(chunk[10]) << 16;
            return std::size_t(std::min<std::uint64_t>(fragment.size, at + 8 + 10 + (tag >> 5)));
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

// The next step from the rows the last one gave: towards stepRows rows a call.
std::size_t NextStep(std::size_t step, int rows, int stepRows) {
    if (rows <= 0) return std::min(kMaxStepBytes, step * 2);
    const std::uint64_t scaled = std::uint64_t(step) * std::uint64_t(stepRows) / std::uint64_t(rows);
    const std::uint64_t bounded = std::clamp<std::uint64_t>(scaled, step / 8, std::uint64_t(step) * 2);
    return std::size_t(std::clamp<std::uint64_t>(bounded, kMinStepBytes, kMaxStepBytes));
}

// A still picture's rows through libwebp's incremental decoder. It writes the picture into
// one buffer of the whole picture's size; that buffer is reserved address space, each row
// is handed on once the decoder is past it, and its pages are given back behind it.
class WebpRowReader final : public TPictureRowReader {
public:
    WebpRowReader(std::unique_ptr<WebpFile> webp, std::uint64_t heldBytesPerPixel) : webp_(std::move(webp)) {
        info_.Width = int(webp_->Width());
        info_.Height = int(webp_->Height());
        info_.Format = webp_->Alpha() ? TRowFormat::Rgba32 : TRowFormat::Bgr24;
        info_.BufferBytes = webp_->FileBytes() + std::uint64_t(info_.Width) * std::uint64_t(info_.Height) * heldBytesPerPixel;
    }

    void ReadRows(TRowSink& sink) override {
        const std::size_t rowBytes = std::size_t(info_.Width) * std::size_t(RowFormatBytes(info_.Format));
        const std::size_t bytes = rowBytes * std::size_t(info_.Height);
        std::unique_ptr<TReservedMemory> picture;
        try {
            picture = std::make_unique<TReservedMemory>(bytes);
        } catch (const std::bad_alloc&) {
            webp_->Damaged(StatusReason(VP8_STATUS_OUT_OF_MEMORY));
        }
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) webp_->Damaged(StatusReason(VP8_STATUS_INVALID_PARAM));
        // Straight red-green-blue-alpha as the rows of a picture with alpha carry them.
        config.output.colorspace = info_.Format == TRowFormat::Rgba32 ? MODE_RGBA : MODE_BGR;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture->Data();
        config.output.u.RGBA.stride = int(rowBytes);
        config.output.u.RGBA.size = bytes;

        const WebPData& fragment = webp_->Frame().fragment;
        std::unique_ptr<WebPIDecoder, IncrementalDecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
        if (!decoder) webp_->Damaged(StatusReason(VP8_STATUS_OUT_OF_MEMORY));
        // A lossy frame: all of its first partition, then a little of the coefficients.
        const std::size_t modesEnd = FirstPartitionEnd(fragment);
        const int stepRows =
            std::max(modesEnd > 0 ? kMinLossyStepRows : kMinLosslessStepRows, int(kStepOutputBytes / rowBytes));
        std::size_t given = modesEnd > 0 ? modesEnd : 0, step = modesEnd > 0 ? kMinStepBytes : kFirstStepBytes;
        int handed = 0;
        for (;;) {
            given = std::min(fragment.size, given + step);
            const VP8StatusCode status = WebPIUpdate(decoder.get(), fragment.bytes, given);
            if ((status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) ||
                (status == VP8_STATUS_SUSPENDED && given == fragment.size)) {
                decoder.reset();
                return DecodeWhole(sink, config, handed);
            }
            int decoded = 0;
            if (WebPIDecGetRGB(decoder.get(), &decoded, nullptr, nullptr, nullptr) == nullptr) decoded = 0;
            decoded = std::min(decoded, info_.Height);
            const int rows = decoded - handed;
            for (; handed < decoded; ++handed) {
                std::memcpy(sink.NextRow(), picture->Data() + std::size_t(handed) * rowBytes, rowBytes);
                sink.RowDone();
            }
            picture->ReleaseBelow(std::size_t(handed) * rowBytes);
            if (status == VP8_STATUS_OK) break;
            step = NextStep(step, rows, stepRows);
        }
        if (handed != info_.Height) webp_->Damaged(StatusReason(VP8_STATUS_NOT_ENOUGH_DATA));
    }

private:
    // The incremental decoder refuses some damaged pictures that the whole-picture decoder
    // reads, or refuses them for another reason: those are decoded whole as the loader
    // decodes them, within its budget, and the rows not yet handed on follow.
    void DecodeWhole(TRowSink& sink, WebPDecoderConfig& config, int handed) {
        webp_->CheckBudget(webp_->WholeBytesPerPixel());
        const WebPData& fragment = webp_->Frame().fragment;
        const VP8StatusCode status = WebPDecode(fragment.bytes, fragment.size, &config);
        if (status != VP8_STATUS_OK) webp_->Damaged(StatusReason(status));
        const std::size_t rowBytes = std::size_t(config.output.u.RGBA.stride);
        for (; handed < info_.Height; ++handed) {
            std::memcpy(sink.NextRow(), config.output.u.RGBA.rgba + std::size_t(handed) * rowBytes, rowBytes);
            sink.RowDone();
        }
    }

    std::unique_ptr<WebpFile> webp_;
};

}  // namespace

TBitmap LoadWebpFile(const std::string& fileName, TRgbaImage* straight) {
    WebpFile webp(fileName);
    if (webp.Empty()) return {};
    const std::uint32_t width = webp.Width(), height = webp.Height();
    CheckPictureSize(width, height, webp.FailText(), fileName);
    webp.FindFrame();
    const bool animated = webp.Animated(), alpha = webp.Alpha();
    webp.CheckBudget(webp.WholeBytesPerPixel());
    TBitmap bitmap;
    bitmap.SetPixelFormat(alpha ? pf32bit : pf24bit);
    bitmap.SetSize(int(width), int(height));
    if (animated) {
        if (!DecodeFirstFrame(webp.Data(), bitmap)) webp.Damaged(NotWebpReason());
    } else if (const VP8StatusCode status = DecodeStill(webp.Frame(), bitmap); status != VP8_STATUS_OK) {
        webp.Damaged(StatusReason(status));
    }
    if (alpha) {
        if (straight != nullptr) *straight = StraightRgbaOfBitmap(bitmap);
        PremultiplyStraightBitmap(bitmap);
    }
    return bitmap;
}

std::unique_ptr<TPictureRowReader> OpenWebpRows(const std::string& fileName) {
    auto webp = std::make_unique<WebpFile>(fileName);
    // An animation's first frame is composed on its canvas by the animation decoder.
    if (webp->Empty() || webp->Animated()) return nullptr;
    CheckStreamedSize(webp->Width(), webp->Height(), webp->FailText(), fileName);
    webp->FindFrame();
    const WebPIterator& frame = webp->Frame();
    WebPBitstreamFeatures features;
    if (!FrameFeatures(frame, features) || std::uint32_t(frame.width) != webp->Width() ||
        std::uint32_t(frame.height) != webp->Height())
        return nullptr;
    const std::uint64_t held = features.format == 2 ? kStreamedLosslessBytesPerPixel
                               : webp->Alpha()      ? kStreamedLossyAlphaBytesPerPixel
                                                    : 0;
    webp->CheckBudget(held);
    return std::make_unique<WebpRowReader>(std::move(webp), held);
}

}  // namespace pictavo
