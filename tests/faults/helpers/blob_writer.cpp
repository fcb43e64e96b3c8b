// Saves a TIFF image into a BLOB field of an SQLite database file, for the fault tests.
//   blob-writer DB --make   makes the database: table pictures, row 1 holding "old"
//   blob-writer DB          saves a 64 x 48 picture, LZW-compressed, into row 1
// Exit status 0, or 3 with one line on standard error naming the database and the reason.

#include "platform/blob_field.h"
#include "platform/file_writer.h"
#include "tiff/tiff_image.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

int Fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "blob-writer: cannot write %s: %s\n", file.c_str(), reason.c_str());
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    pictavo::PrepareFileWrites();
    if (argc < 2) {
        std::fprintf(stderr, "usage: blob-writer DB [--make]\n");
        return 2;
    }
    const std::string file = argv[1];
    const bool make = argc > 2 && std::strcmp(argv[2], "--make") == 0;
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | (make ? SQLITE_OPEN_CREATE : 0), nullptr);
    const std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
    if (opened != SQLITE_OK) return Fail(file, raw ? sqlite3_errmsg(raw) : "cannot open");
    if (make) {
        if (sqlite3_exec(raw, "CREATE TABLE pictures(id INTEGER PRIMARY KEY, data BLOB);"
                              "INSERT INTO pictures VALUES(1, CAST('old' AS BLOB));",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(file, sqlite3_errmsg(raw));
        return 0;
    }
    try {
        pictavo::TTiffImage image;
        image.SetSize(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) image.SetPixel(x, y, pictavo::TColor(std::uint32_t(x * 4) | (std::uint32_t(y * 5) << 8)));
        image.SaveTiffToBLOB(pictavo::TBlobField(raw, "pictures", "data", 1), true);
    } catch (const std::exception& e) {
        return Fail(file, e.what());
    }
    return 0;
}
