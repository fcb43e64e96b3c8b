#pragma once
// Small pictures of every format the program reads, made in the test by the project's own
// writers (bitmap files, LZW) and by libpng, libjpeg-turbo and giflib; TIFF files are
// put together byte by byte. Plus the loaders of each format behind one signature.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raster/bitmap.h"

namespace pictavo::test {

using Bytes = std::vector<std::uint8_t>;

struct SamplePicture {
    std::string name;  // for test messages, with the format's extension
    Bytes bytes;
    int width = 0;
    int height = 0;
};

std::vector<SamplePicture> BmpSamples();
std::vector<SamplePicture> PngSamples();
std::vector<SamplePicture> JpegSamples();
std::vector<SamplePicture> GifSamples();
std::vector<SamplePicture> TiffSamples();
std::vector<SamplePicture> WebpSamples();
std::vector<SamplePicture> SvgSamples();

// Encoders for the samples and for hostile files made from them.
Bytes EncodePng(int width, int height, bool alpha);
Bytes EncodeJpeg(int width, int height, bool progressive, bool grey);
Bytes EncodeGif(int width, int height, bool interlaced, int transparentIndex);

// A loader of one format: the file's path (the bytes are already in it) to the picture.
// Throws pictavo::Exception with the format's error.
struct FormatLoader {
    std::string label;
    std::string extension;
    std::function<TBitmap(const std::string& path)> load;
    // True when message is the error this loader gives for a damaged file.
    std::function<bool(const std::string& message, const std::string& path)> isFormatError;
};

std::vector<FormatLoader> BmpLoaders();
std::vector<FormatLoader> PngLoaders();
std::vector<FormatLoader> JpegLoaders();
std::vector<FormatLoader> GifLoaders();
std::vector<FormatLoader> TiffLoaders();
std::vector<FormatLoader> WebpLoaders();
std::vector<FormatLoader> SvgLoaders();
// The reader of the TIFF kinds outside the own codec.
std::vector<FormatLoader> LibtiffLoaders();

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace pictavo::test
