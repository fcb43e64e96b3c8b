// GIF through giflib: the first image of the file, drawn on the logical screen.
//
// Transparency: a graphic control extension with a transparency index before the first
// image gives Transparent on, mode tmFixed and the colour of that palette entry as
// TransparentColor; the part of the screen the image does not cover takes that index
// too (else the background index), as in a browser.

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pictures/decoder_support.h"
#include "pictures/picture_decoders.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

using namespace decoder_support;

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

int GifRead(GifFileType* gif, GifByteType* data, int length) {
    return int(std::fread(data, 1, std::size_t(length), static_cast<std::FILE*>(gif->UserData)));
}

// The rows of an interlaced image come in four passes: first row and row step of each.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

}  // namespace

TBitmap LoadGifFile(const std::string& fileName) {
    const std::string failText = Tr("Reading GIF image \"%s\" failed - %s");
    FilePtr file = OpenPictureFile(fileName, failText);
    if (!file) return {};

    auto libraryFailure = [&](int error) {
        if (error == D_GIF_ERR_READ_FAILED) Fail(failText, fileName, ShortReadReason(file.get()));
        const char* text = GifErrorString(error);
        Fail(failText, fileName, text != nullptr ? text : "error " + std::to_string(error));
    };

    int error = 0;
    GifPtr gif(DGifOpen(file.get(), GifRead, &error));
    if (!gif) libraryFailure(error);

    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) libraryFailure(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) return {};  // a file without an image
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) libraryFailure(gif->Error);
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparentIndex = control.TransparentColor;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) libraryFailure(gif->Error);
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
    }

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) libraryFailure(gif->Error);
    const GifImageDesc& image = gif->Image;
    // An image reaching beyond the screen (or a screen of 0 x 0) widens the screen.
    const std::int64_t right = std::int64_t(image.Left) + image.Width;
    const std::int64_t bottom = std::int64_t(image.Top) + image.Height;
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, right);
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, bottom);
    if (image.Left < 0 || image.Top < 0 || image.Width < 0 || image.Height < 0)
        Fail(failText, fileName, Tr("invalid image position"));
    CheckPictureSize(std::uint64_t(width), std::uint64_t(height), failText, fileName);
    if (width == 0 || height == 0) return {};
    // The screen within the budget, and an image that the file's LZW codes can fill.
    const std::uint64_t fileBytes = FileBytes(file.get());
    CheckDecodedSize(std::uint64_t(DibRowBytes(int(width), 8)) * std::uint64_t(height), fileBytes,
                     std::uint64_t(width), std::uint64_t(height), failText, fileName);
    if (std::uint64_t(image.Width) * std::uint64_t(image.Height) > MaxLzwOutput(fileBytes))
        FailTooShort(failText, fileName);

    // Entries the file does not define stay black; a file without any colour table gets
    // black and white.
    TColorTable table(256, clBlack);
    const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (map != nullptr && map->Colors != nullptr) {
        for (int i = 0; i < map->ColorCount && i < 256; ++i)
            table[std::size_t(i)] = RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    } else {
        table[1] = clWhite;
    }

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(table);
    bitmap.SetSize(int(width), int(height));
    const bool covers = image.Left == 0 && image.Top == 0 && right == width && bottom == height;
    if (!covers) {
        const int fill = transparentIndex != NO_TRANSPARENT_COLOR ? transparentIndex
                                                                   : gif->SBackGroundColor;
        for (int y = 0; y < int(height); ++y)
            std::memset(bitmap.ScanLine(y), fill & 0xFF, std::size_t(width));
    }

    auto readRow = [&](int y) {
        GifPixelType* row = bitmap.ScanLine(image.Top + y) + image.Left;
        if (DGifGetLine(gif.get(), row, image.Width) == GIF_ERROR) libraryFailure(gif->Error);
    };
    if (image.Width > 0 && image.Height > 0) {
        if (image.Interlace) {
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kPassStart[pass]; y < image.Height; y += kPassStep[pass]) readRow(y);
            }
        } else {
            for (int y = 0; y < image.Height; ++y) readRow(y);
        }
    }

    if (transparentIndex != NO_TRANSPARENT_COLOR) {
        bitmap.SetTransparentColor(table[std::size_t(transparentIndex & 0xFF)]);
        bitmap.SetTransparent(true);
    }
    return bitmap;
}

}  // namespace pictavo
