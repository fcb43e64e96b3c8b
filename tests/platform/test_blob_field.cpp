/*
 * Checks a handle on one value of an in-memory SQLite database and the Qt stream that reads it.
 * Each test builds its own database, so nothing carries over between them. A field names table,
 * column and row; SetBytes replaces the value through it, and a stream opened on the field reads
 * the result back. Failures surface as an Exception from the field, but as a false open with an
 * error string from the stream.
 */
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/blob_field.h"
#include "platform/exception.h"
#include "tests/support/memory_database.h"

namespace pictavo {
namespace {

using test::Database;

// Row 1 holds the ten bytes 0 to 9, so a byte's value equals its offset; row 2 holds NULL, which
// SetBytes can fill but a stream cannot open.
Database OpenMemoryDatabase() {
    return test::OpenMemoryDatabase(
        "CREATE TABLE pictures(id INTEGER PRIMARY KEY, data BLOB, note TEXT);"
        "INSERT INTO pictures VALUES(1, x'00010203040506070809', 'first');"
        "INSERT INTO pictures VALUES(2, NULL, NULL);");
}

// A failed open comes back as text starting with "error: ", so a comparison with the expected
// bytes fails and shows the reason.
std::string ReadAll(const TBlobField& field) {
    TBlobStream stream(field);
    if (!stream.open(QIODevice::ReadOnly)) return "error: " + stream.errorString().toStdString();
    return stream.readAll().toStdString();
}

TEST(BlobField, NamesMustBePlainIdentifiers) {
    Database db = OpenMemoryDatabase();
    for (const char* bad : {"", "1st", "pictures; DROP TABLE pictures", "a b", "\"q\"", "p-q"}) {
        EXPECT_THROW(TBlobField(db.get(), bad, "data", 1), Exception) << bad;
        EXPECT_THROW(TBlobField(db.get(), "pictures", bad, 1), Exception) << bad;
    }
    // The constructor judges the spelling alone: no table _pictures2 exists here, and that only
    // matters once the field is used.
    EXPECT_NO_THROW(TBlobField(db.get(), "_pictures2", "Data_1", 1));
    EXPECT_THROW(TBlobField(nullptr, "pictures", "data", 1), Exception);
}

TEST(BlobField, StreamReadsAndSeeksWithinTheValue) {
    Database db = OpenMemoryDatabase();
    TBlobStream stream(TBlobField(db.get(), "pictures", "data", 1));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly)) << stream.errorString().toStdString();
    EXPECT_FALSE(stream.isSequential());
    EXPECT_EQ(stream.size(), 10);
    char bytes[4] = {};
    ASSERT_TRUE(stream.seek(6));
    EXPECT_EQ(stream.read(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), std::string("\x06\x07\x08\x09", 4));
    EXPECT_EQ(stream.read(bytes, 4), 0);  // at the end
    ASSERT_TRUE(stream.seek(8));
    EXPECT_EQ(stream.read(bytes, 4), 2);
    ASSERT_TRUE(stream.seek(0));
    EXPECT_EQ(stream.read(bytes, 1), 1);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(stream.write("x", 1), -1);
}

TEST(BlobField, OpeningFailsWithTheDatabaseMessage) {
    Database db = OpenMemoryDatabase();
    struct Case {
        const char *table, *column;
        std::int64_t row;
    };
    // In order: no such row, a NULL value, no such table, no such column.
    for (const Case& c : {Case{"pictures", "data", 99}, Case{"pictures", "data", 2},
                          Case{"nothing", "data", 1}, Case{"pictures", "nothing", 1}}) {
        TBlobStream stream(TBlobField(db.get(), c.table, c.column, c.row));
        EXPECT_FALSE(stream.open(QIODevice::ReadOnly)) << c.table << "." << c.column << " " << c.row;
        EXPECT_FALSE(stream.errorString().isEmpty());
        EXPECT_FALSE(stream.isOpen());
    }
    TBlobStream stream(TBlobField(db.get(), "pictures", "data", 1));
    EXPECT_FALSE(stream.open(QIODevice::WriteOnly));
}

TEST(BlobField, SetBytesReplacesTheValue) {
    Database db = OpenMemoryDatabase();
    const TBlobField field(db.get(), "pictures", "data", 2);
    const std::vector<std::uint8_t> bytes{'I', 'I', 42, 0, 0, 0};
    field.SetBytes(bytes);
    // The explicit length 6 keeps the trailing zero bytes, which would otherwise end the C string
    // after "II*".
    EXPECT_EQ(ReadAll(field), std::string("II*\0\0\0", 6));
    field.SetBytes({});
    EXPECT_EQ(ReadAll(field), "");
    // The other row is untouched.
    EXPECT_EQ(ReadAll(TBlobField(db.get(), "pictures", "data", 1)).size(), 10u);
}

TEST(BlobField, SetBytesOnAMissingRowChangesNothing) {
    Database db = OpenMemoryDatabase();
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_THROW(TBlobField(db.get(), "pictures", "data", 7).SetBytes(bytes), Exception);
    EXPECT_THROW(TBlobField(db.get(), "nothing", "data", 1).SetBytes(bytes), Exception);
    EXPECT_EQ(ReadAll(TBlobField(db.get(), "pictures", "data", 1)).size(), 10u);
    // No savepoint was left open.
    EXPECT_NE(sqlite3_get_autocommit(db.get()), 0);
}

// SQLite refuses a BEGIN inside an open transaction, so SetBytes can neither start one that way
// nor commit; the caller's ROLLBACK must still bring back the ten bytes.
TEST(BlobField, SetBytesNestsInTheCallersTransaction) {
    Database db = OpenMemoryDatabase();
    const TBlobField field(db.get(), "pictures", "data", 1);
    ASSERT_EQ(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    field.SetBytes(std::vector<std::uint8_t>{9, 9});
    ASSERT_EQ(sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ReadAll(field).size(), 10u);
}

}  // namespace
}  // namespace pictavo
