/*
 * WriteGif encodes a GifSpec in the order giflib expects: the screen descriptor, then for each
 * frame an optional control block, the image descriptor and its lines. A file that cannot be
 * opened ends the function through ASSERT_NE, which is why it returns void.
 */
#pragma once
// GIF files written in a test with giflib, for the decoders to read back.

#include <gif_lib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

using Bytes = std::vector<std::uint8_t>;

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    std::vector<GifColorType> localMap;
    int transparentIndex = NO_TRANSPARENT_COLOR;  // a graphic control block when set
    // This alone decides whether the block is written; transparentIndex reaches the file only when
    // it is true.
    bool control = false;                          // write a control block at all
    Bytes pixels;                                  // row by row, top to bottom
};

struct GifSpec {
    int width = 0, height = 0, background = 0;
    std::vector<GifColorType> globalMap;
    std::vector<GifFrame> frames;
};

inline GifFrame Frame(int left, int top, int width, int height, Bytes pixels, bool interlace = false) {
    GifFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.pixels = std::move(pixels);
    frame.interlace = interlace;
    return frame;
}

// An empty list gives null, which giflib takes as no map. GifMakeMapObject wants a power of two
// colours and returns null for other counts.
inline ColorMapObject* MakeMap(const std::vector<GifColorType>& colours) {
    return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
}

inline void WriteGif(const std::string& fileName, const GifSpec& spec) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(fileName.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(spec.globalMap);
    EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.background, global);
    // giflib keeps its own copy of the map, so this one can be freed at once; null is accepted.
    GifFreeMapObject(global);
    for (const GifFrame& frame : spec.frames) {
        if (frame.control) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparentIndex};
            GifByteType block[4];
            const std::size_t length = EGifGCBToExtension(&control, block);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block);
        }
        ColorMapObject* local = MakeMap(frame.localMap);
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local);
        GifFreeMapObject(local);
        std::vector<int> order;
        // giflib writes lines in the order they come, so the interlace passes are laid out here: a
        // height of 5 gives rows 0, 4, 2, 1, 3.
        if (frame.interlace) {
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < frame.height; y += step[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (const int y : order) {
            // EGifPutLine takes a mutable row, hence the copy. pixels must hold width * height
            // bytes.
            Bytes row(frame.pixels.begin() + y * frame.width, frame.pixels.begin() + (y + 1) * frame.width);
            EGifPutLine(gif, row.data(), frame.width);
        }
    }
    EGifCloseFile(gif, &error);
}

}  // namespace pictavo::test
