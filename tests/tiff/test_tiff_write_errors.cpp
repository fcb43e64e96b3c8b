// How saving a TIFF image fails: refused bitmaps, files that cannot be made or filled,
// streams that fail, and database fields that keep their value.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QBuffer>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/blob_field.h"
#include "tests/support/memory_database.h"
#include "tests/tiff/tiff_write_helpers.h"
#include "tiff/tiff_error.h"
#include "tiff/tiff_image.h"

namespace pictavo {
namespace {

using test::ScratchDir;

// The error_code overload does not throw, so a lookup that fails counts as "not there", the same
// as a missing file.
bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Runs save and hands back the save error it must raise.
template <class Save>
ETiffError SaveError(Save&& save) {
    try {
        save();
    } catch (const ETiffError& error) {
        return error;
    }
    ADD_FAILURE() << "the save did not fail";
    return ETiffError::SavingWithReason("none");
}

TEST(TiffWriteErrors, EmptyBitmapsAreRefusedBeforeTheFileIsTouched) {
    ScratchDir dir;
    const std::string existing = dir.File("old.tif");
    test::WriteFileBytes(existing, {1, 2, 3});
    struct Case {
        int width, height;
    };
    // Each side is zero once on its own, so a check on the width or on the height alone would not
    // pass all three cases.
    for (const Case& c : {Case{0, 0}, Case{0, 5}, Case{5, 0}}) {
        TTiffImage image;
        image.SetSize(c.width, c.height);
        // Both paths matter: on the new one a refused save must not create a file, and on the
        // existing one it must not truncate the three bytes. Opening the file before checking the
        // bitmap would break one or the other.
        for (const std::string& path : {dir.File("new.tif"), existing}) {
            const ETiffError error = SaveError([&] { image.SaveToTifFile(path, true); });
            EXPECT_EQ(error.Code(), ETiffError::ERROR_BAD_FORMAT);
            EXPECT_TRUE(error.BadFormat());
            EXPECT_EQ(std::string(error.what()),
                      "Saving TIFF image failed - the image is empty or of a kind that cannot be "
                      "saved as TIFF");
        }
        EXPECT_FALSE(Exists(dir.File("new.tif")));
        EXPECT_EQ(test::ReadFileBytes(existing), (test::FileBytes{1, 2, 3}));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_EQ(SaveError([&] { image.SaveTiffToStream(&buffer, false); }).Code(), 11);
        EXPECT_EQ(buffer.size(), 0);
    }
}

TEST(TiffWriteErrors, StraightPixelsOfAnotherSizeWriteNothing) {
    ScratchDir dir;
    const test::AlphaPicture picture = test::PatternAlphaPicture(6, 4);
    TRgbaImage shortPixels = *picture.straight;
    // Width and height stay 6 by 4 and just the last element is gone, so comparing the two sizes
    // is not enough to catch it. The 4 by 6 case below is the reverse: it has the right number of
    // pixels but the wrong shape.
    shortPixels.Pixels.resize(shortPixels.Pixels.size() - 1);
    for (const TRgbaImage& wrong :
         {test::PatternStraightPixels(4, 6), test::PatternStraightPixels(6, 5), shortPixels}) {
        TTiffImage image;
        image.Assign(picture.bitmap);
        // The mismatch has to be accepted here and raised by the save: this call is outside
        // SaveError, so an exception from it would end the test.
        image.SetStraightPixels(std::make_shared<const TRgbaImage>(wrong));
        const ETiffError error = SaveError([&] { image.SaveToTifFile(dir.File("a.tif"), true); });
        EXPECT_EQ(std::string(error.what()),
                  "Saving TIFF image failed - the straight pixels do not have the picture's size");
        EXPECT_FALSE(Exists(dir.File("a.tif")));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The returned error is dropped, but SaveError still fails the test if nothing is raised.
        SaveError([&] { image.SaveTiffToStream(&buffer, false); });
        EXPECT_EQ(buffer.size(), 0);
    }
}

TEST(TiffWriteErrors, SmoothingRangeOutsideZeroToFourWritesNothing) {
    ScratchDir dir;
    TTiffImage image;
    image.Assign(test::PatternBitmap(4, 4, pf24bit));
    // 5 and -1 lie just outside the two ends of the range. The error is std::invalid_argument
    // here, not the ETiffError that the failing saves elsewhere in these tests raise.
    EXPECT_THROW(image.SaveToTifFileSLZW(dir.File("a.tif"), 5), std::invalid_argument);
    EXPECT_THROW(image.SaveToTifFileSLZW(dir.File("a.tif"), -1), std::invalid_argument);
    EXPECT_FALSE(Exists(dir.File("a.tif")));
}

TEST(TiffWriteErrors, FolderThatDoesNotExistGivesTheSystemsMessage) {
    ScratchDir dir;
    TTiffImage image;
    image.Assign(test::PatternBitmap(4, 4, pf24bit));
    const ETiffError error =
        SaveError([&] { image.SaveToTifFile(dir.File("missing/folder/out.tif"), false); });
    // The code is the plain errno value, and the message carries the system's text for it after
    // the common prefix.
    EXPECT_EQ(error.Code(), ENOENT);
    EXPECT_EQ(std::string(error.what()), "Saving TIFF image failed - No such file or directory");
}

TEST(TiffWriteErrors, FullDeviceIsReportedAndLeftInPlace) {
    struct stat st;
    // The test needs a character device that this user may write to. Opening it succeeds and the
    // writes fail with ENOSPC, so the error comes up after the open, unlike in the missing folder
    // case.
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode) || ::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    TTiffImage image;
    image.Assign(test::PatternBitmap(64, 64, pf24bit));
    for (const bool compressing : {false, true}) {
        const ETiffError error = SaveError([&] { image.SaveToTifFile("/dev/full", compressing); });
        EXPECT_EQ(error.Code(), ENOSPC);
        EXPECT_EQ(std::string(error.what()), "Saving TIFF image failed - No space left on device");
        // The device is not a file the save made: it stays.
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// A file size limit makes writes past it fail with EFBIG, on any file system.
class FileSizeLimit {
public:
    // Lowers the limit for the whole process while the object lives. Only the soft limit is
    // changed: the hard limit stays as it was, so the destructor can raise the soft one again
    // without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. With the signal ignored, the write returns EFBIG
        // and the save can report it.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit goes back first and the handler second, so the default signal action is not in
    // force while the low limit still holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool Active() const { return active_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool active_ = false;
};

TEST(TiffWriteErrors, FailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
    ScratchDir dir;
    TTiffImage image;
    image.Assign(test::PatternBitmap(200, 200, pf24bit));  // 120 KB and more
    const std::string path = dir.File("cut.tif");
    for (const bool compressing : {false, true}) {
        for (const bool existing : {true, false}) {
            // Each round sets up its own starting state, since the round before may have left the
            // old file there.
            if (existing) test::WriteFileBytes(path, {9, 9, 9});
            else std::filesystem::remove(path);
            // Declared outside the inner block because the checks run after the limit has been
            // lifted; the value is a placeholder until the save fails.
            ETiffError error = ETiffError::SavingWithReason("none");
            {
                // 40000 bytes is about a third of the 200 * 200 * 3 = 120000 bytes of pixels, so
                // the write breaks off part way.
                FileSizeLimit limit(40000);
                if (!limit.Active()) GTEST_SKIP() << "no file size limit";
                error = SaveError([&] { image.SaveToTifFile(path, compressing); });
            }
            EXPECT_EQ(error.Code(), EFBIG);
            EXPECT_EQ(std::string(error.what()), "Saving TIFF image failed - File too large");
            if (existing) EXPECT_EQ(test::ReadFileBytes(path), (test::FileBytes{9, 9, 9}));
            else EXPECT_FALSE(Exists(path)) << "a damaged file was left behind";
            // Counting every entry in the folder also catches a temporary file left under another
            // name. The empty braces stand for the end iterator.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), existing ? 1 : 0);
        }
    }
    // Without the limit the same save succeeds.
    image.SaveToTifFile(dir.File("whole.tif"), true);
    // This shows that the failures above came from the limit and not from the picture or the
    // folder.
    EXPECT_TRUE(Exists(dir.File("whole.tif")));
}

// A device that takes a given number of bytes and then fails.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 capacity) : capacity_(capacity) { open(QIODevice::WriteOnly); }
    // Random access is needed for pos() to follow the writes; on a sequential device it stays 0,
    // and the capacity check in writeData would then compare each block alone.
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 maxSize) override {
        // A block that would cross the capacity is refused whole, not shortened. With capacity 100
        // and position 8, a block of 92 bytes is taken and one of 93 fails.
        if (pos() + maxSize > capacity_) {
            setErrorString(QStringLiteral("the medium is full"));
            return -1;
        }
        return maxSize;
    }

private:
    qint64 capacity_;
};

TEST(TiffWriteErrors, StreamErrorsComeThroughWithTheStreamsText) {
    TTiffImage image;
    image.Assign(test::PatternBitmap(100, 100, pf24bit));
    // The file would be 182 bytes of header and directory plus 30000 of pixels. Capacity 0 fails
    // at the first byte, 100 before the directory is complete and 20000 inside the pixel data.
    for (const qint64 capacity : {0, 100, 20000}) {
        FailingDevice device(capacity);
        const ETiffError error = SaveError([&] { image.SaveTiffToStream(&device, false); });
        EXPECT_EQ(std::string(error.what()), "Saving TIFF image failed - the medium is full");
    }
    EXPECT_THROW(image.SaveTiffToStream(nullptr, false), ETiffError);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(image.SaveTiffToStream(&readOnly, false), ETiffError);
}

using test::Database;

Database PictureDatabase() {
    // Row 1 can be changed. Row 2 has locked set, so the trigger aborts any UPDATE of it with a
    // text the tests can look for.
    return test::OpenMemoryDatabase(
        "CREATE TABLE pictures(id INTEGER PRIMARY KEY, data BLOB, locked INTEGER);"
        "INSERT INTO pictures VALUES(1, x'0102', 0);"
        "INSERT INTO pictures VALUES(2, x'0304', 1);"
        "CREATE TRIGGER keep BEFORE UPDATE ON pictures WHEN old.locked "
        "BEGIN SELECT RAISE(ABORT, 'the picture is locked'); END;");
}

QByteArray FieldBytes(const TBlobField& field) {
    TBlobStream stream(field);
    // The text "error" equals none of the values the tests expect, so a field that cannot be
    // opened shows up as a failed comparison.
    if (!stream.open(QIODevice::ReadOnly)) return "error";
    return stream.readAll();
}

TEST(TiffWriteBlob, SavedImageLoadsBackFromTheField) {
    Database db = PictureDatabase();
    const TBlobField field(db.get(), "pictures", "data", 1);
    for (const bool compressing : {false, true}) {
        TTiffImage image;
        image.Assign(test::PatternBitmap(150, 120, pf24bit));
        image.SaveTiffToBLOB(field, compressing);

        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        image.SaveTiffToStream(&expected, compressing);
        // The second pass saves over the value of the first, so bytes left from the earlier save
        // would show up here as well.
        EXPECT_EQ(FieldBytes(field), expected.data());

        TTiffImage loaded;
        loaded.LoadTiffFromBLOB(field);
        ASSERT_EQ(loaded.Width(), 150);
        ASSERT_EQ(loaded.Height(), 120);
        bool same = true;
        for (int y = 0; y < 120 && same; ++y)
            for (int x = 0; x < 150 && same; ++x) same = loaded.Pixel(x, y) == image.Pixel(x, y);
        EXPECT_TRUE(same);
    }
}

TEST(TiffWriteBlob, FailedSaveKeepsTheOldValue) {
    Database db = PictureDatabase();
    TTiffImage image;
    image.Assign(test::PatternBitmap(20, 20, pf24bit));

    const TBlobField locked(db.get(), "pictures", "data", 2);
    const ETiffError error = SaveError([&] { image.SaveTiffToBLOB(locked, true); });
    // Only the trigger's text is looked for, so the wording around it may change.
    EXPECT_NE(std::string(error.what()).find("the picture is locked"), std::string::npos) << error.what();
    EXPECT_EQ(FieldBytes(locked), QByteArray("\x03\x04", 2));

    // No row has id 7.
    EXPECT_THROW(image.SaveTiffToBLOB(TBlobField(db.get(), "pictures", "data", 7), true), ETiffError);

    const TBlobField open(db.get(), "pictures", "data", 1);
    // Row 1 is not locked, so it is the refusal of the empty image, not the trigger, that must
    // keep the old value.
    TTiffImage empty;
    EXPECT_EQ(SaveError([&] { empty.SaveTiffToBLOB(open, false); }).Code(), 11);
    EXPECT_EQ(FieldBytes(open), QByteArray("\x01\x02", 2));
}

}  // namespace
}  // namespace pictavo
