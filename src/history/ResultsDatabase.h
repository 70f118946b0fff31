#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "records/ResultItem.h"

struct sqlite3;

namespace ratemark {

// The local history of finished measurements, one SQLite file.
//
// The run job inserts from its background thread while the results screen
// reads and deletes on the main thread, so every call takes the store's lock.
// Failures never throw: an insert returns why it failed; reads give an empty
// list, deletes false, and lastError() says why. A file that is not a readable
// database is never deleted or written over: it is renamed beside itself and a
// new history is started, so that the next result is kept; the next written
// row carries the notice of where it went.
class ResultsDatabase {
public:
    // What became of one insert. Returned with it, so that a failure of another
    // thread's call in between cannot hide or replace the reason.
    struct Write {
        bool written = false;
        std::string error;   // why the row was not written; "" when it was
        std::string notice;  // with a written row: an unreadable file was put aside, where and why
        explicit operator bool() const { return written; }
    };

    // The process-wide store at defaultFilePath(), opened on first use.
    static ResultsDatabase& database();
    // <application support>/<bundle id>/ratemark_database.db
    static std::string defaultFilePath();

    // Opens (creating when missing) the store at filePath; the folder is created first.
    explicit ResultsDatabase(std::string filePath);
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    // All rows, newest first; empty when the store cannot be read.
    std::vector<ResultItem> getAllResults() const;
    // Writes one row (the item's resultID is ignored).
    Write insertData(const ResultItem& item);
    // True when the delete ran to completion, also when no row had that id.
    bool deleteData(std::int32_t resultID);

    // The connection is open and the results table is there.
    bool isOpen() const;
    // Text of the last open, read or delete failure; empty when the last of
    // those succeeded. Inserts return theirs.
    std::string lastError() const;
    // Set when an unreadable file was put aside: its new name and why. Given
    // once, so that it is reported with the next result and not again; a
    // written row takes it with it.
    std::string takeNotice();
    const std::string& filePath() const { return filePath_; }

private:
    void open(bool mayStartOver = true);
    bool ensureTable() const;
    int createTable() const;
    int insertRow(const ResultItem& item);  // the last SQLite result code
    // Renames an unreadable file aside and opens a new one.
    bool startOver(const std::string& reason);
    void fail(const std::string& what) const;
    // "<what>: <the connection's or the open's error>"
    std::string failure(const std::string& what) const;

    std::string filePath_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;  // null when the open failed
    mutable bool ready_ = false;  // the results table is known to exist
    mutable std::string lastError_;
    std::string openError_;  // why the last open failed, kept for the failures that follow it
    std::string notice_;
};

}  // namespace ratemark
