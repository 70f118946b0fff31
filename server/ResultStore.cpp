/*
 * Records every result submission in one SQLite table and reads it back as JSON. `open` must
 * succeed first: it creates or opens the file, sets a busy wait and WAL journaling, and creates
 * the table. `insert` binds a record's verdict, its metadata and its known form fields into one
 * row. `page` and `list` return rows newest first. One mutex guards the handle and serialises each
 * call.
 */
#include "ResultStore.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <ctime>
#include <limits>

#include "platform/Digest.h"

namespace ratemark::server {

namespace {

// The order matters: field i of this list is bound to parameter 8 + i in insert. Each name must
// match a column in kSchema and the form field name it is looked up by.
constexpr std::array<const char*, 15> kFieldColumns = {
    "action",   "session",          "latency", "jitter",    "download",
    "upload",   "server",           "socket",  "longitude", "latitude",
    "accuracy", "coordinates_mode", "misc",    "custom",    "hash"};

// IF NOT EXISTS lets open run on an existing file. The form-field columns are nullable because a
// submission may lack any of them, while the verdict columns are always filled by insert.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS submissions("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " received_at TEXT NOT NULL,"
    " remote_addr TEXT NOT NULL,"
    " verdict TEXT NOT NULL,"
    " http_status INTEGER NOT NULL,"
    " error TEXT NOT NULL,"
    " action TEXT, session TEXT, latency TEXT, jitter TEXT, download TEXT, upload TEXT,"
    " server TEXT, socket TEXT, longitude TEXT, latitude TEXT, accuracy TEXT,"
    " coordinates_mode TEXT, misc TEXT, custom TEXT, hash TEXT,"
    " matched_key TEXT NOT NULL,"
    " raw_body TEXT NOT NULL)";

// Gives second resolution in the form YYYY-MM-DDTHH:MM:SSZ, which is 20 characters, so 32 bytes
// leave room. gmtime_r fills the local tm rather than shared static storage.
std::string utcNow() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Finalises the prepared statement on every return path of insert and page, including early
// returns where stmt is still null.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so temporaries such as
// utcNow() or an excerpt may be passed. The explicit length keeps embedded NUL bytes.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// For example, a 5000-byte body with max 2048 becomes its first 2048 bytes followed by "...[cut:
// 5000 bytes, sha256 <hex>]". Text at or under max is returned unchanged.
std::string excerpt(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    return text.substr(0, max) + "...[cut: " + std::to_string(text.size()) + " bytes, sha256 " +
           ratemark::digest::sha256Hex(text) + "]";
}

}  // namespace

ResultStore::~ResultStore() {
    if (db_) sqlite3_close_v2(db_);
}

bool ResultStore::open(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    if (db_) {
        error = "already open";
        return false;
    }
    // On failure sqlite3_open_v2 may still hand back a handle. The branch below reads its message
    // if one was allocated, then closes it and clears db_ so a later open can retry.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open results database " + path + ": " +
                (db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    // Another process (an operator's query) may hold the file for a moment.
    sqlite3_busy_timeout(db_, 5000);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &message);
    sqlite3_free(message);
    message = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        error = "cannot prepare results database " + path + ": " +
                (message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

std::optional<std::int64_t> ResultStore::insert(const SubmissionRecord& record) {
    std::lock_guard lock(mutex_);
    // Before a successful open, or after a failed one, nothing is stored and the caller gets
    // nothing back.
    if (!db_) return std::nullopt;
    std::string sql =
        "INSERT INTO submissions(received_at, remote_addr, verdict, http_status, error, "
        "matched_key, raw_body";
    // This yields 7 fixed placeholders plus one per entry in kFieldColumns, 22 in all. The field
    // placeholders are parameters 8 to 22, in list order.
    for (auto column : kFieldColumns) sql += std::string(", ") + column;
    sql += ") VALUES(?,?,?,?,?,?,?";
    for (std::size_t i = 0; i < kFieldColumns.size(); ++i) sql += ",?";
    sql += ")";
    Statement s;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK)
        return std::nullopt;
    bindText(s.stmt, 1, utcNow());
    bindText(s.stmt, 2, record.remoteAddress);
    bindText(s.stmt, 3, record.accepted ? "accepted" : "rejected");
    sqlite3_bind_int(s.stmt, 4, record.httpStatus);
    bindText(s.stmt, 5, record.error);
    bindText(s.stmt, 6, record.matchedKey);
    // Accepted submissions are kept whole. Rejected ones keep at most kRejectedBodyBytes of body
    // and kRejectedFieldBytes per field, plus the cut marker.
    bindText(s.stmt, 7, record.accepted ? record.rawBody : excerpt(record.rawBody, kRejectedBodyBytes));
    // Each column takes the first form field with its name, and later duplicates are ignored. A
    // column with no matching field stays unbound, which SQLite stores as NULL. Fields whose names
    // are not in kFieldColumns are kept only inside raw_body.
    for (std::size_t i = 0; i < kFieldColumns.size(); ++i) {
        for (const auto& [name, value] : record.fields) {
            if (name == kFieldColumns[i]) {
                bindText(s.stmt, static_cast<int>(8 + i),
                         record.accepted ? value : excerpt(value, kRejectedFieldBytes));
                break;
            }
        }
    }
    if (sqlite3_step(s.stmt) != SQLITE_DONE) return std::nullopt;
    // This is read while the mutex is still held, so the id is this insert's row and not one
    // written by another thread.
    return sqlite3_last_insert_rowid(db_);
}

nlohmann::json ResultStore::list(int limit) const {
    // The largest int64 as the bound lets every id qualify, so this is simply the first page.
    return page(std::numeric_limits<std::int64_t>::max(), limit);
}

nlohmann::json ResultStore::page(std::int64_t beforeId, int count) const {
    nlohmann::json rows = nlohmann::json::array();
    std::lock_guard lock(mutex_);
    if (!db_) return rows;
    Statement s;
    // To continue a listing, pass the smallest id of the previous page as beforeId. The strict
    // less-than makes pages never overlap.
    if (sqlite3_prepare_v2(db_, "SELECT * FROM submissions WHERE id < ? ORDER BY id DESC LIMIT ?",
                           -1, &s.stmt, nullptr) != SQLITE_OK)
        return rows;
    sqlite3_bind_int64(s.stmt, 1, beforeId);
    sqlite3_bind_int(s.stmt, 2, count);
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        nlohmann::json row = nlohmann::json::object();
        int columns = sqlite3_column_count(s.stmt);
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(s.stmt, c);
            // INTEGER columns such as id and http_status become JSON numbers and NULL becomes
            // null. Every other value is returned as a string, with its byte count so embedded
            // NULs survive.
            switch (sqlite3_column_type(s.stmt, c)) {
                case SQLITE_INTEGER:
                    row[name] = sqlite3_column_int64(s.stmt, c);
                    break;
                case SQLITE_NULL:
                    row[name] = nullptr;
                    break;
                default: {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, c));
                    row[name] =
                        std::string(text ? text : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, c)));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace ratemark::server
