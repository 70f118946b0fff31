#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <time.h>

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

TEST(Clock, FormatLocalTimePatterns) {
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
            EXPECT_EQ(clock::formatLocalTime("HH:mm", when), "08:08");
        }
    }
    ::tzset();
}

}  // namespace
}  // namespace ratemark
