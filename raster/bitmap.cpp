#include "raster/bitmap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

#include "platform/exception.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

// Pixels inside this file: red in bits 0-7, green 8-15, blue 16-23, the fourth byte of a
// 32-bit pixel in 24-31 (0 for every other format).
using Px = std::uint32_t;
constexpr Px kRgbMask = 0xFFFFFF;

TPixelFormat StoredFormat(TPixelFormat format) {
    switch (format) {
    case pf1bit: case pf4bit: case pf8bit: case pf16bit: case pf24bit: case pf32bit:
        return format;
    case pf15bit:
        return pf16bit;
    default:  // pfDevice, pfCustom and anything unknown
        return pf24bit;
    }
}

bool IsPaletteFormat(TPixelFormat format) {
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

std::size_t PaletteCapacity(int bitsPerPixel) {
    return bitsPerPixel <= 8 ? std::size_t(1) << bitsPerPixel : 0;
}

bool IsDibBitCount(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// 6 x 6 x 6 colour cube (levels 0, 51, ..., 255) followed by 40 greys that the cube
// does not already hold.
TColorTable MakeStandardColorTable256() {
    TColorTable table;
    table.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(RGB(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
    for (int k = 1; k <= 40; ++k) {
        auto v = std::uint8_t((255 * k + 20) / 41);
        table.push_back(RGB(v, v, v));
    }
    return table;
}

const TColorTable& StandardColorTable256() {
    static const TColorTable table = MakeStandardColorTable256();
    return table;
}

const TColorTable& StandardTableFor(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return MonoColorTable();
    case 4: return StandardColorTable16();
    default: return StandardColorTable256();
    }
}

// A colour table widened to every index a row of the given depth can hold; indices
// beyond the table read as black, so damaged indices never read outside it.
using Lut = std::array<Px, 256>;
// For formats whose rows hold colours rather than indices.
constexpr Lut kNoLut{};

Lut MakeLut(const TColorTable& table) {
    Lut lut{};
    std::size_t n = std::min<std::size_t>(table.size(), lut.size());
    for (std::size_t i = 0; i < n; ++i) lut[i] = table[i] & kRgbMask;
    return lut;
}

// For the first `count` indices, the entry of nearest's table closest to the colour `lut`
// gives the index; the other indices map to 0.
using IndexMap = std::array<unsigned, 256>;
IndexMap MapIndices(const Lut& lut, std::size_t count, TNearestColor& nearest) {
    IndexMap map{};
    for (std::size_t i = 0; i < count; ++i) map[i] = unsigned(nearest.IndexOf(lut[i]));
    return map;
}

// The first entries of a table that indices of the given depth can reach.
TColorTable UsableTable(const TColorTable& table, int bitsPerPixel) {
    return TColorTable(table.begin(),
                       table.begin() + std::ptrdiff_t(std::min(table.size(), PaletteCapacity(bitsPerPixel))));
}

inline unsigned GetIndex(const std::uint8_t* row, int bpp, int x) {
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

inline void PutIndex(std::uint8_t* row, int bpp, int x, unsigned v) {
    switch (bpp) {
    case 1: {
        std::uint8_t bit = std::uint8_t(0x80u >> (x & 7));
        if (v & 1u) row[x >> 3] |= bit; else row[x >> 3] &= std::uint8_t(~bit);
        break;
    }
    case 4: {
        std::uint8_t& b = row[x >> 1];
        if (x & 1) b = std::uint8_t((b & 0xF0u) | (v & 0x0Fu));
        else b = std::uint8_t((b & 0x0Fu) | ((v & 0x0Fu) << 4));
        break;
    }
    default: row[x] = std::uint8_t(v);
    }
}

inline Px Expand5(unsigned v) { return Px((v << 3) | (v >> 2)); }

// Decodes n pixels of a device-independent row; xOf(i) gives the column of pixel i, so
// the same loop serves contiguous spans and the sampled columns of stretch drawing.
template <class XOf>
void DecodePixels(const std::uint8_t* row, int bpp, const Lut& lut, int n, Px* out, XOf xOf) {
    switch (bpp) {
    case 1: case 4: case 8:
        for (int i = 0; i < n; ++i) out[i] = lut[GetIndex(row, bpp, xOf(i))];
        break;
    case 16:
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = row + 2 * std::size_t(xOf(i));
            unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8);
            out[i] = Expand5((v >> 10) & 31) | (Expand5((v >> 5) & 31) << 8) | (Expand5(v & 31) << 16);
        }
        break;
    case 24:
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = row + 3 * std::size_t(xOf(i));
            out[i] = Px(p[2]) | (Px(p[1]) << 8) | (Px(p[0]) << 16);
        }
        break;
    case 32:
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* p = row + 4 * std::size_t(xOf(i));
            out[i] = Px(p[2]) | (Px(p[1]) << 8) | (Px(p[0]) << 16) | (Px(p[3]) << 24);
        }
        break;
    default:
        break;
    }
}

void DecodeSpan(const std::uint8_t* row, int bpp, const Lut& lut, int x0, int n, Px* out) {
    DecodePixels(row, bpp, lut, n, out, [x0](int i) { return x0 + i; });
}

// Encodes n pixels into columns x0.. of a row. Palette depths store the nearest entry of
// `nearest`; draw (optional) marks the pixels to write, the others stay untouched.
void EncodeSpan(std::uint8_t* row, int bpp, TNearestColor* nearest, int x0, int n, const Px* in,
                const std::uint8_t* draw = nullptr) {
    for (int i = 0; i < n; ++i) {
        if (draw && !draw[i]) continue;
        int x = x0 + i;
        Px c = in[i];
        switch (bpp) {
        case 1: case 4: case 8:
            PutIndex(row, bpp, x, unsigned(nearest->IndexOf(c & kRgbMask)));
            break;
        case 16: {
            unsigned v = ((c >> 3) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 19) & 31);
            row[2 * std::size_t(x)] = std::uint8_t(v);
            row[2 * std::size_t(x) + 1] = std::uint8_t(v >> 8);
            break;
        }
        case 24: {
            std::uint8_t* p = row + 3 * std::size_t(x);
            p[0] = std::uint8_t(c >> 16); p[1] = std::uint8_t(c >> 8); p[2] = std::uint8_t(c);
            break;
        }
        case 32: {
            std::uint8_t* p = row + 4 * std::size_t(x);
            p[0] = std::uint8_t(c >> 16); p[1] = std::uint8_t(c >> 8); p[2] = std::uint8_t(c);
            p[3] = std::uint8_t(c >> 24);
            break;
        }
        default:
            break;
        }
    }
}

inline bool SameRgb(Px pixel, TColor color) {
    return color != clNone && (pixel & kRgbMask) == (color & kRgbMask);
}

void DropFourthBytes(std::vector<Px>& pixels) {
    for (Px& p : pixels) p &= kRgbMask;
}

// Index x of src (srcBpp bits) becomes map[index] at x of dst (dstBpp bits); src may be dst.
void MapIndexRow(const std::uint8_t* src, int srcBpp, std::uint8_t* dst, int dstBpp, int width,
                 const IndexMap& map) {
    if (srcBpp == 8 && dstBpp == 8) {
        for (int x = 0; x < width; ++x) dst[x] = std::uint8_t(map[src[x]]);
        return;
    }
    for (int x = 0; x < width; ++x) PutIndex(dst, dstBpp, x, map[GetIndex(src, srcBpp, x)]);
}

// Sets the first `width` pixels of a palette row to `index`: whole bytes at once, the last
// partial byte pixel by pixel, so that the bits after the last pixel stay 0.
void FillIndexRow(std::uint8_t* row, int bpp, int width, unsigned index) {
    const std::uint8_t pattern =
        std::uint8_t(bpp == 1 ? ((index & 1u) ? 0xFF : 0) : bpp == 4 ? (index & 0x0Fu) * 0x11u : index);
    const std::size_t wholeBytes = std::size_t(width) * std::size_t(bpp) / 8;
    std::memset(row, pattern, wholeBytes);
    for (int x = int(wholeBytes * 8 / std::size_t(bpp)); x < width; ++x) PutIndex(row, bpp, x, index);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Shared helpers

int BitsPerPixelOf(TPixelFormat format) {
    switch (StoredFormat(format)) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf16bit: return 16;
    case pf32bit: return 32;
    default: return 24;
    }
}

std::size_t DibRowBytes(int width, int bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    return std::size_t((std::int64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

const TColorTable& MonoColorTable() {
    static const TColorTable table{clBlack, clWhite};
    return table;
}

const TColorTable& StandardColorTable16() {
    static const TColorTable table{
        RGB(0x00, 0x00, 0x00), RGB(0x80, 0x00, 0x00), RGB(0x00, 0x80, 0x00), RGB(0x80, 0x80, 0x00),
        RGB(0x00, 0x00, 0x80), RGB(0x80, 0x00, 0x80), RGB(0x00, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0),
        RGB(0x80, 0x80, 0x80), RGB(0xFF, 0x00, 0x00), RGB(0x00, 0xFF, 0x00), RGB(0xFF, 0xFF, 0x00),
        RGB(0x00, 0x00, 0xFF), RGB(0xFF, 0x00, 0xFF), RGB(0x00, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF),
    };
    return table;
}

// ---------------------------------------------------------------------------------------
// Image data

namespace {

// Pixel storage: large blocks are aligned to 2 MiB and offered to the kernel for huge
// pages, which makes first touching a big picture several times cheaper; elements are
// left uninitialised by resize(), since every caller fills the rows it allocates.
template <class T>
struct PixelAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (block == nullptr) throw std::bad_alloc();
        ::madvise(block, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n * sizeof(T) < kHugePage)
            ::operator delete(block);
        else
            std::free(block);
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(place)) U;
        else
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};

}  // namespace

struct TBitmap::Image {
    int width = 0;
    int height = 0;
    TPixelFormat format = pf24bit;
    std::size_t rowBytes = 0;
    TColorTable palette;  // palette formats only; never empty there
    std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> bits;
    // Nearest-entry search of `palette`, made on first use; reset when the palette changes.
    mutable std::unique_ptr<TNearestColor> nearest;

    Image() = default;
    Image(const Image& o)
        : width(o.width), height(o.height), format(o.format), rowBytes(o.rowBytes), palette(o.palette),
          bits(o.bits) {}
    Image& operator=(const Image&) = delete;

    // Pixel bytes left for the caller to write, every one of them.
    static std::shared_ptr<Image> Unwritten(int width, int height, TPixelFormat format, TColorTable palette);
    // Pixel bytes all 0.
    static std::shared_ptr<Image> Cleared(int width, int height, TPixelFormat format, TColorTable palette);

    int Bpp() const { return BitsPerPixelOf(format); }
    std::uint8_t* Row(int y) { return bits.data() + std::size_t(y) * rowBytes; }
    const std::uint8_t* Row(int y) const { return bits.data() + std::size_t(y) * rowBytes; }
    TNearestColor* Nearest() const {
        if (!IsPaletteFormat(format)) return nullptr;
        if (!nearest) nearest = std::make_unique<TNearestColor>(palette);
        return nearest.get();
    }
    void SetPaletteTable(TColorTable table) {
        palette = std::move(table);
        nearest.reset();
    }

    // The steps of SetSize.
    unsigned WhiteIndex() const;
    std::vector<std::uint8_t> WhiteRow() const;
    void FillRowsWith(const std::vector<std::uint8_t>& row);
    void CopyTopLeft(const Image& old);

    // The steps of SetPixelFormat and SetPalette; `from` has the same size.
    void MapIndicesFrom(const Image& from, const IndexMap& map);
    void ConvertColoursFrom(const Image& from);
    void LookUpEachPixel(const Lut& lut, TNearestColor& search);

    // The steps of ReadRow.
    bool CopyOwnIndices(int y, int bitsPerPixel, std::uint8_t* dest) const;
    void ReadNearestIndices(int y, int bitsPerPixel, std::uint8_t* dest, TNearestColor& search) const;
    void ReadColours(int y, int bitsPerPixel, std::uint8_t* dest) const;

    // The steps of MaskHandle: bits set where `source` has the key.
    void MarkKeyEntries(const Image& source, TColor key);
    void MarkKeyColours(const Image& source, TColor key);
};

std::shared_ptr<TBitmap::Image> TBitmap::Image::Unwritten(int width, int height, TPixelFormat format,
                                                          TColorTable palette) {
    auto img = std::make_shared<Image>();
    img->width = width;
    img->height = height;
    img->format = format;
    img->palette = std::move(palette);
    img->rowBytes = DibRowBytes(width, img->Bpp());
    img->bits.resize(img->rowBytes * std::size_t(height));
    return img;
}

std::shared_ptr<TBitmap::Image> TBitmap::Image::Cleared(int width, int height, TPixelFormat format,
                                                        TColorTable palette) {
    auto img = Unwritten(width, height, format, std::move(palette));
    std::fill(img->bits.begin(), img->bits.end(), std::uint8_t(0));
    return img;
}

namespace {

void CheckSize(int width, int height) {
    if (std::int64_t(width) * height > kMaxBitmapPixels)
        throw Exception(Tr("The bitmap is too large."));
}

}  // namespace

const std::shared_ptr<TBitmap::Image>& TBitmap::EmptyImage() {
    // Every empty bitmap shares this one; it is copied before anything changes it.
    static const std::shared_ptr<Image> empty = std::make_shared<Image>();
    return empty;
}

// ---------------------------------------------------------------------------------------
// TBitmap: life cycle and sizes

TBitmap::TBitmap() : image_(EmptyImage()) {}
TBitmap::TBitmap(const TBitmap& other) : image_(EmptyImage()) { Assign(other); }
TBitmap& TBitmap::operator=(const TBitmap& other) {
    Assign(other);
    return *this;
}
TBitmap::TBitmap(TBitmap&& other) noexcept
    : image_(std::move(other.image_)), transparent_(other.transparent_),
      transparentMode_(other.transparentMode_), transparentColor_(other.transparentColor_),
      hasAlpha_(other.hasAlpha_) {
    other.image_ = EmptyImage();
}
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this != &other) {
        image_ = std::move(other.image_);
        other.image_ = EmptyImage();
        transparent_ = other.transparent_;
        transparentMode_ = other.transparentMode_;
        transparentColor_ = other.transparentColor_;
        hasAlpha_ = other.hasAlpha_;
    }
    return *this;
}
TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TBitmap& source) {
    image_ = source.image_;
    transparent_ = source.transparent_;
    transparentMode_ = source.transparentMode_;
    transparentColor_ = source.transparentColor_;
    hasAlpha_ = source.hasAlpha_;
}

void TBitmap::Detach() {
    if (image_.use_count() > 1) image_ = std::make_shared<Image>(*image_);
}

void TBitmap::FreeImage() { Detach(); }

int TBitmap::Width() const { return image_->width; }
int TBitmap::Height() const { return image_->height; }
bool TBitmap::Empty() const { return image_->width == 0 || image_->height == 0; }

void TBitmap::SetWidth(int width) { SetSize(width, image_->height); }
void TBitmap::SetHeight(int height) { SetSize(image_->width, height); }

// White itself is its own first entry; only a palette without it needs the nearest-colour
// search, whose tables cost more than filling a small picture.
unsigned TBitmap::Image::WhiteIndex() const {
    const auto white = std::find(palette.begin(), palette.end(), clWhite);
    return white != palette.end() ? unsigned(white - palette.begin()) : unsigned(Nearest()->IndexOf(clWhite));
}

// Alpha 255 in a 32-bit bitmap, so that premultiplied pixels stay valid; padding 0.
std::vector<std::uint8_t> TBitmap::Image::WhiteRow() const {
    std::vector<std::uint8_t> row(rowBytes, 0);
    const int bpp = Bpp();
    const std::size_t used = (std::size_t(width) * std::size_t(bpp) + 7) / 8;
    switch (bpp) {
    case 1: case 4: case 8:
        FillIndexRow(row.data(), bpp, width, WhiteIndex());
        break;
    case 16:
        for (std::size_t i = 0; i + 1 < used; i += 2) { row[i] = 0xFF; row[i + 1] = 0x7F; }
        break;
    default:
        std::memset(row.data(), 0xFF, used);
    }
    return row;
}

// Rows are contiguous: the first one is doubled into the rest, so that a tall, narrow
// bitmap costs a few large copies rather than one small copy per row.
void TBitmap::Image::FillRowsWith(const std::vector<std::uint8_t>& row) {
    std::uint8_t* const all = bits.data();
    const std::size_t total = bits.size();
    std::memcpy(all, row.data(), rowBytes);
    for (std::size_t filled = rowBytes; filled < total;) {
        const std::size_t n = std::min(filled, total - filled);
        std::memcpy(all + filled, all, n);
        filled += n;
    }
}

void TBitmap::Image::CopyTopLeft(const Image& old) {
    const int bpp = Bpp();
    // An old picture without columns has no rows to keep (and no pixel data to copy).
    const int keepW = std::min(width, old.width), keepH = keepW > 0 ? std::min(height, old.height) : 0;
    for (int y = 0; y < keepH; ++y) {
        const std::uint8_t* src = old.Row(y);
        std::uint8_t* dst = Row(y);
        if (bpp >= 8) {
            std::memcpy(dst, src, std::size_t(keepW) * std::size_t(bpp / 8));
        } else {
            for (int x = 0; x < keepW; ++x) PutIndex(dst, bpp, x, GetIndex(src, bpp, x));
        }
    }
}

void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const Image& old = *image_;
    if (width == old.width && height == old.height) return;
    CheckSize(width, height);

    // Every byte, padding included, is written by the white rows.
    auto fresh = Image::Unwritten(width, height, old.format, old.palette);
    if (width > 0 && height > 0) {
        fresh->FillRowsWith(fresh->WhiteRow());
        fresh->CopyTopLeft(old);
    }
    image_ = std::move(fresh);
}

// ---------------------------------------------------------------------------------------
// Pixel formats and palettes

TPixelFormat TBitmap::PixelFormat() const { return image_->format; }

namespace {

// Into a palette format the bitmap keeps its own palette when it fits the new depth, and
// takes the standard table of that depth otherwise.
TColorTable PaletteAfterConversion(TPixelFormat from, const TColorTable& palette, TPixelFormat to) {
    if (!IsPaletteFormat(to)) return {};
    const int bpp = BitsPerPixelOf(to);
    if (IsPaletteFormat(from) && palette.size() <= PaletteCapacity(bpp)) return palette;
    return StandardTableFor(bpp);
}

// Index to index: the colour of each old entry mapped once. A palette that stays keeps its
// indices; those beyond it read as black and go to black's entry.
IndexMap IndexConversion(const TColorTable& from, const TColorTable& to, TNearestColor& nearestInTo) {
    if (to != from) return MapIndices(MakeLut(from), 256, nearestInTo);
    const unsigned black = unsigned(nearestInTo.IndexOf(clBlack));
    IndexMap map{};
    for (unsigned i = 0; i < 256; ++i) map[i] = i < from.size() ? i : black;
    return map;
}

}  // namespace

void TBitmap::Image::MapIndicesFrom(const Image& from, const IndexMap& map) {
    const int fromBpp = from.Bpp(), toBpp = Bpp();
    for (int y = 0; y < height; ++y) MapIndexRow(from.Row(y), fromBpp, Row(y), toBpp, width, map);
}

// Each pixel decoded to its colour and encoded at this image's depth.
void TBitmap::Image::ConvertColoursFrom(const Image& from) {
    const int fromBpp = from.Bpp(), toBpp = Bpp();
    const Lut lut = MakeLut(from.palette);
    std::vector<Px> buf(static_cast<std::size_t>(std::max(width, 0)));
    TNearestColor* search = Nearest();
    const bool keepFourth = fromBpp == 32 && toBpp == 32;
    for (int y = 0; y < height; ++y) {
        DecodeSpan(from.Row(y), fromBpp, lut, 0, width, buf.data());
        if (!keepFourth) DropFourthBytes(buf);
        EncodeSpan(Row(y), toBpp, search, 0, width, buf.data());
    }
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    format = StoredFormat(format);
    const Image& old = *image_;
    if (format == old.format) return;

    auto fresh =
        Image::Cleared(old.width, old.height, format, PaletteAfterConversion(old.format, old.palette, format));
    if (IsPaletteFormat(old.format) && IsPaletteFormat(format))
        fresh->MapIndicesFrom(old, IndexConversion(old.palette, fresh->palette, *fresh->Nearest()));
    else
        fresh->ConvertColoursFrom(old);
    image_ = std::move(fresh);
    if (format != pf32bit) hasAlpha_ = false;
}

const TColorTable& TBitmap::Palette() const { return image_->palette; }

// Each pixel's colour (its index through `lut`) looked up in `search` on its own.
void TBitmap::Image::LookUpEachPixel(const Lut& lut, TNearestColor& search) {
    const int bpp = Bpp();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = Row(y);
        for (int x = 0; x < width; ++x) PutIndex(row, bpp, x, unsigned(search.IndexOf(lut[GetIndex(row, bpp, x)])));
    }
}

void TBitmap::SetPalette(const TColorTable& palette) {
    if (!IsPaletteFormat(image_->format) || palette.empty()) return;
    TColorTable table = UsableTable(palette, image_->Bpp());
    for (TColor& c : table) c &= kRgbMask;
    if (table == image_->palette) return;

    Detach();
    Image& img = *image_;
    TNearestColor nearest(table);
    const Lut lut = MakeLut(img.palette);
    // Fewer pixels than indices (a loader's placeholder before SetSize): each pixel looked
    // up on its own costs less than the table of all 256.
    if (std::size_t(img.width) * std::size_t(img.height) < 256)
        img.LookUpEachPixel(lut, nearest);
    else
        img.MapIndicesFrom(img, MapIndices(lut, 256, nearest));
    img.SetPaletteTable(std::move(table));
}

bool TBitmap::Monochrome() const {
    const Image& img = *image_;
    if (img.format != pf1bit || img.palette.size() != 2) return false;
    TColor a = img.palette[0] & kRgbMask, b = img.palette[1] & kRgbMask;
    return (a == clBlack && b == clWhite) || (a == clWhite && b == clBlack);
}

void TBitmap::SetMonochrome(bool value) {
    if (value) {
        if (Monochrome()) return;
        SetPixelFormat(pf1bit);
        if (!Monochrome()) SetPalette(MonoColorTable());
    } else if (image_->format == pf1bit) {
        SetPixelFormat(pf24bit);
    }
}

// ---------------------------------------------------------------------------------------
// Transparency and alpha

bool TBitmap::Transparent() const { return transparent_; }
void TBitmap::SetTransparent(bool value) { transparent_ = value; }
TTransparentMode TBitmap::TransparentMode() const { return transparentMode_; }
void TBitmap::SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
TColor TBitmap::TransparentColor() const { return transparentColor_; }
void TBitmap::SetTransparentColor(TColor color) {
    transparentColor_ = color;
    transparentMode_ = tmFixed;
}

TColor TBitmap::EffectiveTransparentColor() const {
    if (transparentMode_ == tmFixed) return transparentColor_;
    if (image_->format == pf1bit) return clWhite;
    if (Empty()) return clNone;
    return Pixel(0, Height() - 1);
}

bool TBitmap::HasAlpha() const { return hasAlpha_ && image_->format == pf32bit; }
void TBitmap::SetHasAlpha(bool value) { hasAlpha_ = value; }

// ---------------------------------------------------------------------------------------
// Pixels and rows

TColor TBitmap::Pixel(int x, int y) const {
    const Image& img = *image_;
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return clNone;
    const std::uint8_t* row = img.Row(y);
    const int bpp = img.Bpp();
    if (IsPaletteFormat(img.format)) {
        unsigned i = GetIndex(row, bpp, x);
        return i < img.palette.size() ? (img.palette[i] & kRgbMask) : clBlack;
    }
    Px p = 0;
    DecodeSpan(row, bpp, kNoLut, x, 1, &p);
    return p & kRgbMask;
}

void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= image_->width || y >= image_->height) return;
    Detach();
    Image& img = *image_;
    Px p = color & kRgbMask;
    if (img.format == pf32bit) p |= Px(img.Row(y)[4 * std::size_t(x) + 3]) << 24;  // keeps the fourth byte
    EncodeSpan(img.Row(y), img.Bpp(), img.Nearest(), x, 1, &p);
}

std::size_t TBitmap::RowBytes() const { return image_->rowBytes; }

const std::uint8_t* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= image_->height) return nullptr;
    return image_->Row(y);
}

std::uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= image_->height) return nullptr;
    Detach();
    return image_->Row(y);
}

// Same depth and width: same row size.
bool TBitmap::Image::CopyOwnIndices(int y, int bitsPerPixel, std::uint8_t* dest) const {
    if (Bpp() != bitsPerPixel) return false;
    std::memcpy(dest, Row(y), DibRowBytes(width, bitsPerPixel));
    return true;
}

void TBitmap::Image::ReadNearestIndices(int y, int bitsPerPixel, std::uint8_t* dest, TNearestColor& search) const {
    const int bpp = Bpp();
    const std::uint8_t* row = Row(y);
    std::memset(dest, 0, DibRowBytes(width, bitsPerPixel));
    if (IsPaletteFormat(format)) {
        MapIndexRow(row, bpp, dest, bitsPerPixel, width, MapIndices(MakeLut(palette), PaletteCapacity(bpp), search));
        return;
    }
    std::vector<Px> buf(static_cast<std::size_t>(width));
    DecodeSpan(row, bpp, kNoLut, 0, width, buf.data());
    EncodeSpan(dest, bitsPerPixel, &search, 0, width, buf.data());
}

void TBitmap::Image::ReadColours(int y, int bitsPerPixel, std::uint8_t* dest) const {
    std::vector<Px> buf(static_cast<std::size_t>(width));
    DecodeSpan(Row(y), Bpp(), MakeLut(palette), 0, width, buf.data());
    std::memset(dest, 0, DibRowBytes(width, bitsPerPixel));
    EncodeSpan(dest, bitsPerPixel, nullptr, 0, width, buf.data());
}

bool TBitmap::ReadRow(int y, int bitsPerPixel, std::uint8_t* dest, TNearestColor* nearest) const {
    const Image& img = *image_;
    if (bitsPerPixel > 8) {
        img.ReadColours(y, bitsPerPixel, dest);
        return true;
    }
    if (nearest == nullptr) return img.CopyOwnIndices(y, bitsPerPixel, dest);
    img.ReadNearestIndices(y, bitsPerPixel, dest, *nearest);
    return true;
}

bool TBitmap::GetRow(int y, int bitsPerPixel, std::uint8_t* dest, const TColorTable* table) const {
    if (y < 0 || y >= image_->height || !IsDibBitCount(bitsPerPixel) || dest == nullptr) return false;
    if (bitsPerPixel <= 8 && table != nullptr) {
        TNearestColor nearest(UsableTable(*table, bitsPerPixel));
        if (nearest.Table().empty()) return false;
        return ReadRow(y, bitsPerPixel, dest, &nearest);
    }
    return ReadRow(y, bitsPerPixel, dest, nullptr);
}

std::vector<std::uint8_t> TBitmap::GetDIBits(int bitsPerPixel, bool bottomUp, const TColorTable* table8) const {
    const TColorTable* table = nullptr;
    switch (bitsPerPixel) {
    case 1: table = &MonoColorTable(); break;
    case 4: table = &StandardColorTable16(); break;
    case 8: table = table8; break;
    case 24: case 32: break;
    default: return {};
    }
    if (bitsPerPixel == 8 && table == nullptr && image_->format != pf8bit) return {};
    // One search for all rows, so that its cache serves the whole picture.
    std::unique_ptr<TNearestColor> nearest;
    if (table != nullptr) {
        nearest = std::make_unique<TNearestColor>(UsableTable(*table, bitsPerPixel));
        if (nearest->Table().empty()) return {};
    }
    const std::size_t rowBytes = DibRowBytes(Width(), bitsPerPixel);
    std::vector<std::uint8_t> out(rowBytes * std::size_t(Height()));
    for (int y = 0; y < Height(); ++y) {
        int line = bottomUp ? Height() - 1 - y : y;
        if (!ReadRow(y, bitsPerPixel, out.data() + std::size_t(line) * rowBytes, nearest.get())) return {};
    }
    return out;
}

bool TBitmap::SetRow(int y, int bitsPerPixel, const std::uint8_t* src, std::size_t srcBytes,
                     const TColorTable& table) {
    if (y < 0 || y >= image_->height || !IsDibBitCount(bitsPerPixel) || src == nullptr) return false;
    const int w = image_->width;
    if (std::uint64_t(srcBytes) * 8 < std::uint64_t(w) * std::uint64_t(bitsPerPixel)) return false;
    Detach();
    Image& img = *image_;
    const int bpp = img.Bpp();
    std::uint8_t* row = img.Row(y);
    const Lut lut = MakeLut(table);

    if (bitsPerPixel <= 8 && IsPaletteFormat(img.format)) {
        MapIndexRow(src, bitsPerPixel, row, bpp, w, MapIndices(lut, PaletteCapacity(bitsPerPixel), *img.Nearest()));
        return true;
    }
    std::vector<Px> buf(static_cast<std::size_t>(w));
    DecodeSpan(src, bitsPerPixel, lut, 0, w, buf.data());
    if (!(bitsPerPixel == 32 && bpp == 32)) DropFourthBytes(buf);
    EncodeSpan(row, bpp, img.Nearest(), 0, w, buf.data());
    return true;
}

// ---------------------------------------------------------------------------------------
// Drawing and masks

namespace {

// One axis of a stretch: the target span from `from` to `to`, the part of it inside the
// target, and the source pixel under the centre of each target pixel (nearest neighbour).
class StretchAxis {
public:
    StretchAxis(int from, int to, int sourceLength, int targetLength)
        : from_(from), length_(std::int64_t(to) - from), sourceLength_(sourceLength),
          first_(int(std::max<std::int64_t>(from, 0))), end_(int(std::min<std::int64_t>(to, targetLength))) {}

    bool Draws() const { return length_ > 0 && first_ < end_; }
    int First() const { return first_; }
    int End() const { return end_; }
    int SourceOf(int target) const {
        return int(((2 * (std::int64_t(target) - from_) + 1) * sourceLength_) / (2 * length_));
    }
    std::vector<int> Sources() const {
        std::vector<int> sources(static_cast<std::size_t>(end_ - first_));
        for (int i = 0; i < end_ - first_; ++i) sources[std::size_t(i)] = SourceOf(first_ + i);
        return sources;
    }

private:
    std::int64_t from_, length_;
    int sourceLength_;
    int first_, end_;
};

// Premultiplied source over target, byte by byte: source + target * (255 - alpha) / 255.
Px BlendOver(Px source, Px target) {
    const unsigned inv = 255u - (source >> 24);
    Px out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        unsigned v = ((source >> shift) & 0xFFu) + (((target >> shift) & 0xFFu) * inv + 127u) / 255u;
        out |= Px(std::min(v, 255u)) << shift;
    }
    return out;
}

void BlendRowOver(Px* source, const Px* target, int n) {
    for (int i = 0; i < n; ++i) source[i] = BlendOver(source[i], target[i]);
}

// draw[i] is 0 for the pixels of the key's colour, 1 for the others.
void MarkAllButKey(const Px* pixels, int n, TColor key, std::uint8_t* draw) {
    for (int i = 0; i < n; ++i) draw[i] = SameRgb(pixels[i], key) ? 0 : 1;
}

// The bytes of each sampled pixel, 24 or 32 bits on both sides.
void CopySampledPixels(const std::uint8_t* sourceRow, int bpp, const int* xs, int n, std::uint8_t* out) {
    if (bpp == 24) {
        for (int i = 0; i < n; ++i, out += 3) {
            const std::uint8_t* p = sourceRow + std::size_t(xs[i]) * 3;
            out[0] = p[0]; out[1] = p[1]; out[2] = p[2];
        }
    } else {
        for (int i = 0; i < n; ++i, out += 4) std::memcpy(out, sourceRow + std::size_t(xs[i]) * 4, 4);
    }
}

// What a stretch draws into each target row, the same for every row: the sampled source
// columns, how they are written, and the buffers of one row.
class RowStretcher {
public:
    struct Side {
        int bpp;
        const TColorTable& palette;
    };

    // A source key other than clNone leaves the pixels of that colour undrawn; blend draws
    // premultiplied pixels over the target.
    RowStretcher(const StretchAxis& across, Side source, Side target, TNearestColor* nearest, TColor key, bool blend)
        : columns_(across.Sources()), x0_(across.First()), n_(int(columns_.size())), sourceBpp_(source.bpp),
          targetBpp_(target.bpp), sourceLut_(MakeLut(source.palette)), targetLut_(MakeLut(target.palette)),
          nearest_(nearest), key_(key), in_(columns_.size()), under_(columns_.size()), draw_(columns_.size(), 1) {
        if (key != clNone)
            mode_ = Mode::kLeaveOutKey;
        else if (blend)
            mode_ = Mode::kBlend;
        else if (source.bpp == target.bpp && source.bpp >= 24)
            mode_ = Mode::kCopyBytes;
        else
            mode_ = Mode::kConvert;
    }

    void Draw(const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
        if (mode_ == Mode::kCopyBytes) {
            std::uint8_t* out = targetRow + std::size_t(x0_) * std::size_t(sourceBpp_ / 8);
            CopySampledPixels(sourceRow, sourceBpp_, columns_.data(), n_, out);
            return;
        }
        DecodeSamples(sourceRow);
        switch (mode_) {
        case Mode::kLeaveOutKey:
            MarkAllButKey(in_.data(), n_, key_, draw_.data());
            EncodeSpan(targetRow, targetBpp_, nearest_, x0_, n_, in_.data(), draw_.data());
            break;
        case Mode::kBlend:
            DecodeSpan(targetRow, targetBpp_, targetLut_, x0_, n_, under_.data());
            BlendRowOver(in_.data(), under_.data(), n_);
            EncodeSpan(targetRow, targetBpp_, nearest_, x0_, n_, in_.data());
            break;
        default:
            EncodeSpan(targetRow, targetBpp_, nearest_, x0_, n_, in_.data());
        }
    }

private:
    enum class Mode { kCopyBytes, kLeaveOutKey, kBlend, kConvert };

    void DecodeSamples(const std::uint8_t* sourceRow) {
        const int* xs = columns_.data();
        DecodePixels(sourceRow, sourceBpp_, sourceLut_, n_, in_.data(), [xs](int i) { return xs[i]; });
    }

    std::vector<int> columns_;
    int x0_, n_;
    int sourceBpp_, targetBpp_;
    Lut sourceLut_, targetLut_;
    TNearestColor* nearest_;
    TColor key_;
    Mode mode_;
    std::vector<Px> in_, under_;
    std::vector<std::uint8_t> draw_;
};

}  // namespace

void TBitmap::StretchDraw(const TRect& rect, const TBitmap& source) {
    const TBitmap src(source);  // shares the pixels, so drawing a bitmap onto itself works
    if (src.Empty() || Empty()) return;
    const StretchAxis across(rect.Left, rect.Right, src.Width(), Width());
    const StretchAxis down(rect.Top, rect.Bottom, src.Height(), Height());
    if (!across.Draws() || !down.Draws()) return;

    Detach();
    Image& dst = *image_;
    const Image& s = *src.image_;
    const TColor key = src.Transparent() ? src.EffectiveTransparentColor() : clNone;
    const bool blend = !src.Transparent() && src.HasAlpha();
    RowStretcher rows(across, {s.Bpp(), s.palette}, {dst.Bpp(), dst.palette}, dst.Nearest(), key, blend);
    for (int y = down.First(); y < down.End(); ++y) rows.Draw(s.Row(down.SourceOf(y)), dst.Row(y));
}

// One test per palette entry rather than per pixel.
void TBitmap::Image::MarkKeyEntries(const Image& source, TColor key) {
    const Lut lut = MakeLut(source.palette);
    std::array<std::uint8_t, 256> hit{};
    for (std::size_t i = 0; i < 256; ++i) hit[i] = SameRgb(lut[i], key) ? 1 : 0;
    const int bpp = source.Bpp();
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* row = source.Row(y);
        std::uint8_t* out = Row(y);
        for (int x = 0; x < source.width; ++x)
            if (hit[GetIndex(row, bpp, x)]) PutIndex(out, 1, x, 1);
    }
}

// The key is not clNone here, which spares each pixel that test of SameRgb.
void TBitmap::Image::MarkKeyColours(const Image& source, TColor key) {
    const Px rgb = key & kRgbMask;
    const int bpp = source.Bpp();
    std::vector<Px> buf(static_cast<std::size_t>(source.width));
    for (int y = 0; y < source.height; ++y) {
        DecodeSpan(source.Row(y), bpp, kNoLut, 0, source.width, buf.data());
        std::uint8_t* out = Row(y);
        for (int x = 0; x < source.width; ++x)
            if ((buf[std::size_t(x)] & kRgbMask) == rgb) PutIndex(out, 1, x, 1);
    }
}

TBitmap TBitmap::MaskHandle() const {
    auto img = Image::Cleared(Width(), Height(), pf1bit, MonoColorTable());
    const TColor key = EffectiveTransparentColor();
    if (key != clNone && !Empty()) {
        if (IsPaletteFormat(image_->format))
            img->MarkKeyEntries(*image_, key);
        else
            img->MarkKeyColours(*image_, key);
    }
    TBitmap mask;
    mask.image_ = std::move(img);
    return mask;
}

}  // namespace pictavo
