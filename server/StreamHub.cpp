/*
 * Holds the state the stream connections share: a random download buffer filled once at
 * construction, a map of open connections keyed by raw pointer, a per-peer count kept beside it,
 * and atomic counters. add runs under mutex_. When a cap is hit, it calls takeIdle, which removes
 * one stale connection from both maps through forget so the caller can close it. remove undoes the
 * counting and wakes waitUntilEmpty once open_ is empty. closeAll copies the live connections out
 * under the lock and calls requestClose only after releasing it.
 */
#include "StreamHub.h"

#include <algorithm>

#include "StreamConnection.h"
#include "platform/Random.h"

namespace ratemark::server {

StreamHub::StreamHub(ServerConfig config) : config_(std::move(config)), log_(config_.log) {
    // Random content so that nothing on the path can compress the stream;
    // a cheap generator seeded from the kernel is enough for that.
    downloadBuffer_.resize(config_.downloadChunkBytes == 0 ? 65536 : config_.downloadChunkBytes);
    // OR-ing in 1 keeps the xorshift state nonzero; a zero state would stay zero and fill the
    // buffer with zero bytes.
    std::uint64_t state = (std::uint64_t{rnd::random32()} << 32) | rnd::random32() | 1;
    for (char& c : downloadBuffer_) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each byte takes bits 24 to 31 of the freshly shifted state.
        c = static_cast<char>(state >> 24);
    }
}

StreamHub::Admission StreamHub::add(const std::shared_ptr<StreamConnection>& connection,
                                    const std::string& peer) {
    Admission out;
    std::lock_guard lock(mutex_);
    // A configured per-peer cap of 0 still admits one connection per peer.
    std::size_t perPeerCap = std::max<std::size_t>(1, config_.maxConnectionsPerAddress);
    auto count = perPeer_.find(peer);
    // A peer at its own cap may only displace one of its own idle connections, even when the
    // overall cap is also reached.
    if (count != perPeer_.end() && count->second >= perPeerCap) {
        out.evicted = takeIdle(&peer);
        if (!out.evicted) return out;
    } else if (open_.size() >= config_.maxConnections) {
        out.evicted = takeIdle(nullptr);
        if (!out.evicted) return out;
    }
    // takeIdle has already dropped the evicted entry, so both counts stay within their caps after
    // this insert.
    open_.emplace(connection.get(), Open{connection, peer});
    ++perPeer_[peer];
    out.admitted = true;
    return out;
}

std::shared_ptr<StreamConnection> StreamHub::takeIdle(const std::string* peer) {
    auto now = std::chrono::steady_clock::now();
    auto best = open_.end();
    std::shared_ptr<StreamConnection> chosen;
    // Rank: waiting for a request line beats any stream; then the oldest.
    std::pair<bool, std::chrono::steady_clock::time_point> bestRank{false, {}};
    // Rank pairs compare first on the flag, then on the time. A connection waiting for its request
    // line ranks {false, t}, which beats any streaming one at {true, t'}. Among equals, the
    // earlier time point is smaller, so the longest idle wins.
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (peer && it->second.peer != *peer) continue;
        auto c = it->second.connection.lock();
        // Expired entries are skipped here, not erased.
        if (!c) continue;
        bool waiting = c->awaitingRequest();
        auto since = waiting ? c->startedAt() : c->lastProgress();
        // Anything that started or progressed within the last kEvictableAfter (1000 ms) is never
        // chosen.
        if (now - since < kEvictableAfter) continue;
        std::pair<bool, std::chrono::steady_clock::time_point> rank{!waiting, since};
        if (!chosen || rank < bestRank) {
            best = it;
            chosen = std::move(c);
            bestRank = rank;
        }
    }
    // Erasing only after the loop keeps the iteration valid.
    if (chosen) forget(best);
    return chosen;
}

void StreamHub::forget(std::unordered_map<const StreamConnection*, Open>::iterator it) {
    auto count = perPeer_.find(it->second.peer);
    // A count that reaches zero is erased, so perPeer_ holds only peers that have open
    // connections.
    if (count != perPeer_.end() && --count->second == 0) perPeer_.erase(count);
    open_.erase(it);
}

void StreamHub::remove(const StreamConnection* connection) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(connection);
    if (it != open_.end()) forget(it);
    // Waiters are woken whenever the map is empty, even if this pointer was not found.
    if (open_.empty()) emptied_.notify_all();
}

bool StreamHub::waitUntilEmpty(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate form returns true at once if already empty and ignores spurious wake-ups. It
    // returns false only when the deadline passes with entries left.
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
        // Strong references are taken under the lock, and requestClose is called after it is
        // released.
        for (auto& [raw, entry] : open_)
            if (auto strong = entry.connection.lock()) live.push_back(std::move(strong));
    }
    for (auto& c : live) c->requestClose("server stopping");
}

StreamStats StreamHub::stats() const {
    StreamStats s;
    s.accepted = accepted.load();
    s.refused = refused.load();
    s.evicted = evicted.load();
    // Each counter is loaded separately, so the fields are not one consistent snapshot.
    s.active = activeCount();
    s.downloadBytes = downloadBytes.load();
    s.uploadBytes = uploadBytes.load();
    s.probesAnswered = probesAnswered.load();
    s.badRequests = badRequests.load();
    s.idleClosed = idleClosed.load();
    return s;
}

}  // namespace ratemark::server
