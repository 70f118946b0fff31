#include "platform/Random.h"

#include <gtest/gtest.h>

#include <set>

namespace ratemark {
namespace {

TEST(Random, UniformStaysInRangeAndReachesEveryValue) {
    EXPECT_EQ(rnd::uniform(0), 0u);
    EXPECT_EQ(rnd::uniform(1), 0u);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t v = rnd::uniform(62);
        ASSERT_LT(v, 62u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 62u);
}

TEST(Random, UniformHasNoModuloBias) {
    // With a plain `r % n` and n = 3 * 2^30, results below 2^30 would come up half
    // of the time instead of a third.
    constexpr std::uint32_t n = 3u << 30;
    constexpr int draws = 6000;
    int low = 0;
    for (int i = 0; i < draws; ++i) {
        if (rnd::uniform(n) < (1u << 30)) ++low;
    }
    double share = static_cast<double>(low) / draws;
    EXPECT_GT(share, 0.28);
    EXPECT_LT(share, 0.39);
}

TEST(Random, Random32UsesAllBits) {
    std::uint32_t orBits = 0;
    std::uint32_t andBits = ~0u;
    for (int i = 0; i < 256; ++i) {
        std::uint32_t v = rnd::random32();
        orBits |= v;
        andBits &= v;
    }
    EXPECT_EQ(orBits, ~0u);
    EXPECT_EQ(andBits, 0u);
}

}  // namespace
}  // namespace ratemark
