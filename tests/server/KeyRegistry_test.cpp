/*
 * Tests KeyRegistry under an injected clock: per-peer quotas, total capacity, key lifetime and the
 * once-per-key acceptance of a submission. FakeClock hands the registry a lambda that reads its
 * `now`, so a test moves registry time by advancing that field. matches mimics how the server
 * finds a key: it hashes a fixed prefix plus the key with MD5 and asks findKey which remembered
 * key yields that hash.
 */
#include "KeyRegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Digest.h"

using namespace std::chrono_literals;
using ratemark::server::KeyRegistry;

namespace {

struct FakeClock {
    KeyRegistry::Clock::time_point now{std::chrono::hours(1)};
    std::function<KeyRegistry::Clock::time_point()> fn() {
        // The lambda captures this, so the FakeClock must outlive the registry; each test declares
        // it first.
        return [this] { return now; };
    }
};

bool matches(const KeyRegistry& keys, const std::string& key, const std::string& peer = "") {
    std::string prefix = "mresult-some-fields";
    // findKey is given the signed prefix and the hash and yields the key whose MD5 matches; the
    // peer is passed along with them.
    auto found = keys.findKey(prefix, ratemark::digest::md5Hex(prefix + key), peer);
    return found && *found == key;
}

}  // namespace

TEST(KeyRegistry, AFloodFromAnotherPeerNeverEvictsAKeyInUse) {
    FakeClock clock;
    // Settings in order: lifetime, keys per address, keys in total.
    KeyRegistry keys({std::chrono::seconds(600), 64, 100000}, clock.fn());
    auto mine = keys.issue("192.0.2.1");
    ASSERT_TRUE(mine);
    for (int i = 0; i < 10000; ++i) {
        clock.now += 1ms;
        ASSERT_TRUE(keys.issue("198.51.100.7"));
    }
    EXPECT_TRUE(keys.knows(*mine));
    EXPECT_TRUE(matches(keys, *mine, "192.0.2.1"));
    // The flooding peer only ever held its own quota.
    EXPECT_EQ(keys.size(), 65u);
    // A client whose address changed since its init is still matched.
    EXPECT_TRUE(matches(keys, *mine, "203.0.113.9"));
}

TEST(KeyRegistry, KeysLiveForTheirLifetimeThenGo) {
    FakeClock clock;
    KeyRegistry keys({std::chrono::seconds(600), 64, 100000}, clock.fn());
    auto key = keys.issue("192.0.2.1");
    ASSERT_TRUE(key);
    // Still valid at 599 s; at 600 s it is gone, so a key lives strictly less than its lifetime.
    clock.now += 599s;
    EXPECT_TRUE(matches(keys, *key, "192.0.2.1"));
    clock.now += 1s;
    EXPECT_FALSE(keys.knows(*key));
    EXPECT_FALSE(matches(keys, *key, "192.0.2.1"));
    // Expired entries are dropped when a key is issued, leaving only the new one.
    keys.issue("192.0.2.2");  // purges what has expired
    EXPECT_EQ(keys.size(), 1u);
}

TEST(KeyRegistry, AFullRegistryRefusesNewKeysAndKeepsTheIssuedOnes) {
    FakeClock clock;
    // 2 keys per peer and 6 in all, so three peers with two keys each fill the registry.
    KeyRegistry keys({std::chrono::seconds(600), 2, 6}, clock.fn());
    std::vector<std::string> issued;
    for (int peer = 0; peer < 3; ++peer)
        for (int i = 0; i < 2; ++i) issued.push_back(*keys.issue("10.0.0." + std::to_string(peer)));
    // The registry is full, so a new peer gets no key.
    EXPECT_FALSE(keys.issue("10.0.0.9"));
    for (const auto& k : issued) EXPECT_TRUE(keys.knows(k));
    // A peer at its quota still gets a key in exchange for its own oldest.
    auto again = keys.issue("10.0.0.0");
    ASSERT_TRUE(again);
    EXPECT_FALSE(keys.knows(issued[0]));
    EXPECT_TRUE(keys.knows(issued[1]));
    // After 600 s all six have expired, so there is room again.
    clock.now += 600s;  // all expired: room again
    EXPECT_TRUE(keys.issue("10.0.0.9"));
}

TEST(KeyRegistry, ASubmissionIsAcceptedOncePerKey) {
    KeyRegistry keys({});
    auto key = *keys.issue("192.0.2.1");
    // Acceptance is recorded per key and digest: the first mark succeeds, a repeat fails, another
    // digest succeeds, unmark allows it again, and an unknown key never succeeds.
    EXPECT_TRUE(keys.markAccepted(key, "digest-a"));
    EXPECT_FALSE(keys.markAccepted(key, "digest-a"));
    EXPECT_TRUE(keys.markAccepted(key, "digest-b"));
    keys.unmarkAccepted(key, "digest-a");
    EXPECT_TRUE(keys.markAccepted(key, "digest-a"));
    EXPECT_FALSE(keys.markAccepted("no-such-key", "digest-a"));
}
