#pragma once
// The raster layer: a device-independent bitmap with the transparency state and the
// behaviours the rest of the program relies on (copying, sizing, stretch drawing, mask
// building, row transfers, nearest-colour conversion). Plain C++, no Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

// Red in the lowest byte, green in the second, blue in the third.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;  // no colour: no pixel matches it

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr std::uint8_t GetRValue(TColor c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(TColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return std::uint8_t(c >> 16); }

// The numeric values are those the TIFF writer's tables use.
enum TPixelFormat : int {
    pfDevice = 0,  // stands for the screen depth: 24 bits here
    pf1bit = 1,
    pf4bit = 2,
    pf8bit = 3,
    pf15bit = 4,   // not stored; setting it gives pf16bit
    pf16bit = 5,   // 5-5-5, as device-independent 16-bit rows store it
    pf24bit = 6,
    pf32bit = 7,
    pfCustom = 8,  // not stored; setting it gives pf24bit
};

enum TTransparentMode { tmAuto, tmFixed };

using TColorTable = std::vector<TColor>;

// A bitmap never holds more pixels than this (2^28 is already a gigabyte at 32 bits); the
// readers refuse larger pictures before they allocate anything.
constexpr std::int64_t kMaxBitmapPixels = std::int64_t(1) << 28;

int BitsPerPixelOf(TPixelFormat format);  // 1, 4, 8, 16, 24 or 32

// Bytes of one device-independent row: padded to a multiple of 4.
std::size_t DibRowBytes(int width, int bitsPerPixel);

// The colour tables that rows at 1 and 4 bits are read out with.
const TColorTable& MonoColorTable();      // black, white
const TColorTable& StandardColorTable16();  // the 16 standard colours

// Maps colours to the nearest entry of a table. Distance: squared Euclidean distance
// in RGB; of several entries at the same distance the one with the lowest index wins,
// so an exact match maps to its own (first) entry. Results are cached per colour.
class TNearestColor {
public:
    explicit TNearestColor(TColorTable table);
    ~TNearestColor();
    TNearestColor(TNearestColor&&) noexcept;
    TNearestColor& operator=(TNearestColor&&) noexcept;

    int IndexOf(TColor color);
    const TColorTable& Table() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Copies share their pixels until one of them changes (the change copies them first).
// Several threads may read a bitmap and its copies at once; a bitmap that a thread changes
// must have no copy in use on another thread, since the sharing count is read without
// ordering against the other thread's last reads. A batch keeps every bitmap in its job.
class TBitmap {
public:
    TBitmap();  // 0 x 0, pf24bit, Transparent off, tmAuto
    TBitmap(const TBitmap& other);             // same as Assign
    TBitmap& operator=(const TBitmap& other);  // same as Assign
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;
    ~TBitmap();

    // Takes pixels (shared until one side changes), format, palette, transparency state
    // and the per-pixel-alpha mark.
    void Assign(const TBitmap& source);

    int Width() const;
    int Height() const;
    bool Empty() const;  // width or height 0
    // Resizing keeps the overlapping top-left pixels; new pixels are white (in palette
    // formats the palette entry nearest to white; at 32 bits with fourth byte 255).
    // More than 2^28 pixels: throws pictavo::Exception, the bitmap stays as it was.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);
    // Releases shared image data; the picture stays as it is.
    void FreeImage();

    TPixelFormat PixelFormat() const;
    // Converts the pixels: to a deeper format every colour is kept; into a palette format
    // each pixel takes its nearest palette entry (the standard tables when the bitmap had
    // no palette of that size: black/white, the 16 standard colours, a 6x6x6 cube + greys).
    void SetPixelFormat(TPixelFormat format);

    // The colour table of a palette format (1, 4 or 8 bits); empty in the other formats.
    const TColorTable& Palette() const;
    // Gives a palette bitmap a new palette: every pixel is remapped to the nearest entry
    // of the new one. An empty table on a non-palette bitmap does nothing (removes no
    // palette it does not have). Tables longer than the format allows are cut. Non-palette
    // bitmaps ignore every table; an empty table leaves a palette bitmap's palette alone.
    void SetPalette(const TColorTable& palette);
    bool Monochrome() const;           // pf1bit with a black-and-white palette
    void SetMonochrome(bool value);    // true: pf1bit black/white; false: leaves pf1bit for pf24bit

    // Transparency state.
    bool Transparent() const;
    void SetTransparent(bool value);
    TTransparentMode TransparentMode() const;
    void SetTransparentMode(TTransparentMode mode);
    TColor TransparentColor() const;  // the stored colour
    // Stores the colour and sets the mode to tmFixed (tmAuto again for clDefault-like
    // callers is done with SetTransparentMode).
    void SetTransparentColor(TColor color);
    // Bottom-left pixel in tmAuto (white at 1 bit per pixel), else the stored colour.
    TColor EffectiveTransparentColor() const;

    // 32-bit bitmaps whose colour channels are premultiplied by the fourth byte.
    bool HasAlpha() const;
    void SetHasAlpha(bool value);

    TColor Pixel(int x, int y) const;  // red, green, blue; out of range: clNone
    // Palette formats store the nearest entry; 32 bits keep the pixel's fourth byte.
    void SetPixel(int x, int y, TColor color);

    // Raw rows, top row first, in device-independent layout: 1 and 4 bits packed most
    // significant bits first, 16 bits little-endian 5-5-5, 24 bits blue-green-red,
    // 32 bits blue-green-red-fourth byte. Rows are padded to 4 bytes (DibRowBytes).
    std::size_t RowBytes() const;
    const std::uint8_t* ScanLine(int y) const;
    std::uint8_t* ScanLine(int y);  // makes the pixels this bitmap's own first

    // Draws source scaled by nearest neighbour into rect of this bitmap. With the
    // source's Transparent on, its pixels of the effective transparent colour are left
    // undrawn; with it off and an alpha-marked 32-bit source, the source is blended:
    // target = source + target * (255 - alpha) / 255.
    void StretchDraw(const TRect& rect, const TBitmap& source);

    // 1-bit mask of the same size, palette black/white: 1 where red, green and blue equal
    // the effective transparent colour; all 0 for clNone.
    TBitmap MaskHandle() const;

    // Reads rows out at bitsPerPixel 1, 4, 8, 24 or 32 as device-independent rows
    // (padded to 4 bytes), bottom row first when bottomUp. At 1 and 4 bits the pixels
    // become indices of the nearest colour of MonoColorTable / StandardColorTable16;
    // at 8 bits of the nearest colour of table8 (or, when table8 is null, the bitmap's
    // own palette indices for an 8-bit bitmap). At 32 bits the fourth byte is the
    // stored one for 32-bit bitmaps and 0 otherwise. Empty result for another bit count,
    // or at 8 bits without table8 when the bitmap is not an 8-bit one.
    std::vector<std::uint8_t> GetDIBits(int bitsPerPixel, bool bottomUp,
                                        const TColorTable* table8 = nullptr) const;
    // One row y (top row 0) at bitsPerPixel into dest (at least DibRowBytes bytes).
    // table: for 1, 4, 8 bits the colours indices refer to (nearest entry); null means
    // the bitmap's own palette indices (only when the depths match). False when y is out
    // of range or the combination is not supported. 16 bits (5-5-5) may be read too.
    bool GetRow(int y, int bitsPerPixel, std::uint8_t* dest, const TColorTable* table) const;
    // Writes one device-independent row of 1, 4, 8, 16 (5-5-5), 24 or 32 bits into row y
    // at the bitmap's own format; for 1, 4 and 8 bits `table` gives the colours of the
    // indices (indices beyond it are black). Palette bitmaps store the nearest entry of
    // their palette. A 32-bit row into a 32-bit bitmap keeps its fourth byte; other rows
    // give 0 there. Returns false (and sets nothing) for another bit count, y out of
    // range, or srcBytes shorter than the row's (unpadded) pixels.
    bool SetRow(int y, int bitsPerPixel, const std::uint8_t* src, std::size_t srcBytes,
                const TColorTable& table);

    // Windows bitmap files. Load keeps the file's pixel format and colour table; it
    // throws pictavo::Exception with a clear message for damaged or unsupported files
    // and then leaves the bitmap as it was. The transparency state is kept, the
    // per-pixel-alpha mark cleared. bmp_file.cpp lists what each file variant becomes.
    void LoadFromFile(const std::string& fileName);
    void LoadFromMemory(const std::uint8_t* data, std::size_t size);
    // Writes BITMAPINFOHEADER files at the bitmap's own format (with its colour table).
    // Throws pictavo::Exception on failure, also for an empty bitmap.
    void SaveToFile(const std::string& fileName) const;
    std::vector<std::uint8_t> SaveToMemory() const;

private:
    struct Image;  // defined in bitmap.cpp
    static const std::shared_ptr<Image>& EmptyImage();
    void Detach();
    bool ReadRow(int y, int bitsPerPixel, std::uint8_t* dest, TNearestColor* nearest) const;
    std::shared_ptr<Image> image_;
    bool transparent_ = false;
    TTransparentMode transparentMode_ = tmAuto;
    TColor transparentColor_ = clNone;
    bool hasAlpha_ = false;
};

// The file SaveToMemory makes, as blocks to write one after the other: the headers and
// colour table, then the rows bottom-up, straight from the bitmap's pixels (so that a big
// picture is written without a copy of itself). Valid while the bitmap is unchanged.
// Throws as SaveToMemory does.
class TBitmapFile {
public:
    explicit TBitmapFile(const TBitmap& bitmap);
    TBitmapFile(const TBitmapFile&) = delete;
    TBitmapFile& operator=(const TBitmapFile&) = delete;

    std::span<const std::span<const std::uint8_t>> Blocks() const { return blocks_; }
    std::size_t Size() const { return size_; }

private:
    std::vector<std::uint8_t> header_;
    std::vector<std::span<const std::uint8_t>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace pictavo
