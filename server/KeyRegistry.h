#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ratemark::server {

// Checksum keys handed out by init answers of this process. The client never
// sends its key back, so a submission is matched by trying the remembered
// keys. Keys are kept for `lifetime`, whoever else asks for keys meanwhile:
// one peer group (see peerGroup) holds at most `perPeer` of them and loses
// its own oldest beyond that, and past `capacity` in all no key is issued
// at all rather than dropping one somebody is still measuring with.
class KeyRegistry {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::seconds lifetime{3600};
        std::size_t perPeer = 64;
        std::size_t capacity = 100000;
    };

    explicit KeyRegistry(Limits limits, std::function<Clock::time_point()> clock = Clock::now);

    // A fresh random key of 32 lowercase hexadecimal digits, remembered for
    // `peer`; nothing when the registry is full.
    std::optional<std::string> issue(const std::string& peer);
    bool knows(std::string_view key) const;
    std::size_t size() const;

    // The key k for which MD5(prefix + k) is `hash`: the keys of `peer`
    // first, then every other, newest first. The prefix (up to a megabyte)
    // is hashed once; each key costs only the last block.
    std::optional<std::string> findKey(std::string_view prefix, std::string_view hash,
                                       const std::string& peer = {}) const;

    // Records that a submission with this digest was accepted under `key`;
    // false when it already was (a replay) or the key is gone.
    bool markAccepted(const std::string& key, const std::string& digest);
    void unmarkAccepted(const std::string& key, const std::string& digest);

  private:
    struct Entry {
        std::string peer;
        Clock::time_point issuedAt;
        std::set<std::string> accepted;  // digests of submissions taken under this key
    };
    void expire(Clock::time_point now);
    void forget(const std::string& key);

    Limits limits_;
    std::function<Clock::time_point()> clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> keys_;
    std::deque<std::string> order_;  // issue order; may hold keys already forgotten
    std::unordered_map<std::string, std::deque<std::string>> byPeer_;  // issue order per peer
};

}  // namespace ratemark::server
