/*
 * Writes one SQLite cell with an UPDATE and serves its bytes back through a QIODevice. The
 * constructor checks the names once, and both paths rely on that: writing pastes them into SQL,
 * reading passes them to sqlite3_blob_open. A write either ends by releasing its savepoint or
 * throws and is rolled back by a destructor. A read needs open() first, which obtains the handle
 * and the size that later reads are cut to. Failures are described from the connection's last
 * error, so the text is fetched before another call on that connection can replace it.
 */
#include "platform/blob_field.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/exception.h"
#include "platform/system_error.h"

namespace pictavo {

namespace {

// Does not double quotes inside the name, so it depends on IsIdentifier having admitted the name.
// The quotes let an SQL keyword such as order serve as a name.
std::string Quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

// The database's message; for a failure of the file underneath (a full disk, an I/O
// error, a file that cannot be opened) with the system's reason after it.
std::string DatabaseMessage(sqlite3* db) {
    const char* text = sqlite3_errmsg(db);
    std::string message = text != nullptr ? std::string(text) : std::string("database error");
    // The low byte is the primary code: SQLITE_IOERR_WRITE, 778, becomes 10, SQLITE_IOERR. Without
    // the mask, extended codes would miss the comparison below.
    const int code = sqlite3_errcode(db) & 0xFF;
    const int system = sqlite3_system_errno(db);
    if ((code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN) && system != 0)
        message += " (" + SystemErrorText(system) + ")";
    return message;
}

// Runs a statement without parameters; false on failure.
bool Execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Rolls the savepoint back unless it was released.
class Savepoint {
public:
    explicit Savepoint(sqlite3* db) : db_(db) {
        // A throw here leaves the object unconstructed, so the destructor does not roll back a
        // savepoint that never began.
        if (!Execute(db_, "SAVEPOINT pictavo_blob")) throw Exception(DatabaseMessage(db_));
    }
    ~Savepoint() {
        if (!released_) {
            // ROLLBACK TO undoes the changes but keeps the savepoint open; the RELEASE after it
            // removes it. Results are ignored because this may run while an exception is already
            // unwinding.
            Execute(db_, "ROLLBACK TO pictavo_blob");
            Execute(db_, "RELEASE pictavo_blob");
        }
    }
    void Release() {
        if (!Execute(db_, "RELEASE pictavo_blob")) throw Exception(DatabaseMessage(db_));
        // Set only after success, so a failed release still ends in the destructor's rollback.
        released_ = true;
    }

private:
    sqlite3* db_;
    bool released_ = false;
};

}  // namespace

// Compares ASCII ranges directly, so the locale has no influence: "_a1" passes, while "1a", "a-b"
// and an empty name fail.
bool TBlobField::IsIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

TBlobField::TBlobField(sqlite3* database, std::string table, std::string column,
                       std::int64_t rowId, std::string schema)
    : database_(database),
      schema_(std::move(schema)),
      table_(std::move(table)),
      column_(std::move(column)),
      rowId_(rowId) {
    if (database_ == nullptr) throw Exception("BLOB field without a database connection");
    for (const std::string* name : {&schema_, &table_, &column_})
        if (!IsIdentifier(*name)) throw Exception("Not a plain SQL identifier: \"" + *name + "\"");
}

void TBlobField::SetBytes(std::span<const std::uint8_t> bytes) const {
    const std::string sql = "UPDATE " + Quoted(schema_) + "." + Quoted(table_) + " SET " +
                            Quoted(column_) + " = ?1 WHERE rowid = ?2";
    Savepoint savepoint(database_);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(database_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw Exception(DatabaseMessage(database_));
    std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(raw);
    // An empty span may have no data pointer; a zero-length BLOB is still a BLOB.
    static const std::uint8_t empty = 0;
    const void* data = bytes.empty() ? &empty : bytes.data();
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy; they must stay valid until
    // the statement is finalized, which happens before this method is left.
    if (sqlite3_bind_blob64(raw, 1, data, bytes.size(), SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int64(raw, 2, rowId_) != SQLITE_OK)
        throw Exception(DatabaseMessage(database_));
    if (sqlite3_step(raw) != SQLITE_DONE) throw Exception(DatabaseMessage(database_));
    // An UPDATE that matches no row also finishes with SQLITE_DONE, so only the change count
    // reveals a missing row.
    if (sqlite3_changes(database_) != 1)
        throw Exception("No row " + std::to_string(rowId_) + " in table " + table_);
    // The statement is finalized before the savepoint ends. On a throw, the reverse order of
    // declaration does the same ahead of the rollback.
    statement.reset();
    savepoint.Release();
}

TBlobStream::TBlobStream(const TBlobField& field, QObject* parent)
    : QIODevice(parent), field_(field) {}

TBlobStream::~TBlobStream() { close(); }

bool TBlobStream::open(OpenMode mode) {
    if (isOpen()) {
        setErrorString(QStringLiteral("The BLOB stream is already open"));
        return false;
    }
    // Only the two access bits count: ReadOnly with Text passes, while WriteOnly, ReadWrite and
    // NotOpen are refused.
    if ((mode & ReadWrite) != ReadOnly) {
        setErrorString(QStringLiteral("The BLOB stream can only be opened for reading"));
        return false;
    }
    if (sqlite3_blob_open(field_.Database(), field_.Schema().c_str(), field_.Table().c_str(),
                          field_.Column().c_str(), field_.RowId(), 0, &blob_) != SQLITE_OK) {
        setErrorString(QString::fromStdString(DatabaseMessage(field_.Database())));
        sqlite3_blob_close(blob_);  // SQLite may hand back a handle even on failure
        blob_ = nullptr;
        return false;
    }
    size_ = sqlite3_blob_bytes(blob_);
    // SQLite reads exactly what is asked; a second buffer in QIODevice would only copy.
    return QIODevice::open(mode | Unbuffered);
}

void TBlobStream::close() {
    if (blob_ != nullptr) {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }
    size_ = 0;
    if (isOpen()) QIODevice::close();
}

qint64 TBlobStream::size() const { return size_; }

// Reads from pos(), which QIODevice advances by the returned count. With 10 bytes and position 8,
// a request for 4 yields 2, and the next one yields 0.
qint64 TBlobStream::readData(char* data, qint64 maxSize) {
    if (blob_ == nullptr) return -1;
    const qint64 position = pos();
    if (position >= size_ || maxSize <= 0) return 0;
    const qint64 count = std::min(maxSize, size_ - position);
    // sqlite3_blob_read takes int sizes and offsets.
    if (position > INT32_MAX || count > INT32_MAX) {
        setErrorString(QStringLiteral("BLOB offset out of range"));
        return -1;
    }
    const int rc = sqlite3_blob_read(blob_, data, static_cast<int>(count), static_cast<int>(position));
    if (rc != SQLITE_OK) {
        setErrorString(QString::fromStdString(DatabaseMessage(field_.Database())));
        return -1;
    }
    return count;
}

// QIODevice declares this pure virtual, so it has to exist although open() admits no writing mode.
qint64 TBlobStream::writeData(const char*, qint64) {
    setErrorString(QStringLiteral("The BLOB stream is read-only"));
    return -1;
}

}  // namespace pictavo
