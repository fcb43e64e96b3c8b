#pragma once
// WebP files made with libwebp's own encoders, for the decoder's tests and the fuzz seeds:
// still pictures (lossy or lossless, straight RGBA in) and animations (libwebpmux).

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pictavo::test {

using WebpBytes = std::vector<std::uint8_t>;

struct WebpPictureFree {
    WebPPicture* picture;
    ~WebpPictureFree() { WebPPictureFree(picture); }
};

// The encoder's picture of straight RGBA rows; false when libwebp refuses them.
inline bool ImportWebpPicture(WebPPicture& picture, int width, int height, const std::vector<std::uint8_t>& rgba,
                              bool argb) {
    picture.use_argb = argb ? 1 : 0;
    picture.width = width;
    picture.height = height;
    return WebPPictureImportRGBA(&picture, rgba.data(), width * 4) != 0;
}

// Straight RGBA, rows top-down, 4 * width bytes each. Lossless keeps every pixel exactly,
// also the colour of fully transparent ones. Lossy coefficients go into 2^partitionBits
// partitions. Empty when the encoder refuses.
inline WebpBytes EncodeWebp(int width, int height, const std::vector<std::uint8_t>& rgba, bool lossless,
                            int quality = 90, int partitionBits = 0) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return {};
    config.lossless = lossless ? 1 : 0;
    config.partitions = partitionBits;
    config.exact = 1;
    config.quality = float(quality);
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return {};
    const WebpPictureFree pictureFree{&picture};
    if (!ImportWebpPicture(picture, width, height, rgba, lossless)) return {};
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    struct WriterFree {
        WebPMemoryWriter* writer;
        ~WriterFree() { WebPMemoryWriterClear(writer); }
    } writerFree{&writer};
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) return {};
    return WebpBytes(writer.mem, writer.mem + writer.size);
}

// An animation of frames of the canvas's size (straight RGBA each), lossless, 100 ms apart.
inline WebpBytes EncodeWebpAnimation(int width, int height, const std::vector<std::vector<std::uint8_t>>& frames) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return {};
    struct EncoderDelete {
        void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
    };
    std::unique_ptr<WebPAnimEncoder, EncoderDelete> encoder(WebPAnimEncoderNew(width, height, &options));
    if (!encoder) return {};
    WebPConfig config;
    if (!WebPConfigInit(&config)) return {};
    config.lossless = 1;
    config.exact = 1;
    int timestamp = 0;
    for (const std::vector<std::uint8_t>& rgba : frames) {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return {};
        const WebpPictureFree pictureFree{&picture};
        if (!ImportWebpPicture(picture, width, height, rgba, true)) return {};
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config)) return {};
        timestamp += 100;
    }
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) return {};
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data)) return {};
    WebpBytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

}  // namespace pictavo::test
