#pragma once
// An in-memory SQLite database set up by a script, closed when it goes out of scope.

#include <sqlite3.h>

#include <memory>

#include <gtest/gtest.h>

namespace pictavo::test {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// Null (with a test failure recorded) when the database cannot be opened or the script fails.
inline Database OpenMemoryDatabase(const char* script) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(":memory:", &raw);
    Database db(raw);
    if (opened != SQLITE_OK) {
        ADD_FAILURE() << "sqlite3_open: " << sqlite3_errstr(opened);
        return nullptr;
    }
    char* error = nullptr;
    if (sqlite3_exec(raw, script, nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << "setting up the database: " << (error ? error : "?");
        sqlite3_free(error);
        return nullptr;
    }
    return db;
}

}  // namespace pictavo::test
