#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "session/RunMath.h"

namespace ratemark {
namespace {

TEST(RunMath, JitterIsTheLargestRiseAfterTheFirstSample) {
    struct Case {
        std::vector<std::int64_t> rtts;
        std::int64_t want;
    };
    const Case cases[] = {
        {{20, 25, 22, 30}, 8},  // 25 -> 22 falls, 22 -> 30 rises by 8; 20 -> 25 is never compared
        {{30, 20, 10}, 0},      // only falls: the self-comparison gives 0
        {{5, 100}, 0},          // two samples: the second against itself
        {{7}, -1},
        {{}, -1},
        {{10, 10, 40, 15, 16}, 30},
    };
    for (const auto& [rtts, want] : cases) EXPECT_EQ(RunMath::jitter(rtts), want) << ::testing::PrintToString(rtts);
}

TEST(RunMath, LatencyIsTheTruncatedMedianAtLeastOne) {
    struct Case {
        std::vector<std::int64_t> rtts;
        std::int64_t want;
    };
    const Case cases[] = {
        {{30, 10, 20}, 20},
        {{10, 11}, 10},  // mean of the middle pair, 10.5, truncated
        {{0}, 1},        // a single 0 ms sample still makes a usable latency
        {{0, 0, 0, 1}, 1},
        {{}, 0},  // nothing answered: 0 so that the pretest fails
    };
    for (const auto& [rtts, want] : cases) EXPECT_EQ(RunMath::latency(rtts), want) << ::testing::PrintToString(rtts);
}

TEST(RunMath, MssSubtractsTheHeadersOfTheFirstServersFamily) {
    EXPECT_EQ(RunMath::mss(1500, 6), 1440);
    EXPECT_EQ(RunMath::mss(1500, 4), 1460);
    EXPECT_EQ(RunMath::mss(1500, -2), 1460);  // unresolved host counts as IPv4
    EXPECT_EQ(RunMath::mss(65536, 4), 65496);
}

TEST(RunMath, ScalingTargetStaysBetweenFourAndTheMaximum) {
    struct Case {
        double queue;
        std::int32_t want;
    };
    const Case cases[] = {
        {0.0, 4},
        {4 * 320.0 - 1, 4},
        {5 * 320.0, 5},
        {5.5 * 320.0, 6},  // half rounds away from zero
        {5.49 * 320.0, 5},
        {24 * 320.0 + 1, 24},
        {1e12, 24},
        {-500.0, 4},
        {std::numeric_limits<double>::quiet_NaN(), 4},
    };
    for (const auto& [queue, want] : cases) EXPECT_EQ(RunMath::scalingTarget(queue, 320, 24), want) << queue;
}

TEST(RunMath, BufferDelayNeedsLoadedRttsInBothPhases) {
    struct Case {
        std::int64_t downSum, downCount, upSum, upCount, latency;
        std::int64_t wantDown, wantUp;
    };
    const Case cases[] = {
        {90, 3, 50, 2, 10, 20, 15},   // 30 - 10, 25 - 10
        {90, 3, 0, 0, 10, 0, 0},      // no upload RTT: both 0
        {0, 0, 40, 1, 10, 0, 0},
        {5, 1, 7, 1, 10, 0, 0},       // never negative
        {10, 3, 10, 3, 1, 2, 2},      // integer division: 10 / 3 = 3
        {0, 2, 0, 1, 1, 0, 0},        // 0 ms results count but add nothing
    };
    for (const auto& c : cases) {
        auto delay = RunMath::bufferDelay(c.downSum, c.downCount, c.upSum, c.upCount, c.latency);
        EXPECT_EQ(delay.download, c.wantDown);
        EXPECT_EQ(delay.upload, c.wantUp);
    }
}

TEST(RunMath, RoundingHalvesGoAwayFromZero) {
    struct Case {
        double value;
        std::int32_t want;
    };
    const Case cases[] = {
        {1000.5, 1001}, {1000.49, 1000}, {2.5, 3}, {-2.5, -3}, {0.0, 0},
        {1e20, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(RunMath::roundToInt(value), want) << value;
}

TEST(RunMath, WindowRatesAreKilobitsPerSecond) {
    RunMath::Counters start{1000, 2000, 0, 0};
    RunMath::Counters end{1000 + 125000, 2000 + 250, 0, 500};
    auto rates = RunMath::windowRates(start, end, 1000);
    EXPECT_DOUBLE_EQ(rates[0], 1000.0);  // 125000 B in 1 s = 1000 kbit/s
    EXPECT_DOUBLE_EQ(rates[1], 2.0);
    EXPECT_DOUBLE_EQ(rates[2], 0.0);
    EXPECT_DOUBLE_EQ(rates[3], 4.0);
    auto none = RunMath::windowRates(start, end, 0);
    for (double rate : none) EXPECT_EQ(rate, 0.0);
    // A counter that reads lower at the end (failed read: 0; interface made anew) gives no rate.
    auto back = RunMath::windowRates(start, RunMath::Counters{0, 1500, 0, 500}, 1000);
    EXPECT_EQ(back[0], 0.0);
    EXPECT_EQ(back[1], 0.0);
    EXPECT_DOUBLE_EQ(back[3], 4.0);
}

TEST(RunMath, SpeedsAndRatios) {
    EXPECT_DOUBLE_EQ(RunMath::speedMbps(125000, 1e9), 1.0);  // 1 Mbit in 1 s
    EXPECT_EQ(RunMath::speedMbps(125000, 0), 0.0);
    EXPECT_DOUBLE_EQ(RunMath::resentPercent(5, 1000), 0.5);
    EXPECT_EQ(RunMath::resentPercent(5, 0), 0.0);  // nothing received: 0, not a division by zero
}

TEST(RunMath, PretestSettlesOnlyAfterTwentyOneSamplesOfSlowGrowth) {
    EXPECT_FALSE(RunMath::pretestSettled(20, 100.0, 100.0));
    EXPECT_TRUE(RunMath::pretestSettled(21, 100.0, 104.9));
    EXPECT_FALSE(RunMath::pretestSettled(21, 100.0, 105.0));
    EXPECT_FALSE(RunMath::pretestSettled(40, 100.0, 106.0));  // steady growth keeps going
}

TEST(RunMath, GraphPointEveryFourthTickOfAFifteenSecondPhase) {
    EXPECT_EQ(RunMath::graphTickInterval(15000), 4);
    EXPECT_EQ(RunMath::graphTickInterval(3000), 1);  // would be 0: a modulo by zero
    EXPECT_EQ(RunMath::graphTickInterval(0), 1);
}

}  // namespace
}  // namespace ratemark
