/*
 * Issues random checksum keys and later finds which one signed a submission. Each live key has an
 * Entry in keys_ holding its peer, issue time and accepted digests; order_ lists keys in issue
 * order for expiry and for the newest-first search, and byPeer_ lists each peer's keys for its
 * quota. The lists can briefly hold keys already dropped from keys_, so every reader checks keys_.
 * Only issue removes expired keys; knows and findKey test the age themselves. findKey copies
 * candidates under the mutex but hashes outside it, so a key can vanish before markAccepted, which
 * then returns false.
 */
#include "KeyRegistry.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Random.h"

namespace ratemark::server {

KeyRegistry::KeyRegistry(Limits limits, std::function<Clock::time_point()> clock)
    : limits_(limits), clock_(std::move(clock)) {
    if (limits_.perPeer == 0) limits_.perPeer = 1;
    // A capacity of zero would make every issue return nothing, so both limits are raised to at
    // least one key.
    if (limits_.capacity == 0) limits_.capacity = 1;
}

// Removes the key from keys_ and byPeer_ only; its order_ entry stays until expire pops it or
// issue compacts order_. An emptied peer list is erased, so byPeer_ does not keep one entry per
// peer ever seen.
void KeyRegistry::forget(const std::string& key) {
    auto it = keys_.find(key);
    if (it == keys_.end()) return;
    auto peer = byPeer_.find(it->second.peer);
    if (peer != byPeer_.end()) {
        auto& list = peer->second;
        list.erase(std::find(list.begin(), list.end(), key));
        if (list.empty()) byPeer_.erase(peer);
    }
    keys_.erase(it);
}

// order_ is in issue order, so the first key still within its lifetime means every later one is
// too, as long as the clock never goes back. With lifetime 3600 s, a key issued at t=0 is
// forgotten once now reaches 3600 s, because 3600 < 3600 fails. Entries no longer in keys_ are
// simply popped.
void KeyRegistry::expire(Clock::time_point now) {
    while (!order_.empty()) {
        auto it = keys_.find(order_.front());
        if (it != keys_.end() && now - it->second.issuedAt < limits_.lifetime) break;
        if (it != keys_.end()) forget(order_.front());
        order_.pop_front();
    }
}

std::optional<std::string> KeyRegistry::issue(const std::string& peer) {
    static constexpr char hex[] = "0123456789abcdef";
    while (true) {
        std::string key;
        key.reserve(32);
        // Four random words of eight nibbles each give 32 digits, lowest nibble first. This runs
        // outside the lock, and a repeat loops back here for a new draw.
        for (int word = 0; word < 4; ++word) {
            std::uint32_t r = rnd::random32();
            for (int nibble = 0; nibble < 8; ++nibble, r >>= 4) key += hex[r & 0xf];
        }
        std::lock_guard lock(mutex_);
        auto now = clock_();
        expire(now);
        if (keys_.count(key)) continue;  // a repeat is 2^-128 likely; keeps the map exact
        // This peer's own oldest keys are dropped before the capacity test. A peer at its quota
        // therefore still gets a key when the registry is full, and a refusal never drops
        // anything.
        for (auto it = byPeer_.find(peer);
             it != byPeer_.end() && it->second.size() >= limits_.perPeer; it = byPeer_.find(peer))
            forget(it->second.front());
        if (keys_.size() >= limits_.capacity) return std::nullopt;
        keys_.emplace(key, Entry{peer, now, {}});
        byPeer_[peer].push_back(key);
        order_.push_back(key);
        // Forgotten keys linger in order_ until they reach its front; keep
        // that bounded when one peer churns through its own quota.
        if (order_.size() > 2 * limits_.capacity + 16) {
            std::deque<std::string> live;
            for (auto& k : order_)
                if (keys_.count(k)) live.push_back(std::move(k));
            order_.swap(live);
        }
        return key;
    }
}

bool KeyRegistry::knows(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(std::string(key));
    // Expiry runs only in issue, so an outdated key can still be in the map; the age test here
    // reports it as unknown.
    return it != keys_.end() && clock_() - it->second.issuedAt < limits_.lifetime;
}

std::size_t KeyRegistry::size() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
}

std::optional<std::string> KeyRegistry::findKey(std::string_view prefix, std::string_view hash,
                                                const std::string& peer) const {
    std::vector<std::string> candidates;
    {
        std::lock_guard lock(mutex_);
        auto now = clock_();
        auto live = [&](const std::string& k) {
            auto it = keys_.find(k);
            return it != keys_.end() && now - it->second.issuedAt < limits_.lifetime;
        };
        candidates.reserve(keys_.size());
        auto own = byPeer_.find(peer);
        if (own != byPeer_.end())
            for (auto k = own->second.rbegin(); k != own->second.rend(); ++k)
                if (live(*k)) candidates.push_back(*k);
        for (auto k = order_.rbegin(); k != order_.rend(); ++k) {
            if (!live(*k)) continue;
            if (own != byPeer_.end() && keys_.at(*k).peer == peer) continue;
            candidates.push_back(*k);
        }
    }
    using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    Ctx base(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Ctx work(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The prefix goes through MD5 once into base. Each candidate copies that state and adds only
    // its key. Any failing digest call ends the search with nothing.
    if (!base || !work || EVP_DigestInit_ex(base.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(base.get(), prefix.data(), prefix.size()) != 1)
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    for (const auto& key : candidates) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_MD_CTX_copy_ex(work.get(), base.get()) != 1 ||
            EVP_DigestUpdate(work.get(), key.data(), key.size()) != 1 ||
            EVP_DigestFinal_ex(work.get(), digest, &length) != 1 || length != 16)
            return std::nullopt;
        char text[32];
        // Lowercase hex of the 16-byte digest, high nibble first. A hash written in uppercase can
        // therefore never match.
        for (unsigned i = 0; i < 16; ++i) {
            text[2 * i] = hex[digest[i] >> 4];
            text[2 * i + 1] = hex[digest[i] & 0xf];
        }
        if (std::string_view(text, 32) == hash) return key;
    }
    return std::nullopt;
}

bool KeyRegistry::markAccepted(const std::string& key, const std::string& digest) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(key);
    if (it == keys_.end()) return false;
    // insert reports false for a digest already present under this key, which is how a replay
    // shows. unmarkAccepted lets a caller withdraw the mark again.
    return it->second.accepted.insert(digest).second;
}

void KeyRegistry::unmarkAccepted(const std::string& key, const std::string& digest) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(key);
    if (it != keys_.end()) it->second.accepted.erase(digest);
}

}  // namespace ratemark::server
