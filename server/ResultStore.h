#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace ratemark::server {

// One submission as received, with the server's verdict.
struct SubmissionRecord {
    std::string remoteAddress;  // client address as seen by the server
    bool accepted = false;      // every check passed
    int httpStatus = 0;         // status of the answer given
    std::string error;          // why it was rejected; empty when accepted
    std::vector<std::pair<std::string, std::string>> fields;  // form fields as sent
    std::string matchedKey;  // the issued key the checksum matched; empty if none
    std::string rawBody;     // whole body, kept for rejected submissions only
};

// SQLite store of every "action=mresult" submission. Safe to use from the
// HTTP worker threads at once.
class ResultStore {
  public:
    ResultStore() = default;
    ~ResultStore();
    ResultStore(const ResultStore&) = delete;
    ResultStore& operator=(const ResultStore&) = delete;

    // Opens (creating if needed) the database at `path`; ":memory:" works.
    bool open(const std::string& path, std::string& error);
    // Row id of the stored submission, or nothing when it could not be stored.
    std::optional<std::int64_t> insert(const SubmissionRecord& record);
    // Newest first, at most `limit` rows, each an object of texts (id a number).
    nlohmann::json list(int limit) const;

  private:
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace ratemark::server
