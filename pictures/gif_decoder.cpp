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
#include <memory>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_rows.h"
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

// A GIF file opened up to its first image: the screen, the image's place on it, its colours
// and transparency.
class GifFile {
public:
    // No image (an empty file, or one without an image) leaves HasImage() false.
    explicit GifFile(const std::string& fileName)
        : fileName_(fileName), failText_(Tr("Reading GIF image \"%s\" failed - %s")) {
        file_ = OpenPictureFile(fileName, failText_);
        if (!file_) return;
        int error = 0;
        gif_.reset(DGifOpen(file_.get(), GifRead, &error));
        if (!gif_) LibraryFailure(error);
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) LibraryFailure(gif_->Error);
            if (type == TERMINATE_RECORD_TYPE) return;  // a file without an image
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) LibraryFailure(gif_->Error);
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
                    GraphicsControlBlock control{};
                    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                        transparentIndex_ = control.TransparentColor;
                }
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) LibraryFailure(gif_->Error);
                }
                continue;
            }
            if (type == IMAGE_DESC_RECORD_TYPE) break;
        }
        if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) LibraryFailure(gif_->Error);
        const GifImageDesc& image = gif_->Image;
        // An image reaching beyond the screen (or a screen of 0 x 0) widens the screen.
        right_ = std::int64_t(image.Left) + image.Width;
        bottom_ = std::int64_t(image.Top) + image.Height;
        width_ = std::max<std::int64_t>(gif_->SWidth, right_);
        height_ = std::max<std::int64_t>(gif_->SHeight, bottom_);
        if (image.Left < 0 || image.Top < 0 || image.Width < 0 || image.Height < 0)
            Fail(failText_, fileName, Tr("invalid image position"));
        hasImage_ = true;
    }

    bool HasImage() const { return hasImage_; }
    std::int64_t Width() const { return width_; }
    std::int64_t Height() const { return height_; }
    const GifImageDesc& Image() const { return gif_->Image; }
    const std::string& FailText() const { return failText_; }
    bool Interlaced() const { return gif_->Image.Interlace; }

    // An image that the file's LZW codes can fill.
    void CheckCodes() {
        const GifImageDesc& image = gif_->Image;
        if (std::uint64_t(image.Width) * std::uint64_t(image.Height) > MaxLzwOutput(Bytes()))
            FailTooShort(failText_, fileName_);
    }
    std::uint64_t Bytes() const { return FileBytes(file_.get()); }

    // Entries the file does not define stay black; a file without any colour table gets
    // black and white.
    TColorTable Table() const {
        TColorTable table(256, clBlack);
        const ColorMapObject* map = gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
        if (map != nullptr && map->Colors != nullptr) {
            for (int i = 0; i < map->ColorCount && i < 256; ++i)
                table[std::size_t(i)] = RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        } else {
            table[1] = clWhite;
        }
        return table;
    }

    // Where the image does not cover the screen, its pixels take this index.
    bool Covers() const {
        const GifImageDesc& image = gif_->Image;
        return image.Left == 0 && image.Top == 0 && right_ == width_ && bottom_ == height_;
    }
    int FillIndex() const {
        return (transparentIndex_ != NO_TRANSPARENT_COLOR ? transparentIndex_ : gif_->SBackGroundColor) & 0xFF;
    }
    bool Keyed() const { return transparentIndex_ != NO_TRANSPARENT_COLOR; }
    int TransparentIndex() const { return transparentIndex_ & 0xFF; }

    // The image's next row into row (its Width indices).
    void ReadLine(GifPixelType* row) {
        if (DGifGetLine(gif_.get(), row, gif_->Image.Width) == GIF_ERROR) LibraryFailure(gif_->Error);
    }

private:
    [[noreturn]] void LibraryFailure(int error) {
        if (error == D_GIF_ERR_READ_FAILED) Fail(failText_, fileName_, ShortReadReason(file_.get()));
        const char* text = GifErrorString(error);
        Fail(failText_, fileName_, text != nullptr ? text : "error " + std::to_string(error));
    }

    std::string fileName_;
    std::string failText_;
    FilePtr file_;
    GifPtr gif_;
    int transparentIndex_ = NO_TRANSPARENT_COLOR;
    bool hasImage_ = false;
    std::int64_t right_ = 0, bottom_ = 0, width_ = 0, height_ = 0;
};

// The screen's rows of a GIF whose image is not interlaced, as blue-green-red bytes.
class GifRowReader final : public TPictureRowReader {
public:
    explicit GifRowReader(std::unique_ptr<GifFile> gif) : gif_(std::move(gif)), table_(gif_->Table()) {
        info_.Width = int(gif_->Width());
        info_.Height = int(gif_->Height());
        info_.Format = TRowFormat::Bgr24;
        if (gif_->Keyed()) info_.OwnTransparentColor = table_[std::size_t(gif_->TransparentIndex())];
    }

    void ReadRows(TRowSink& sink) override {
        const GifImageDesc& image = gif_->Image();
        std::vector<GifPixelType> indices(std::size_t(info_.Width));
        for (int y = 0; y < info_.Height; ++y) {
            std::uint8_t* out = sink.NextRow();
            if (!gif_->Covers()) std::fill(indices.begin(), indices.end(), GifPixelType(gif_->FillIndex()));
            if (y >= image.Top && y < image.Top + image.Height && image.Width > 0)
                gif_->ReadLine(indices.data() + image.Left);
            for (const GifPixelType index : indices) {
                const TColor colour = table_[index];
                *out++ = GetBValue(colour);
                *out++ = GetGValue(colour);
                *out++ = GetRValue(colour);
            }
            sink.RowDone();
        }
    }

private:
    std::unique_ptr<GifFile> gif_;
    TColorTable table_;
};

}  // namespace

TBitmap LoadGifFile(const std::string& fileName) {
    GifFile gif(fileName);
    if (!gif.HasImage()) return {};
    const std::int64_t width = gif.Width(), height = gif.Height();
    CheckPictureSize(std::uint64_t(width), std::uint64_t(height), gif.FailText(), fileName);
    if (width == 0 || height == 0) return {};
    // The screen within the budget, and an image that the file's LZW codes can fill.
    CheckDecodedSize(std::uint64_t(DibRowBytes(int(width), 8)) * std::uint64_t(height), gif.Bytes(),
                     std::uint64_t(width), std::uint64_t(height), gif.FailText(), fileName);
    gif.CheckCodes();

    const TColorTable table = gif.Table();
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(table);
    bitmap.SetSize(int(width), int(height));
    if (!gif.Covers()) {
        for (int y = 0; y < int(height); ++y) std::memset(bitmap.ScanLine(y), gif.FillIndex(), std::size_t(width));
    }

    const GifImageDesc& image = gif.Image();
    auto readRow = [&](int y) { gif.ReadLine(bitmap.ScanLine(image.Top + y) + image.Left); };
    if (image.Width > 0 && image.Height > 0) {
        if (image.Interlace) {
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kPassStart[pass]; y < image.Height; y += kPassStep[pass]) readRow(y);
            }
        } else {
            for (int y = 0; y < image.Height; ++y) readRow(y);
        }
    }

    if (gif.Keyed()) {
        bitmap.SetTransparentColor(table[std::size_t(gif.TransparentIndex())]);
        bitmap.SetTransparent(true);
    }
    return bitmap;
}

std::unique_ptr<TPictureRowReader> OpenGifRows(const std::string& fileName) {
    auto gif = std::make_unique<GifFile>(fileName);
    // An interlaced image comes in passes over the whole picture.
    if (!gif->HasImage() || gif->Width() == 0 || gif->Height() == 0 || gif->Interlaced()) return nullptr;
    CheckStreamedSize(std::uint64_t(gif->Width()), std::uint64_t(gif->Height()), gif->FailText(), fileName);
    gif->CheckCodes();
    return std::make_unique<GifRowReader>(std::move(gif));
}

}  // namespace pictavo
