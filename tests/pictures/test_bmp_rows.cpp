// The BMP row reader against the loader of the file held whole, on good files, every prefix
// of them and random damage: the same rows (as the resampler reads the loaded bitmap), or
// the same error.

#include "pictures/picture_rows.h"

#include "platform/exception.h"
#include "raster/bitmap.h"
#include "tests/support/bmp_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::Bytes;

// Every row the reader hands on, in the order it hands them.
class TCollectedRows final : public TRowSink {
public:
    explicit TCollectedRows(int width) : width_(width) {}
    std::uint8_t* NextRow() override {
        rows_.emplace_back(std::size_t(width_) * 3, 0xEE);
        return rows_.back().data();
    }
    void RowDone() override {}
    const std::vector<Bytes>& Rows() const { return rows_; }

private:
    int width_;
    std::vector<Bytes> rows_;
};

// What each side makes of the file: the rows top to bottom in blue-green-red, or the error.
struct TOutcome {
    std::vector<Bytes> Rows;
    std::string Error;
    bool Streamed = true;  // false: the reader left the file to the loader
};

TOutcome Loaded(const std::string& name) {
    TOutcome outcome;
    try {
        TBitmap bitmap;
        bitmap.LoadFromFile(name);
        Bytes row(DibRowBytes(bitmap.Width(), 24));
        for (int y = 0; y < bitmap.Height() && bitmap.Width() > 0; ++y) {
            EXPECT_TRUE(bitmap.GetRow(y, 24, row.data(), nullptr));
            outcome.Rows.emplace_back(row.begin(), row.begin() + std::ptrdiff_t(bitmap.Width()) * 3);
        }
    } catch (const Exception& e) {
        outcome.Error = e.what();
    }
    return outcome;
}

TOutcome Streamed(const std::string& name) {
    TOutcome outcome;
    try {
        const std::unique_ptr<TPictureRowReader> reader = OpenBmpRows(name);
        if (!reader) {
            outcome.Streamed = false;
            return outcome;
        }
        const TRowPictureInfo& info = reader->Info();
        EXPECT_EQ(info.Format, TRowFormat::Bgr24);
        TCollectedRows sink(info.Width);
        reader->ReadRows(sink);
        outcome.Rows = sink.Rows();
        EXPECT_EQ(outcome.Rows.size(), std::size_t(info.Height));
        if (info.Orientation == 4) std::reverse(outcome.Rows.begin(), outcome.Rows.end());
        else EXPECT_EQ(info.Orientation, 1);
    } catch (const Exception& e) {
        outcome.Error = e.what();
    }
    return outcome;
}

// The reader gives what the loader gives; a file it leaves to the loader has no pixels or
// a side beyond the streamed ones.
void ExpectTheLoadersRows(const std::string& name) {
    const TOutcome whole = Loaded(name), streamed = Streamed(name);
    if (!streamed.Streamed) {
        EXPECT_TRUE(whole.Rows.empty() || whole.Rows.size() > std::size_t(kMaxStreamedSide) ||
                    whole.Rows[0].size() > std::size_t(kMaxStreamedSide) * 3)
            << whole.Error;
        return;
    }
    EXPECT_EQ(streamed.Error, whole.Error);
    EXPECT_TRUE(streamed.Rows == whole.Rows);
}

std::vector<Bytes> Files() {
    std::mt19937 random(7);
    const auto rows = [&](int width, int height, int bits) {
        std::vector<Bytes> made(static_cast<std::size_t>(height), Bytes{});
        for (Bytes& row : made)
            for (int i = 0; i < (width * bits + 7) / 8; ++i) row.push_back(std::uint8_t(random()));
        return made;
    };
    TColorTable table;
    for (int i = 0; i < 16; ++i) table.push_back(RGB(std::uint8_t(i * 16), std::uint8_t(255 - i), std::uint8_t(i * 3)));
    std::vector<Bytes> files;
    test::BmpSpec s;
    s.width = 7;
    s.height = 5;
    s.rows = rows(7, 5, 24);
    files.push_back(test::MakeBmp(s));
    s.topDown = true;
    s.bpp = 16;
    s.compression = 3;
    s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
    s.rows = rows(7, 5, 16);
    files.push_back(test::MakeBmp(s));
    s = {};
    s.width = 6;
    s.height = 4;
    s.bpp = 4;
    s.table = table;
    s.rows = rows(6, 4, 4);
    files.push_back(test::MakeBmp(s));
    s.rows.clear();
    s.bpp = 8;
    s.compression = 1;  // runs, a delta over a row, an absolute run, an early end of line
    s.rle = {3, 1, 0, 0, 2, 5, 0, 2, 1, 1, 0, 3, 4, 2, 6, 0, 0, 0, 9, 9, 0, 0, 1, 7, 0, 1};
    files.push_back(test::MakeBmp(s));
    s.bpp = 4;
    s.compression = 2;
    s.rle = {5, 0x12, 0, 0, 0, 4, 0x34, 0x21, 0, 2, 1, 1, 3, 0x56, 0, 0, 0, 1};
    files.push_back(test::MakeBmp(s));
    return files;
}

TEST(BmpRows, TheLoadersRowsOrErrorOfGoodPrefixedAndDamagedFiles) {
    test::ScratchDir dir;
    const std::string name = dir.File("picture.bmp");
    std::mt19937 random(11);
    for (const Bytes& file : Files()) {
        SCOPED_TRACE(::testing::Message() << "file of " << file.size() << " bytes");
        test::WriteFileBytes(name, file);
        const TOutcome whole = Loaded(name);
        ASSERT_TRUE(whole.Error.empty()) << whole.Error;
        ExpectTheLoadersRows(name);
        for (std::size_t size = 0; size < file.size(); ++size) {
            SCOPED_TRACE(::testing::Message() << "cut to " << size);
            test::WriteFileBytes(name, Bytes(file.begin(), file.begin() + std::ptrdiff_t(size)));
            ExpectTheLoadersRows(name);
        }
        for (int i = 0; i < 200; ++i) {
            Bytes damaged = file;
            for (int n = 0; n < 3; ++n) damaged[14 + random() % (damaged.size() - 14)] = std::uint8_t(random());
            // An RLE file of a few bytes may announce millions of rows: such take too long here.
            const std::int64_t width = std::int32_t(test::Le32(damaged, 18)),
                               height = std::int32_t(test::Le32(damaged, 22));
            if (width * std::max(height, -height) > 65536) continue;
            test::WriteFileBytes(name, damaged);
            ExpectTheLoadersRows(name);
        }
    }
}

}  // namespace
}  // namespace pictavo
