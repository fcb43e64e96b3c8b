// Windows bitmap files (.bmp): loading a file held whole (bmp_reading.cpp reads its
// headers and rows), writing the bitmap at its own pixel format.
//
// Written: BITMAPFILEHEADER + BITMAPINFOHEADER, bottom-up, BI_RGB, the colour table of the
// palette formats; 16 bits as 5-5-5, 32 bits with the fourth byte as stored.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/byte_order.h"
#include "platform/exception.h"
#include "platform/file_writer.h"
#include "platform/system_error.h"
#include "platform/translation.h"
#include "raster/bitmap.h"
#include "raster/bmp_reading.h"

namespace pictavo {

namespace {

// Loads a whole bitmap file into a TBitmap and lays one out for writing. Loading from a file reads
// all its bytes and hands them to the in-memory loader, which gets a checked layout from
// ReadBmpLayout and then fills the rows, either through the RLE decoder or by row offset. For
// saving, TBitmapFile builds the headers and colour table once and lists them with the pixel rows
// as blocks in file order; SaveToMemory joins these blocks, and SaveToFile passes them to the file
// writer.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::size_t kFileHeaderSize = 14;

// The compressed stream of a file held whole, in one block.
class MemoryBytes final : public TBmpByteSource {
public:
    MemoryBytes(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
        // An offset at or past the end leaves an empty range, so the first byte asked for raises
        // the truncation error instead of reading outside the data.
        next_ = end_ = data + size;
        if (offset < size) next_ = data + offset;
    }

private:
    bool Refill() override { return false; }
};

}  // namespace

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) size = 0;
    const TBmpLayout layout = ReadBmpLayout(data, size, size);
    // Everything is decoded into a separate bitmap, so an exception on the way leaves this one's
    // image as it was.
    TBitmap result;
    result.SetPixelFormat(layout.Format);
    if (!layout.Table.empty()) result.SetPalette(layout.Table);
    result.SetSize(layout.Width, layout.Height);
    const int height = layout.Height;
    if (layout.Rle) {
        MemoryBytes bytes(data, size, layout.PixelOffset);
        // The decoder hands over the bottom row first, hence the count down before each use: a
        // height of 3 fills rows 2, 1, 0.
        int y = height;
        const std::size_t rowBytes = result.RowBytes();
        DecodeBmpRle(layout, bytes, [&](const std::uint8_t* row) {
            if (rowBytes != 0) std::memcpy(result.ScanLine(--y), row, rowBytes);
        });
    } else if (layout.Width > 0) {  // a bitmap without columns has no rows to fill
        const std::size_t fileRowBytes = layout.FileRowBytes();
        for (int y = 0; y < height; ++y) {
            // In a bottom-up file of height 3, row 0 is the stored row 2. ReadBmpLayout has
            // already checked that all these rows lie within size.
            const std::uint8_t* stored =
                data + layout.PixelOffset + std::size_t(layout.TopDown ? y : height - 1 - y) * fileRowBytes;
            DecodeBmpRow(layout, stored, result.ScanLine(y));
        }
    }
    image_ = std::move(result.image_);
    hasAlpha_ = false;
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw Exception(fileName + ": " + SystemErrorText(errno));
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0) throw Exception(fileName + ": " + SystemErrorText(errno));
    // The largest bitmap accepted (2^28 pixels at 32 bits) plus headers and table.
    if (std::uint64_t(length) > (std::uint64_t(1) << 30) + 4096)
        throw Exception(fileName + ": " + Tr("The bitmap is too large."));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // An empty file skips the read and fails in LoadFromMemory, at the signature check.
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), length))
        throw Exception(fileName + ": " + SystemErrorText(errno));
    try {
        LoadFromMemory(bytes.data(), bytes.size());
    } catch (const Exception& e) {
        throw Exception(fileName + ": " + e.what());
    }
}

TBitmapFile::TBitmapFile(const TBitmap& bitmap) {
    if (bitmap.Empty()) throw Exception(Tr("An empty bitmap cannot be saved."));
    const int bpp = BitsPerPixelOf(bitmap.PixelFormat());
    const std::size_t rowBytes = bitmap.RowBytes();
    const std::size_t tableBytes = bpp <= 8 ? bitmap.Palette().size() * 4 : 0;
    // With a palette of 256 colours the pixels start at 14 + 40 + 1024 = 1078.
    const std::size_t offset = kFileHeaderSize + 40 + tableBytes;
    const std::uint64_t imageBytes = std::uint64_t(rowBytes) * std::uint64_t(bitmap.Height());
    // The sum is taken in 64 bits because the header's size fields hold only 32.
    if (offset + imageBytes > std::numeric_limits<std::uint32_t>::max())
        throw Exception(Tr("The bitmap is too large."));
    size_ = offset + std::size_t(imageBytes);
    // Header fields not set below stay 0.
    header_.assign(offset, 0);
    std::uint8_t* out = header_.data();
    out[0] = 'B';
    out[1] = 'M';
    PutLE32(out + 2, std::uint32_t(size_));
    PutLE32(out + 10, std::uint32_t(offset));
    PutLE32(out + 14, 40);
    PutLE32(out + 18, std::uint32_t(bitmap.Width()));
    // A positive height marks the rows as bottom-up, which the order of the row blocks must match.
    PutLE32(out + 22, std::uint32_t(bitmap.Height()));
    PutLE16(out + 26, 1);
    PutLE16(out + 28, std::uint16_t(bpp));
    PutLE32(out + 30, kBiRgb);
    PutLE32(out + 34, std::uint32_t(imageBytes));
    // The real palette size is stored, since 0 would mean a full table: 10 colours at 8 bits take
    // 40 bytes, not 1024.
    PutLE32(out + 46, bpp <= 8 ? std::uint32_t(bitmap.Palette().size()) : 0);
    std::size_t at = kFileHeaderSize + 40;
    if (bpp <= 8) {
        for (TColor c : bitmap.Palette()) {
            out[at++] = GetBValue(c);
            out[at++] = GetGValue(c);
            out[at++] = GetRValue(c);
            out[at++] = 0;
        }
    }
    blocks_.reserve(std::size_t(bitmap.Height()) + 1);
    blocks_.emplace_back(header_);
    for (int y = bitmap.Height() - 1; y >= 0; --y) blocks_.emplace_back(bitmap.ScanLine(y), rowBytes);
}

std::vector<std::uint8_t> TBitmap::SaveToMemory() const {
    const TBitmapFile file(*this);
    std::vector<std::uint8_t> out;
    out.reserve(file.Size());
    for (const auto& block : file.Blocks()) out.insert(out.end(), block.begin(), block.end());
    return out;
}

void TBitmap::SaveToFile(const std::string& fileName) const {
    const TBitmapFile file(*this);
    // Through a temporary file, so that a failed save leaves a file of that name as it was.
    const TWriteResult result = WriteFileReplacing(fileName, file.Blocks());
    if (result.Status != wsWritten) throw Exception(fileName + ": " + SystemErrorText(result.Error));
}

}  // namespace pictavo
