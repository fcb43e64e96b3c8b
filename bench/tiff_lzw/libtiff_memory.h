#pragma once
// libtiff as a peer for the LZW codec: 8-bit-per-sample LZW TIFFs of one or more strips
// read and written in memory through TIFFClientOpen. Used only by the benchmarks and the
// tests.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pictavo::libtiff_peer {

// A growable in-memory file for TIFFClientOpen.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    toff_t position = 0;

    static tmsize_t Read(thandle_t h, void* buffer, tmsize_t n) {
        auto& f = *static_cast<MemoryFile*>(h);
        if (n <= 0 || f.position >= f.bytes.size()) return 0;
        const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), f.bytes.size() - f.position);
        std::memcpy(buffer, f.bytes.data() + f.position, count);
        f.position += count;
        return static_cast<tmsize_t>(count);
    }
    static tmsize_t Write(thandle_t h, void* buffer, tmsize_t n) {
        auto& f = *static_cast<MemoryFile*>(h);
        if (n <= 0) return 0;
        const std::uint64_t end = f.position + static_cast<std::uint64_t>(n);
        if (end > f.bytes.size()) f.bytes.resize(end);
        std::memcpy(f.bytes.data() + f.position, buffer, static_cast<std::size_t>(n));
        f.position = end;
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t offset, int whence) {
        auto& f = *static_cast<MemoryFile*>(h);
        switch (whence) {
        case SEEK_SET: f.position = offset; break;
        case SEEK_CUR: f.position += offset; break;
        case SEEK_END: f.position = f.bytes.size() + offset; break;
        default: return static_cast<toff_t>(-1);
        }
        return f.position;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
    static int Map(thandle_t h, void** base, toff_t* size) {
        auto& f = *static_cast<MemoryFile*>(h);
        *base = f.bytes.data();
        *size = f.bytes.size();
        return 1;
    }
    static void Unmap(thandle_t, void*, toff_t) {}
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

inline TiffHandle Open(MemoryFile& file, const char* mode) {
    TIFFSetWarningHandler(nullptr);
    file.position = 0;
    TIFF* t = TIFFClientOpen("memory", mode, &file, MemoryFile::Read, MemoryFile::Write, MemoryFile::Seek,
                             MemoryFile::Close, MemoryFile::Size, MemoryFile::Map, MemoryFile::Unmap);
    if (!t) throw std::runtime_error("TIFFClientOpen failed");
    return TiffHandle(t);
}

// The layout of the strips: 8 bits per sample, no predictor (the bytes given are what
// the LZW codec sees); rowsPerStrip 0 puts the whole picture in one strip.
struct StripLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint32_t rowsPerStrip = 0;
    std::size_t Bytes() const { return std::size_t{width} * height * samplesPerPixel; }
    std::uint32_t StripRows() const { return rowsPerStrip == 0 || rowsPerStrip > height ? height : rowsPerStrip; }
    std::uint32_t Strips() const { return height == 0 ? 0 : (height + StripRows() - 1) / StripRows(); }
    std::size_t StripOffset(std::uint32_t strip) const { return std::size_t{strip} * StripRows() * width * samplesPerPixel; }
    // The bytes of a strip: StripRows rows, the last strip the rows left.
    std::size_t StripBytes(std::uint32_t strip) const {
        return std::min(Bytes() - StripOffset(strip), std::size_t{StripRows()} * width * samplesPerPixel);
    }
};

inline void SetTags(TIFF* t, const StripLayout& layout) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.StripRows());
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
}

// libtiff compresses `data` into an LZW TIFF of the layout's strips in `file`.
inline void WriteEncoded(MemoryFile& file, const StripLayout& layout, const std::uint8_t* data) {
    file.bytes.clear();
    TiffHandle t = Open(file, "wm");
    SetTags(t.get(), layout);
    for (std::uint32_t s = 0; s < layout.Strips(); ++s)
        if (TIFFWriteEncodedStrip(t.get(), s, const_cast<std::uint8_t*>(data + layout.StripOffset(s)),
                                  static_cast<tmsize_t>(layout.StripBytes(s))) < 0)
            throw std::runtime_error("TIFFWriteEncodedStrip failed");
}

// Stores an existing code stream as the one strip of an LZW TIFF in `file`.
inline void WriteRaw(MemoryFile& file, const StripLayout& layout, const std::uint8_t* stream, std::size_t length) {
    file.bytes.clear();
    TiffHandle t = Open(file, "wm");
    SetTags(t.get(), layout);
    if (TIFFWriteRawStrip(t.get(), 0, const_cast<std::uint8_t*>(stream), static_cast<tmsize_t>(length)) < 0)
        throw std::runtime_error("TIFFWriteRawStrip failed");
}

// The code stream of one strip of `file`.
inline std::vector<std::uint8_t> ReadRaw(MemoryFile& file, std::uint32_t strip = 0) {
    TiffHandle t = Open(file, "r");
    const tmsize_t size = TIFFRawStripSize(t.get(), strip);
    if (size < 0) throw std::runtime_error("TIFFRawStripSize failed");
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(t.get(), strip, stream.data(), size) != size) throw std::runtime_error("TIFFReadRawStrip failed");
    return stream;
}

// libtiff decodes every strip of `file`, one after the other, into `out` (its size is the
// picture's); returns the number of bytes it reports, -1 on error.
inline tmsize_t ReadEncoded(TIFF* t, std::vector<std::uint8_t>& out) {
    const std::uint32_t strips = TIFFNumberOfStrips(t);
    tmsize_t total = 0;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(t, s, out.data() + total, static_cast<tmsize_t>(out.size()) - total);
        if (n < 0) return -1;
        total += n;
    }
    return total;
}

}  // namespace pictavo::libtiff_peer
