#pragma once
// TIFF files of the kinds the own codec leaves to libtiff, written in a test through
// libtiff's API, for the loaders to read back.

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pictavo::test {

inline int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

// Opens without libtiff printing anything.
inline TiffPtr OpenTiffQuietly(const std::string& path, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiff, nullptr);
    return TiffPtr(TIFFOpenExt(path.c_str(), mode, options.get()));
}

struct TiffKind {
    const char* name;
    const char* mode = "w";  // "wb": big-endian, "w8": BigTIFF
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    int alpha = -1;  // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA for the last sample; -1: none
    std::uint32_t tile = 0;  // tile side; 0: strips
    // libtiff's RGBA reading premultiplies colour with unassociated alpha, but gives grey
    // with alpha as it is stored.
    bool libtiffKeepsStraight = false;
    std::uint32_t width = 37, height = 21;
    std::uint32_t rowsPerStrip = 0;  // 0: 16 rows for JPEG, else 8
    std::uint16_t orientation = 0;   // 0: no Orientation tag
    // YCbCr JPEG: the colours at full resolution rather than libtiff's 2 x 2 subsampling.
    bool fullChroma = false;
};

inline void PrintTo(const TiffKind& kind, std::ostream* out) { *out << kind.name; }

// Sample s of pixel (x, y) at 8 bits. With alpha, the colours of associated alpha never
// exceed it; the three columns at the left are transparent, those at the right opaque.
inline std::uint8_t Sample8(const TiffKind& kind, std::uint32_t x, std::uint32_t y, std::uint16_t s) {
    if (kind.bits == 1) return ((x / 3 + y) % 3 == 0) ? 1 : 0;
    const bool isAlpha = kind.alpha >= 0 && s == kind.samples - 1;
    const std::uint8_t alpha = std::uint8_t(x < 3 ? 0 : x + 3 >= kind.width ? 255 : (x * 29 + y * 7) & 0xFF);
    if (isAlpha) return alpha;
    // Not periodic in x, so that a wide picture's columns cannot stand in for each other.
    const std::uint8_t v = std::uint8_t(x * 37 + y * 91 + s * 53 + x / 256 * 71);
    if (kind.alpha == EXTRASAMPLE_ASSOCALPHA) return std::uint8_t(v % (unsigned(alpha) + 1));
    return v;
}

// Bytes of one sample plane's row (planar 2) or of all samples' row.
inline std::vector<std::uint8_t> TiffRow(const TiffKind& kind, std::uint32_t y, std::uint32_t x0,
                                         std::uint32_t width, int plane) {
    const int samples = plane < 0 ? kind.samples : 1;
    std::vector<std::uint8_t> row;
    if (kind.bits == 1) {
        row.assign((width + 7) / 8, 0);
        for (std::uint32_t x = 0; x < width; ++x)
            if (x0 + x < kind.width && Sample8(kind, x0 + x, y, 0)) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        return row;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        for (int i = 0; i < samples; ++i) {
            const std::uint16_t s = std::uint16_t(plane < 0 ? i : plane);
            const std::uint8_t v = x0 + x < kind.width && y < kind.height ? Sample8(kind, x0 + x, y, s) : 0;
            row.push_back(v);
            if (kind.bits == 16) row.push_back(v);  // v * 257, either byte order
        }
    }
    return row;
}

inline void WriteTiffKind(const TiffKind& kind, const std::string& path) {
    TiffPtr tif = OpenTiffQuietly(path, kind.mode);
    ASSERT_TRUE(tif);
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kind.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kind.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, kind.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, kind.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, kind.photometric);
    if (kind.orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, kind.orientation);
    if (kind.alpha >= 0) {
        const std::uint16_t extra = std::uint16_t(kind.alpha);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (kind.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (kind.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        if (kind.photometric == PHOTOMETRIC_YCBCR) {
            if (kind.fullChroma) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    if (kind.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const int planes = kind.planar == PLANARCONFIG_SEPARATE ? kind.samples : 1;
    if (kind.tile != 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kind.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, kind.tile);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t ty = 0; ty < kind.height; ty += kind.tile) {
                for (std::uint32_t tx = 0; tx < kind.width; tx += kind.tile) {
                    std::vector<std::uint8_t> tile;
                    for (std::uint32_t y = 0; y < kind.tile; ++y) {
                        const auto row = TiffRow(kind, ty + y, tx, kind.tile, planes > 1 ? p : -1);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, std::uint16_t(p)), 0);
                }
            }
        }
    } else {
        const std::uint32_t rows =
            kind.rowsPerStrip != 0 ? kind.rowsPerStrip : kind.compression == COMPRESSION_JPEG ? 16u : 8u;
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t y = 0; y < kind.height; ++y) {
                auto row = TiffRow(kind, y, 0, kind.width, planes > 1 ? p : -1);
                ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, std::uint16_t(p)), 1);
            }
        }
    }
}

}  // namespace pictavo::test
