/*
 * Exercises ResultsDatabase against real SQLite files in a private temporary folder per test,
 * covering schema creation, newest-first reads, id allocation, column types, recovery from damaged
 * files, concurrent use and how failures are reported. rawExec and rawQuery open their own
 * connection through the SQLite C API, so a test can inspect or tamper with a file apart from the
 * store under test. A file that is not a readable database is expected to be renamed to
 * "<name>.unreadable-…" beside a fresh history, and setAside collects those copies. insertData
 * returns a value that tests as bool and carries separate error and notice texts.
 */
#include "history/ResultsDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures.h"

namespace ratemark {
namespace {

using testing::TempDir;

// Runs one statement on the file through a separate connection, as another tool would.
void rawExec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // SQLite allocates the error text in err; it is copied into message before sqlite3_free so it
    // can still be printed once the connection is closed.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after a failed statement.
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// First column of the first row of a query, as text.
std::string rawQuery(const std::string& file, const std::string& sql) {
    // Any failure to open, prepare or fetch a row leaves the result empty, so a comparison with
    // expected text fails instead of crashing.
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            // sqlite3_column_text gives a null pointer for a NULL value, which is left as the
            // empty string.
            if (auto text = sqlite3_column_text(stmt, 0)) out = reinterpret_cast<const char*>(text);
        }
        sqlite3_finalize(stmt);
    }
    // Called even when the open failed, because sqlite3_open can hand back a handle that still has
    // to be released.
    sqlite3_close(db);
    return out;
}

// Binary mode keeps the bytes exact, so a set-aside copy can be compared byte for byte with what
// was written.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reduces rows to their ids, so order and id reuse can be checked with one vector comparison.
std::vector<std::int32_t> ids(const std::vector<ResultItem>& items) {
    std::vector<std::int32_t> out;
    for (const auto& item : items) out.push_back(item.resultID);
    return out;
}

// The path has two folder levels that do not exist yet, so the store must create its parent
// folders; the table definition is compared word for word with sqlite_master, so any change to the
// schema text fails here.
TEST(ResultsDatabase, FreshStoreCreatesFolderFileAndTable) {
    TempDir dir;
    auto file = dir / "deep/er/ratemark_database.db";
    ResultsDatabase store(file.string());

    EXPECT_TRUE(store.isOpen()) << store.lastError();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(store.getAllResults().empty());
    EXPECT_EQ(rawQuery(file.string(), "SELECT sql FROM sqlite_master WHERE name='results'"),
              "CREATE TABLE results(id INTEGER PRIMARY KEY AUTOINCREMENT, latency INT, jitter INT, "
              "download INT, upload INT, connection_type INT, date_time STRING NOT NULL)");
}

TEST(ResultsDatabase, RowsComeNewestFirstAndIdsAreNeverReused) {
    TempDir dir;
    ResultsDatabase store((dir / "h.db").string());
    // The -1 id is not used: the first row stored gets id 1, which is why the expected copy below
    // has its id set to 1.
    const ResultItem first(-1, 12, 3, 95000, 41000, 1, "2026-03-05 14:07:09");
    ASSERT_TRUE(store.insertData(first));
    ASSERT_TRUE(store.insertData(ResultItem(-1, 20, -4, 0, 7, 2, "2026-03-05 15:00:00")));
    ASSERT_TRUE(store.insertData(ResultItem(77, 5, 1, 1, 1, 3, "2026-03-06 08:30:00")));  // id ignored

    auto rows = store.getAllResults();
    // Three inserts give ids 1, 2, 3, and reads return them highest first.
    ASSERT_EQ(ids(rows), (std::vector<std::int32_t>{3, 2, 1}));
    ResultItem expectFirst = first;
    expectFirst.resultID = 1;
    EXPECT_EQ(rows[2], expectFirst);
    EXPECT_EQ(rows[1].jitter, -4);

    EXPECT_TRUE(store.deleteData(2));
    EXPECT_TRUE(store.insertData(ResultItem(-1, 1, 1, 1, 1, 1, "2026-03-07 10:00:00")));
    // Trace: ids 1, 2, 3, delete 2, then insert; the new row gets 4, not the freed 2, so deleted
    // ids are not handed out again.
    EXPECT_EQ(ids(store.getAllResults()), (std::vector<std::int32_t>{4, 3, 1}));

    // Deleting an id that is not there still completes and changes nothing.
    EXPECT_TRUE(store.deleteData(2));
    // deleteData reports success for an id that was never present, as it does for one already
    // deleted.
    EXPECT_TRUE(store.deleteData(999));
    EXPECT_EQ(ids(store.getAllResults()), (std::vector<std::int32_t>{4, 3, 1}));
}

TEST(ResultsDatabase, StoresIntegersAndDateTextAndReopensWithTheRows) {
    TempDir dir;
    // The inner block closes the first store before the raw query reads the file.
    auto file = (dir / "h.db").string();
    {
        ResultsDatabase store(file);
        ASSERT_TRUE(store.insertData(ResultItem(-1, 12, 3, 95000, 41000, 1, "2026-03-05 14:07:09")));
    }
    // Checks the storage class SQLite recorded for each value: the five numeric fields as integer
    // and the date as text.
    EXPECT_EQ(rawQuery(file, "SELECT typeof(latency)||typeof(jitter)||typeof(download)||typeof(upload)||"
                             "typeof(connection_type)||','||typeof(date_time) FROM results"),
              "integerintegerintegerintegerinteger,text");
    ResultsDatabase reopened(file);
    ASSERT_EQ(reopened.getAllResults().size(), 1u);
    EXPECT_EQ(reopened.getAllResults()[0].dateTime, "2026-03-05 14:07:09");
}

// Rows written by raw SQL with REAL or NULL throughput must read back as int32: 12345.9 gives
// 12345, -7.9 gives -7 (toward zero, not -8), ±1e12 clamp to the int32 limits, and NULL gives 0.
TEST(ResultsDatabase, ThroughputWrittenAsRealByAnotherToolIsTruncated) {
    TempDir dir;
    auto file = (dir / "h.db").string();
    { ResultsDatabase create(file); }
    struct Case {
        const char* download;
        std::int32_t want;
    };
    const Case cases[] = {
        {"12345.9", 12345},
        {"-7.9", -7},
        {"1e12", 2147483647},  // out of range saturates instead of overflowing
        {"-1e12", -2147483647 - 1},
        {"NULL", 0},
    };
    for (const auto& c : cases)
        rawExec(file, std::string("INSERT INTO results (latency, jitter, download, upload, connection_type, "
                                  "date_time) VALUES (1, 1, ") +
                          c.download + ", " + c.download + ", 1, 'x')");

    ResultsDatabase store(file);
    auto rows = store.getAllResults();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // cases[0] went in first, so it is the last row of a newest-first list.
        const auto& row = rows[rows.size() - 1 - i];  // newest first
        EXPECT_EQ(row.download, cases[i].want) << cases[i].download;
        EXPECT_EQ(row.upload, cases[i].want) << cases[i].download;
    }
}

// A zero-byte file is an empty database to SQLite, so the store must add its table and accept a
// result rather than fail.
TEST(ResultsDatabase, EmptyFileLeftByACrashGetsItsTable) {
    TempDir dir;
    auto file = dir / "h.db";
    std::ofstream(file).close();
    ResultsDatabase store(file.string());
    EXPECT_TRUE(store.isOpen()) << store.lastError();
    EXPECT_TRUE(store.insertData(ResultItem(-1, 1, 1, 1, 1, 1, "2026-01-01 00:00:00")));
    EXPECT_EQ(store.getAllResults().size(), 1u);
}

// The files an unreadable store was renamed to, oldest first.
std::vector<std::filesystem::path> setAside(const std::filesystem::path& store) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(store.parent_path())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 only checks the start of the name, so this is a starts-with test.
        if (name.rfind(store.filename().string() + ".unreadable-", 0) == 0) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ResultsDatabase, UnreadableFileIsKeptAsideAndANewHistoryKeepsTheResult) {
    TempDir dir;
    const auto file = dir / "ratemark_database.db";
    // Text followed by 5000 more bytes, so the file is longer than a database header and cannot be
    // taken for an empty one.
    const std::string garbage = "this is a text file, not a database\n" + std::string(5000, '\x5a');
    std::ofstream(file, std::ios::binary) << garbage;

    {
        ResultsDatabase store(file.string());
        EXPECT_TRUE(store.isOpen()) << store.lastError();
        const auto write = store.insertData(ResultItem(-1, 7, 1, 1, 1, 1, "2026-01-01 00:00:00"));
        EXPECT_TRUE(write) << write.error;
        auto aside = setAside(file);
        ASSERT_EQ(aside.size(), 1u);
        // The set-aside copy must hold exactly the bytes that were there, nothing lost or added.
        EXPECT_EQ(readFile(aside[0]), garbage);
        // The row that went into the new history says where the old one went, once.
        EXPECT_NE(write.notice.find(aside[0].string()), std::string::npos) << write.notice;
        // The notice is handed out with the write result; takeNotice has nothing left afterwards.
        EXPECT_TRUE(store.takeNotice().empty());
    }
    // The new file is an ordinary store with the result in it.
    ResultsDatabase reopened(file.string());
    // A reopened healthy store has no notice, since nothing was put aside this time.
    EXPECT_TRUE(reopened.takeNotice().empty());
    ASSERT_EQ(reopened.getAllResults().size(), 1u);
    EXPECT_EQ(reopened.getAllResults()[0].latency, 7);

    // A second unreadable file in the same second does not take the first one's name.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "again not a database, but longer than a header...";
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(200, 'x');
    // This store sets the file aside while opening; a second copy appears even though no insert is
    // made.
    ResultsDatabase second(file.string());
    EXPECT_TRUE(second.isOpen()) << second.lastError();
    auto aside = setAside(file);
    EXPECT_EQ(aside.size(), 2u);
    // The second rename must not overwrite the first copy, even when both fall in the same second.
    EXPECT_EQ(readFile(aside[0]), garbage);
}

TEST(ResultsDatabase, DamageFoundOnlyWhenInsertingStillKeepsTheResult) {
    TempDir dir;
    const auto file = dir / "h.db";
    {
        ResultsDatabase store(file.string());
        // 400 rows with 40 blanks of padding make the file larger than 8192 bytes, which the next
        // assert checks before cutting it.
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(store.insertData(ResultItem(-1, i, 1, 1, 1, 1, "2026-01-01 00:00:00" + std::string(40, ' '))));
    }
    // Lose the end of the file: the schema on the first page still reads.
    const auto size = std::filesystem::file_size(file);
    ASSERT_GT(size, 8192u);
    // Halving the file keeps its start, so opening succeeds and the damage only shows when the
    // insert reaches the missing pages.
    std::filesystem::resize_file(file, size / 2);
    // The damaged bytes are kept to compare with the set-aside copy.
    const std::string damaged = readFile(file);

    ResultsDatabase store(file.string());
    const auto write = store.insertData(ResultItem(-1, 1000, 1, 1, 1, 1, "2026-01-02 00:00:00"));
    EXPECT_TRUE(write) << write.error;
    auto aside = setAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(write.notice.find(aside[0].string()), std::string::npos) << write.notice;
    EXPECT_EQ(readFile(aside[0]), damaged);
    // Only the new row is in the fresh history; the 400 old rows stay in the copy put aside.
    ASSERT_EQ(store.getAllResults().size(), 1u);
    EXPECT_EQ(store.getAllResults()[0].latency, 1000);
}

TEST(ResultsDatabase, UnusableStoreFailsCleanlyAndKeepsTheFile) {
    TempDir dir;
    std::ofstream(dir / "plainfile") << "x";
    // A folder cannot be created below a regular file, so the store cannot open at all.
    ResultsDatabase store((dir / "plainfile/sub/ratemark_database.db").string());
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.lastError().empty());
    EXPECT_TRUE(store.getAllResults().empty());
    const auto write = store.insertData(ResultItem(-1, 1, 1, 1, 1, 1, "2026-01-01 00:00:00"));
    EXPECT_FALSE(write);
    EXPECT_FALSE(write.error.empty());
    EXPECT_FALSE(store.deleteData(1));
    // A failed open must not alter or remove the file standing in the way.
    EXPECT_EQ(readFile(dir / "plainfile"), "x");
}

// One thread inserts 100 rows while another reads in a loop; the row count a read sees may only
// grow, and no insert may fail.
TEST(ResultsDatabase, ConcurrentInsertsAndReadsLoseNothing) {
    TempDir dir;
    ResultsDatabase store((dir / "h.db").string());
    constexpr int kRows = 100;
    std::atomic<bool> done{false};
    std::atomic<int> failedInserts{0};
    std::atomic<int> reads{0};

    std::thread writer([&] {
        for (int i = 0; i < kRows; ++i)
            if (!store.insertData(ResultItem(-1, i, i, i, i, 1, "2026-01-01 00:00:00"))) ++failedInserts;
        done = true;
    });
    std::thread reader([&] {
        std::size_t last = 0;
        while (!done) {
            auto rows = store.getAllResults();
            EXPECT_GE(rows.size(), last);  // never goes backwards
            last = rows.size();
            ++reads;
        }
    });
    writer.join();
    reader.join();

    EXPECT_EQ(failedInserts, 0);
    auto rows = store.getAllResults();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    // Ids start at 1, so the hundredth row has id 100, while latency is the loop index and ends at
    // 99.
    EXPECT_EQ(rows.front().resultID, kRows);
    EXPECT_EQ(rows.front().latency, kRows - 1);
}

// A history that cannot be opened says where and why on every later failure,
// not only "database not open".
TEST(ResultsDatabase, AFolderThatCannotBeCreatedIsNamedWithItsCause) {
    TempDir dir;
    std::ofstream(dir / "data") << "a regular file where the data folder should be";
    const auto folder = dir / "data" / "org.norvale.ratemark";
    // The folder path runs through the regular file "data", so creating it fails with ENOTDIR.
    ResultsDatabase store((folder / "ratemark_database.db").string());
    EXPECT_FALSE(store.isOpen());
    ResultItem item(-1, 4, 1, 90000, 40000, 1, "2024-05-01 10:00:00");
    const auto write = store.insertData(item);
    EXPECT_FALSE(write);
    const std::string why = write.error;
    // The error starts with the operation, then the cause of the open failure, naming the folder
    // and the system's text for ENOTDIR.
    EXPECT_EQ(why.rfind("cannot insert result: cannot open ", 0), 0u) << why;
    EXPECT_NE(why.find("cannot create the folder " + folder.string()), std::string::npos) << why;
    EXPECT_NE(why.find(std::strerror(ENOTDIR)), std::string::npos) << why;
    EXPECT_TRUE(store.getAllResults().empty());
    // lastError carries the same cause after the read, not a bare "not open".
    EXPECT_NE(store.lastError().find(std::strerror(ENOTDIR)), std::string::npos) << store.lastError();
}

// The results screen reads while the run inserts: a read that succeeds in
// between must not wipe out why the insert failed.
TEST(ResultsDatabase, AFailedInsertKeepsItsReasonWhateverRunsNext) {
    TempDir dir;
    const auto file = (dir / "h.db").string();
    {
        ResultsDatabase first(file);
        ASSERT_TRUE(first.insertData(ResultItem(-1, 5, 1, 1, 1, 1, "2026-01-01 00:00:00")));
    }
    // Another tool froze the history: reads work, inserts are refused.
    rawExec(file,
            "CREATE TRIGGER frozen BEFORE INSERT ON results "
            "BEGIN SELECT RAISE(ABORT, 'history is frozen'); END");
    ResultsDatabase store(file);
    const auto write = store.insertData(ResultItem(-1, 6, 1, 1, 1, 1, "2026-01-02 00:00:00"));
    // A read on another thread succeeds between the failed insert and the checks.
    std::thread reader([&] { EXPECT_EQ(store.getAllResults().size(), 1u); });
    reader.join();
    EXPECT_FALSE(write);
    // The error is the operation prefix followed by the message raised by the trigger.
    EXPECT_EQ(write.error, "cannot insert result: history is frozen");
    EXPECT_TRUE(write.notice.empty());
    // lastError is empty after the successful read; the reason for the failed insert lives only in
    // its returned value.
    EXPECT_EQ(store.lastError(), "");
    EXPECT_TRUE(setAside(std::filesystem::path(file)).empty());  // refused, not damaged: nothing put aside
}

TEST(ResultsDatabase, SharedStoreLivesInTheApplicationSupportFolderOfTheBundle) {
    TempDir dir;
    // XDG_DATA_HOME points at the temporary folder for this test and is restored at scope exit, so
    // defaultFilePath resolves under it.
    testing::ScopedEnv data("XDG_DATA_HOME", dir.str());
    const auto want = dir / "org.norvale.ratemark/ratemark_database.db";
    EXPECT_EQ(ResultsDatabase::defaultFilePath(), want.string());

    // Only this test touches the shared store, so it opens here, in the sandbox.
    ResultsDatabase& shared = ResultsDatabase::database();
    // database() returns the same object on every call.
    EXPECT_EQ(&shared, &ResultsDatabase::database());
    EXPECT_EQ(shared.filePath(), want.string());
    EXPECT_TRUE(shared.isOpen()) << shared.lastError();
    EXPECT_TRUE(std::filesystem::exists(want));
}

}  // namespace
}  // namespace ratemark
