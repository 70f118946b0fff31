#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ratemark::server {

// Checksum keys handed out by init answers of this process. The client never
// sends its key back, so a submission is matched by trying the remembered
// keys; the oldest are forgotten once `capacity` is reached.
class KeyRegistry {
  public:
    explicit KeyRegistry(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // A fresh random key of 32 lowercase hexadecimal digits, remembered.
    std::string issue();
    bool knows(std::string_view key) const;
    std::size_t size() const;

    // The key k for which MD5(prefix + k) is `hash`, newest keys first.
    // The prefix (up to a megabyte) is hashed once; each key costs only the
    // last block, so a full registry stays cheap to search.
    std::optional<std::string> findKey(std::string_view prefix, std::string_view hash) const;

  private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<std::string> order_;
    std::unordered_set<std::string> keys_;
};

}  // namespace ratemark::server
