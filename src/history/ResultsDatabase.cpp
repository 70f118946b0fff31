#include "history/ResultsDatabase.h"

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/BundleInfo.h"
#include "platform/StandardPaths.h"

namespace ratemark {

namespace {

constexpr const char* kFileName = "ratemark_database.db";
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS results(id INTEGER PRIMARY KEY AUTOINCREMENT, latency INT, jitter INT, "
    "download INT, upload INT, connection_type INT, date_time STRING NOT NULL)";
constexpr const char* kSelectAll = "SELECT * FROM results ORDER BY id DESC";
constexpr const char* kInsert =
    "INSERT INTO results (latency, jitter, download, upload, connection_type, date_time) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kDelete = "DELETE FROM results WHERE id=?;";
// Another instance of the program may hold the write lock for a moment.
constexpr int kBusyTimeoutMs = 5000;

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Throughput columns may hold REAL values written by other tools; a value
// outside the 32-bit range (or NaN) must not turn into undefined behaviour.
std::int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

// The store cannot be used at all, as opposed to being busy or unwritable for a moment.
bool unreadable(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// "<file>.unreadable-20261213-011500", with "-2", "-3"… when that name is taken.
std::filesystem::path asideName(const std::filesystem::path& file) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path base = file;
    base += std::string(".unreadable-") + stamp;
    std::filesystem::path candidate = base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec) && n < 1000; ++n) {
        candidate = base;
        candidate += "-" + std::to_string(n);
    }
    return candidate;
}

}  // namespace

ResultsDatabase& ResultsDatabase::database() {
    static ResultsDatabase shared(defaultFilePath());
    return shared;
}

std::string ResultsDatabase::defaultFilePath() {
    std::filesystem::path folder =
        std::filesystem::path(paths::applicationSupportDirectory()) / bundle::bundleIdentifier();
    return (folder / kFileName).string();
}

ResultsDatabase::ResultsDatabase(std::string filePath) : filePath_(std::move(filePath)) {
    std::lock_guard lock(mutex_);
    open();
}

ResultsDatabase::~ResultsDatabase() {
    if (db_) sqlite3_close_v2(db_);
}

void ResultsDatabase::open(bool mayStartOver) {
    std::filesystem::path parent = std::filesystem::path(filePath_).parent_path();
    std::string folderProblem;
    if (!parent.empty()) {
        // SQLite would only say "unable to open database file"; the folder's own error says why.
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) folderProblem = "cannot create the folder " + parent.string() + ": " + ec.message();
    }

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(filePath_.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        openError_ = "cannot open " + filePath_ + ": " +
                     (!folderProblem.empty() ? folderProblem : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        lastError_ = openError_;
        sqlite3_close_v2(db);
        return;
    }
    openError_.clear();
    db_ = db;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    if (int rc = createTable(); unreadable(rc) && mayStartOver) startOver(sqlite3_errstr(rc));
}

bool ResultsDatabase::ensureTable() const { return createTable() == SQLITE_OK; }

int ResultsDatabase::createTable() const {
    if (ready_) return SQLITE_OK;
    if (!db_) return SQLITE_CANTOPEN;
    // Run even when the file existed: a file left empty by a crash would
    // otherwise never get its table and every later result would be lost.
    // An existing table is left as it is. Retried by later calls, so a lock
    // held by another process at start-up costs nothing lasting.
    char* message = nullptr;
    int rc = sqlite3_exec(db_, kCreateTable, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        lastError_ = "cannot use " + filePath_ + ": " + (message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return rc;
    }
    ready_ = true;
    return SQLITE_OK;
}

bool ResultsDatabase::startOver(const std::string& reason) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    ready_ = false;
    const std::filesystem::path file(filePath_);
    const std::filesystem::path aside = asideName(file);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        lastError_ = "cannot use " + filePath_ + ": " + reason + "; cannot rename it aside: " + ec.message();
        return false;
    }
    notice_ = "the history file " + filePath_ + " could not be read (" + reason + "); it was kept as " +
              aside.string() + " and a new history was started";
    open(false);
    return ready_;
}

void ResultsDatabase::fail(const std::string& what) const {
    lastError_ = failure(what);
}

std::string ResultsDatabase::failure(const std::string& what) const {
    return what + ": " +
           (db_ ? std::string(sqlite3_errmsg(db_)) : !openError_.empty() ? openError_ : "database not open");
}

std::vector<ResultItem> ResultsDatabase::getAllResults() const {
    std::lock_guard lock(mutex_);
    std::vector<ResultItem> items;
    lastError_.clear();
    sqlite3_stmt* raw = nullptr;
    if (!ensureTable() || sqlite3_prepare_v2(db_, kSelectAll, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        fail("cannot read results");
        return items;
    }
    Statement stmt(raw);
    // A file made by another tool may have fewer columns; missing ones read as defaults.
    const int columns = sqlite3_column_count(raw);
    auto intAt = [&](int i) { return i < columns ? sqlite3_column_int(raw, i) : -1; };
    auto doubleAt = [&](int i) { return i < columns ? sqlite3_column_double(raw, i) : -1.0; };

    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        ResultItem item;
        item.resultID = intAt(0);
        item.latency = intAt(1);
        item.jitter = intAt(2);
        item.download = truncateToInt32(doubleAt(3));
        item.upload = truncateToInt32(doubleAt(4));
        item.connectionType = intAt(5);
        const unsigned char* text = columns > 6 ? sqlite3_column_text(raw, 6) : nullptr;
        if (text) item.dateTime = reinterpret_cast<const char*>(text);
        items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) fail("reading results stopped");
    return items;
}

ResultsDatabase::Write ResultsDatabase::insertData(const ResultItem& item) {
    std::lock_guard lock(mutex_);
    Write write;
    // Damage found only now still must not cost this result: once aside, once more.
    for (bool again = true;; again = false) {
        int rc = insertRow(item);
        if (rc == SQLITE_DONE) {
            write.written = true;
            write.notice = std::exchange(notice_, {});
            return write;
        }
        write.error = failure("cannot insert result");
        if (!again || !unreadable(rc)) return write;
        lastError_.clear();
        if (!startOver(sqlite3_errstr(rc))) {
            // The rename's failure says more than the insert's.
            if (!lastError_.empty()) write.error = lastError_;
            return write;
        }
    }
}

int ResultsDatabase::insertRow(const ResultItem& item) {
    sqlite3_stmt* raw = nullptr;
    if (int rc = createTable(); rc != SQLITE_OK) return rc;
    if (int rc = sqlite3_prepare_v2(db_, kInsert, -1, &raw, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return rc;
    }
    Statement stmt(raw);
    // Integers into the INT columns and the date as text: the same stored
    // types that quoted literals get through column affinity.
    sqlite3_bind_int(raw, 1, item.latency);
    sqlite3_bind_int(raw, 2, item.jitter);
    sqlite3_bind_int(raw, 3, item.download);
    sqlite3_bind_int(raw, 4, item.upload);
    sqlite3_bind_int(raw, 5, item.connectionType);
    sqlite3_bind_text(raw, 6, item.dateTime.c_str(), static_cast<int>(item.dateTime.size()), SQLITE_TRANSIENT);
    return sqlite3_step(raw);
}

bool ResultsDatabase::deleteData(std::int32_t resultID) {
    std::lock_guard lock(mutex_);
    lastError_.clear();
    sqlite3_stmt* raw = nullptr;
    if (!ensureTable() || sqlite3_prepare_v2(db_, kDelete, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        fail("cannot delete result");
        return false;
    }
    Statement stmt(raw);
    sqlite3_bind_int(raw, 1, resultID);
    if (sqlite3_step(raw) != SQLITE_DONE) {
        fail("cannot delete result");
        return false;
    }
    return true;
}

bool ResultsDatabase::isOpen() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr && ready_;
}

std::string ResultsDatabase::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::string ResultsDatabase::takeNotice() {
    std::lock_guard lock(mutex_);
    return std::exchange(notice_, {});
}

}  // namespace ratemark
