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
    std::string rawBody;     // body of a rejected submission; stored as an excerpt
};

// SQLite store of every "action=mresult" submission. Safe to use from the
// HTTP worker threads at once.
class ResultStore {
  public:
    ResultStore() = default;
    ~ResultStore();
    ResultStore(const ResultStore&) = delete;
    ResultStore& operator=(const ResultStore&) = delete;

    // A rejected submission costs no credentials, so what it may leave on
    // disk is bounded: each field and the raw body are cut to these sizes,
    // and a cut body is marked with its full length and SHA-256.
    static constexpr std::size_t kRejectedFieldBytes = 1024;
    static constexpr std::size_t kRejectedBodyBytes = 2048;

    // Opens (creating if needed) the database at `path`; ":memory:" works.
    bool open(const std::string& path, std::string& error);
    // Row id of the stored submission, or nothing when it could not be stored.
    std::optional<std::int64_t> insert(const SubmissionRecord& record);
    // Newest first, at most `limit` rows, each an object of texts (id a number).
    nlohmann::json list(int limit) const;
    // Up to `count` rows with an id below `beforeId`, newest first; the way to
    // walk a long listing without holding it all.
    nlohmann::json page(std::int64_t beforeId, int count) const;

  private:
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace ratemark::server
