#pragma once
// A BLOB field of an SQLite database and a stream over its bytes. The field is named by
// a database connection (not owned; it must outlive the field and its streams), a table,
// a column and a row id. Table, column and schema names must be plain identifiers
// (letters, digits, underscores, not starting with a digit); values always travel as
// bound parameters, never as SQL text.

#include <QIODevice>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_blob;

namespace pictavo {

class TBlobField {
public:
    // Throws pictavo::Exception when a name is not a plain identifier or the database is
    // missing.
    TBlobField(sqlite3* database, std::string table, std::string column, std::int64_t rowId,
               std::string schema = "main");

    sqlite3* Database() const { return database_; }
    const std::string& Schema() const { return schema_; }
    const std::string& Table() const { return table_; }
    const std::string& Column() const { return column_; }
    std::int64_t RowId() const { return rowId_; }

    // Replaces the field's bytes with a new value in one transaction (a savepoint, so it
    // also nests inside a transaction of the caller). Throws pictavo::Exception with the
    // database's message, or when the row does not exist; the field is unchanged then.
    void SetBytes(std::span<const std::uint8_t> bytes) const;

    static bool IsIdentifier(std::string_view name);

private:
    sqlite3* database_;
    std::string schema_, table_, column_;
    std::int64_t rowId_;
};

// A random-access read stream over the field's bytes through SQLite's incremental BLOB
// I/O: nothing is read before it is asked for. Open with open(QIODevice::ReadOnly); a
// failure (no such table, column or row, a value that is not a BLOB or text) leaves the
// stream closed with the database's message in errorString(). A change of the row while
// the stream is open makes further reads fail.
class TBlobStream : public QIODevice {
public:
    explicit TBlobStream(const TBlobField& field, QObject* parent = nullptr);
    ~TBlobStream() override;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    TBlobField field_;
    sqlite3_blob* blob_ = nullptr;
    qint64 size_ = 0;
};

}  // namespace pictavo
