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

    // Adds a connection unless the cap is reached; false = refuse it.
    bool add(const std::shared_ptr<StreamConnection>& connection);
    void remove(const StreamConnection* connection);
    std::size_t activeCount() const;
    // True when every connection has gone before `deadline`.
    bool waitUntilEmpty(std::chrono::steady_clock::time_point deadline);
    // Asks every open connection to close (each on its own strand).
    void closeAll();

    StreamStats stats() const;

    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> refused{0};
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
    std::unordered_map<const StreamConnection*, std::weak_ptr<StreamConnection>> open_;
};

}  // namespace ratemark::server
