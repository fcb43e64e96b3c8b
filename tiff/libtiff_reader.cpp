/*
 * Loads a whole picture through libtiff's row reader into a bitmap. Rows in Bgr24 are written
 * straight into a 24-bit bitmap; otherwise they are gathered as straight RGBA, from which the
 * bitmap is made. Failures leave as ETiffError.
 */
#include "tiff/libtiff_reader.h"

#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>

#include "raster/alpha_bitmap.h"
#include "tiff/libtiff_rgba.h"
#include "tiff/tiff_error.h"

namespace pictavo {

namespace {

// Rows written into a picture held whole: row y at rowOf(y).
template <class RowOf>
class TRowsInto final : public TRowSink {
public:
    explicit TRowsInto(RowOf rowOf) : rowOf_(rowOf) {}
    // Gives the same row until RowDone moves on, so each row needs both calls in turn.
    std::uint8_t* NextRow() override { return rowOf_(y_); }
    void RowDone() override { ++y_; }

private:
    RowOf rowOf_;
    int y_ = 0;
};

TBitmap Load(const std::string& fileName, TRgbaImage* straight) {
    const std::unique_ptr<TPictureRowReader> rows =
        LibtiffRowsOf(std::make_unique<TLibtiffRgba>(fileName, TStripTarget::Bitmap));
    const TRowPictureInfo& info = rows->Info();
    if (info.Format == TRowFormat::Bgr24) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(info.Width, info.Height);
        TRowsInto sink([&](int y) { return bitmap.ScanLine(y); });
        rows->ReadRows(sink);
        return bitmap;
    }
    TRgbaImage rgba;
    rgba.Width = info.Width;
    rgba.Height = info.Height;
    // Widened before multiplying, since 30000 x 20000 x 4 bytes already exceeds a 32-bit int.
    rgba.Pixels.assign(std::size_t(info.Width) * std::size_t(info.Height) * 4, 0);
    TRowsInto sink([&](int y) { return rgba.Pixels.data() + std::size_t(y) * std::size_t(rgba.Width) * 4; });
    rows->ReadRows(sink);
    TBitmap bitmap = BitmapFromStraightRgba(rgba);
    // Moved only after the bitmap is made from these pixels. For a Bgr24 picture *straight is left
    // untouched.
    if (straight != nullptr) *straight = std::move(rgba);
    return bitmap;
}


}  // namespace

TBitmap LoadTiffWithLibtiff(const std::string& fileName, TRgbaImage* straight) {
    try {
        // The handlers below run from specific to general, because both memory errors also derive
        // from std::exception.
        return Load(fileName, straight);
    } catch (const ETiffError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ETiffError::Reading(ENOMEM);
    } catch (const std::length_error&) {
        throw ETiffError::Reading(ENOMEM);
    } catch (const std::exception& error) {
        throw ETiffError::ReadingWithReason(error.what());
    }
}

}  // namespace pictavo
