#include <gtest/gtest.h>

#include <limits>
#include <optional>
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

TEST(RunMath, SampleGivesACurrentSpeedOnlyAfterAnEarlierReading) {
    struct Case {
        const char* what;
        double bytes, nowNs, startNs;
        std::int64_t prevTimeNs;
        double prevBytes;
        bool measured;
        double current, average;  // Mbit/s
    };
    const Case cases[] = {
        {"first reading after the phase start", 1.25e6, 1e9, 0, 0, 0, false, 0, 10},
        {"earlier reading without bytes", 1.25e6, 1e9, 0, 500'000'000, 0, false, 0, 10},
        {"earlier reading at 1 ns still counts", 1.25e6, 1e9, 0, 1, 1.25e6, true, 0, 10},
        // 1e6 B in the last 0.5 s: 16 Mbit/s; 5e6 B in the 2 s since the start: 20
        {"current and average differ", 5e6, 4e9, 2e9, 3'500'000'000, 4e6, true, 16, 20},
        {"reading at the start instant", 1e6, 2e9, 2e9, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto s = RunMath::sample(c.bytes, c.nowNs, c.startNs, c.prevTimeNs, c.prevBytes);
        EXPECT_EQ(s.measured, c.measured) << c.what;
        EXPECT_DOUBLE_EQ(s.current, c.current) << c.what;
        EXPECT_DOUBLE_EQ(s.average, c.average) << c.what;
    }
}

TEST(RunMath, SecondInterfaceJoinsAboveTheDualSpeedWhereThereIsOne) {
    struct Case {
        double kbps;
        std::int32_t dualSpeedMbps;
        bool available, want;
    };
    const Case cases[] = {
        {900'001, 900, true, true},
        {900'000, 900, true, false},  // at the dual speed: not above it
        {2e6, 900, false, false},     // no second interface
        {0, 0, true, false},
        {1, 0, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunMath::secondInterfaceWanted(c.kbps, c.dualSpeedMbps, c.available), c.want)
            << c.kbps << " kbit/s, dual " << c.dualSpeedMbps;
}

TEST(RunMath, ScalingAddsStreamsUpToTheQueueFiguresTarget) {
    struct Case {
        double speed, offset;
        std::int64_t latency;
        std::int32_t running;
        double queue;
        std::int32_t target, added;
    };
    // Factor 320, at most 24 streams.
    const Case cases[] = {
        {100, 0, 20, 4, 2000, 6, 2},       // 2000 / 320 = 6.25
        {100, 0, 20, 8, 2000, 6, 0},       // more running than wanted: none closed, none added
        {1000, 900, 20, 0, 2000, 6, 6},    // second interface: only what exceeds the dual speed
        {500, 900, 20, 0, -8000, 4, 4},    // below the dual speed: the floor of four
        {10000, 0, 50, 10, 500000, 24, 14},
        {100, 0, 0, 4, 0, 4, 0},           // no latency figure
    };
    for (const auto& c : cases) {
        auto s = RunMath::scaling(c.speed, c.offset, c.latency, 320, 24, c.running);
        EXPECT_DOUBLE_EQ(s.queue, c.queue) << c.speed << " - " << c.offset;
        EXPECT_EQ(s.target, c.target) << c.speed << " - " << c.offset;
        EXPECT_EQ(s.added, c.added) << c.speed << " - " << c.offset;
    }
}

TEST(RunMath, StreamsLostFailThePhaseOnlyWellBeforeItsEnd) {
    struct Case {
        bool allEnded;
        double elapsed;
        std::optional<double> want;
    };
    // A 15 s phase.
    const Case cases[] = {
        {false, 3.0, std::nullopt},
        {true, 3.0, 3.0},
        {true, 0.0, 0.0},
        {true, 14.4, 14.4},
        {true, 14.5, std::nullopt},  // the end-of-phase race: two samples
        {true, 15.2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunMath::streamsLostAt(c.allEnded, c.elapsed, 15), c.want) << c.allEnded << " at " << c.elapsed;
}

TEST(RunMath, LoadedRttsEveryTwentiethSamplePingsEveryFourth) {
    struct Case {
        std::int32_t sample;
        bool rtt, ping;
    };
    const Case cases[] = {
        {1, false, false}, {4, false, true}, {19, false, false}, {20, true, true}, {22, false, false}, {40, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunMath::loadedRttDue(c.sample), c.rtt) << c.sample;
        EXPECT_EQ(RunMath::loadedPingDue(c.sample), c.ping) << c.sample;
    }

    struct Step {
        std::int64_t rtt, sum, count;  // after adding rtt
    };
    const Step steps[] = {{12, 12, 1}, {-1, 12, 1}, {0, 12, 2}, {30, 42, 3}};
    std::int64_t sum = 0, count = 0;
    for (const auto& step : steps) {
        RunMath::addLoadedRtt(sum, count, step.rtt);
        EXPECT_EQ(sum, step.sum) << "after " << step.rtt;
        EXPECT_EQ(count, step.count) << "after " << step.rtt;
    }
}

TEST(RunMath, GraphPointEveryFourthTickOfAFifteenSecondPhase) {
    EXPECT_EQ(RunMath::graphTickInterval(15000), 4);
    EXPECT_EQ(RunMath::graphTickInterval(3000), 1);  // would be 0: a modulo by zero
    EXPECT_EQ(RunMath::graphTickInterval(0), 1);
}

}  // namespace
}  // namespace ratemark
