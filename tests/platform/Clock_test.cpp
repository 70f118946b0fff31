/*
 * Tests the clock helpers: a monotonic nanosecond counter, StartTime, which keeps a wall-clock
 * stamp but measures elapsed time on a clock unaffected by wall-clock steps, and formatLocalTime's
 * pattern tokens in UTC and in a named zone.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include "WallClockStep.h"
#include "fixtures.h"

namespace ratemark {
namespace {

TEST(Clock, NanoTimeNeverGoesBack) {
    std::uint64_t last = clock::getNanoTime();
    EXPECT_GT(last, 0u);
    for (int i = 0; i < 1000; ++i) {
        std::uint64_t now = clock::getNanoTime();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Clock, StartTimeMeasuresAcrossStepsOfTheWallClock) {
    using namespace std::chrono_literals;
    clock::StartTime start;
    // A StartTime that was never restarted reports zero for both readings.
    EXPECT_FALSE(start.started());
    EXPECT_EQ(start.elapsedMs(), 0.0);
    EXPECT_EQ(start.wallMs(), 0.0);

    const double before = clock::wallClockMs();
    start.restart();
    EXPECT_TRUE(start.started());
    EXPECT_GE(start.wallMs(), before);
    // The wall clock is stepped back one hour and then forward one hour. The difference from the
    // stamp follows each step, while the elapsed time stays under a minute.
    for (auto step : {-1h, 1h}) {
        SCOPED_TRACE(step.count());
        testing::ScopedWallClockStep stepped(step);
        // The stamp reads the stepped clock; the time since the start does not.
        EXPECT_NEAR(clock::wallClockMs() - start.wallMs(), 3'600'000.0 * static_cast<double>(step.count()),
                    60'000.0);
        EXPECT_GE(start.elapsedMs(), 0.0);
        EXPECT_LT(start.elapsedMs(), 60'000.0);
    }
}

TEST(Clock, FormatLocalTimePatterns) {
    // A fixed TZ and tzset make the expected strings independent of the machine's own zone.
    testing::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    // 2026-03-05 07:08:09 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772694489));
    const std::pair<const char*, const char*> cases[] = {
        {"dd-MM-yyyy HH:mm:ss", "05-03-2026 07:08:09"},
        {"dd-MM-yyyy HH:mm", "05-03-2026 07:08"},
        {"yyyy-MM-dd HH:mm:ss", "2026-03-05 07:08:09"},
        {"[HH.mm] x", "[07.08] x"},  // text outside the tokens is kept
        {"", ""},
    };
    for (const auto& [pattern, want] : cases) {
        EXPECT_EQ(clock::formatLocalTime(pattern, when), want) << pattern;
    }
    {
        testing::ScopedEnv warsaw("TZ", "Europe/Warsaw");
        ::tzset();
        // Local time, not UTC: Warsaw is UTC+1 in March before the change to summer time.
        if (std::string(::tzname[0]) == "CET") {
            // This check runs only when the zone database reports CET, so machines without that
            // zone skip it.
            EXPECT_EQ(clock::formatLocalTime("HH:mm", when), "08:08");
        }
    }
    ::tzset();
}

}  // namespace
}  // namespace ratemark
