#include "StreamHub.h"

#include "StreamConnection.h"
#include "platform/Random.h"

namespace ratemark::server {

StreamHub::StreamHub(ServerConfig config) : config_(std::move(config)), log_(config_.log) {
    // Random content so that nothing on the path can compress the stream;
    // a cheap generator seeded from the kernel is enough for that.
    downloadBuffer_.resize(config_.downloadChunkBytes == 0 ? 65536 : config_.downloadChunkBytes);
    std::uint64_t state = (std::uint64_t{rnd::random32()} << 32) | rnd::random32() | 1;
    for (char& c : downloadBuffer_) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 24);
    }
}

bool StreamHub::add(const std::shared_ptr<StreamConnection>& connection) {
    std::lock_guard lock(mutex_);
    if (open_.size() >= config_.maxConnections) return false;
    open_.emplace(connection.get(), connection);
    return true;
}

void StreamHub::remove(const StreamConnection* connection) {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
    if (open_.empty()) emptied_.notify_all();
}

bool StreamHub::waitUntilEmpty(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return emptied_.wait_until(lock, deadline, [this] { return open_.empty(); });
}

std::size_t StreamHub::activeCount() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

void StreamHub::closeAll() {
    std::vector<std::shared_ptr<StreamConnection>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& [raw, weak] : open_)
            if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
    for (auto& c : live) c->requestClose("server stopping");
}

StreamStats StreamHub::stats() const {
    StreamStats s;
    s.accepted = accepted.load();
    s.refused = refused.load();
    s.active = activeCount();
    s.downloadBytes = downloadBytes.load();
    s.uploadBytes = uploadBytes.load();
    s.probesAnswered = probesAnswered.load();
    s.badRequests = badRequests.load();
    s.idleClosed = idleClosed.load();
    return s;
}

}  // namespace ratemark::server
