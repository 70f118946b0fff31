#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ServerConfig.h"
#include "ServerLog.h"

namespace ratemark::server {

class StreamConnection;

// A snapshot of the stream ports' counters.
struct StreamStats {
    std::uint64_t accepted = 0;        // connections taken into service
    std::uint64_t refused = 0;         // connections closed at once because of the cap
    std::uint64_t evicted = 0;         // idle connections closed to make room for a new one
    std::uint64_t active = 0;          // connections open now
    std::uint64_t downloadBytes = 0;   // bytes sent on download streams
    std::uint64_t uploadBytes = 0;     // bytes received on upload streams (request lines excluded)
    std::uint64_t probesAnswered = 0;  // probe lines answered
    std::uint64_t badRequests = 0;  // connections closed for a missing, bad or over-long first line
    std::uint64_t idleClosed = 0;   // connections closed by the idle time-out
};

// What all connections of one stream server share: settings, the read-only
// download buffer, counters and the list of open connections (for shutdown).
class StreamHub {
  public:
    explicit StreamHub(ServerConfig config);

    const ServerConfig& config() const { return config_; }
    const ServerLog& log() const { return log_; }
    const std::vector<char>& downloadBuffer() const { return downloadBuffer_; }

    // Connections without progress for this long may be closed to make room.
    static constexpr std::chrono::milliseconds kEvictableAfter{1000};

    struct Admission {
        bool admitted = false;
        std::shared_ptr<StreamConnection> evicted;  // to be closed by the caller; may be null
    };
    // Admits a connection from `peer` (see peerGroup) within the per-peer
    // and the overall cap. At either cap an idle connection of that scope
    // (one still without a request line first, then the longest idle) gives
    // way; without one the newcomer is refused.
    Admission add(const std::shared_ptr<StreamConnection>& connection, const std::string& peer);
    void remove(const StreamConnection* connection);
    std::size_t activeCount() const;
    // True when every connection has gone before `deadline`.
    bool waitUntilEmpty(std::chrono::steady_clock::time_point deadline);
    // Asks every open connection to close (each on its own strand).
    void closeAll();

    StreamStats stats() const;

    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> evicted{0};
    std::atomic<std::uint64_t> downloadBytes{0};
    std::atomic<std::uint64_t> uploadBytes{0};
    std::atomic<std::uint64_t> probesAnswered{0};
    std::atomic<std::uint64_t> badRequests{0};
    std::atomic<std::uint64_t> idleClosed{0};

  private:
    ServerConfig config_;
    ServerLog log_;
    std::vector<char> downloadBuffer_;
    mutable std::mutex mutex_;
    std::condition_variable emptied_;
    struct Open {
        std::weak_ptr<StreamConnection> connection;
        std::string peer;
    };
    // Caller holds mutex_. Null when nothing in scope is idle enough.
    std::shared_ptr<StreamConnection> takeIdle(const std::string* peer);
    void forget(std::unordered_map<const StreamConnection*, Open>::iterator it);

    std::unordered_map<const StreamConnection*, Open> open_;
    std::unordered_map<std::string, std::size_t> perPeer_;
};

}  // namespace ratemark::server
