/*
 * Time sources for measuring and for display: a monotonic nanosecond counter for durations, a wall
 * clock in fractional milliseconds that tests can shift, a start stamp holding one reading of
 * each, and a small date-pattern formatter over local time. StartTime measures elapsed time only
 * from the monotonic reading and keeps the wall-clock one just as its reported stamp, so a clock
 * step or a test shift moves the stamp without changing any duration.
 */
#include "platform/Clock.h"

#include <time.h>

#include <cstdio>

namespace ratemark::clock {

std::uint64_t getNanoTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds scaled to nanoseconds; a uint64 holds about 584 years of uptime.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

namespace {
// Process-wide offset, zero unless a test shifts it; atomic because any thread may read the clock
// during a shift.
std::atomic<std::int64_t> wallShiftMs{0};
}

double wallClockMs() {
    using namespace std::chrono;
    const auto now = system_clock::now() + milliseconds(wallShiftMs.load());
    // Microseconds divided by 1000 keep sub-millisecond precision: 1500 µs gives 1.5.
    return static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count()) / 1000.0;
}

void shiftWallClockForTesting(std::chrono::milliseconds by) {
    wallShiftMs += by.count();
}

void StartTime::restart() {
    ns_ = getNanoTime();
    wallMs_ = wallClockMs();
}

double StartTime::elapsedMs() const {
    const std::uint64_t start = ns_.load();
    // A zero reading means never restarted; restart stores ns_ before wallMs_, so started() can
    // turn true just before wallMs() does.
    if (start == 0) return 0.0;
    return static_cast<double>(getNanoTime() - start) / 1e6;
}

std::string formatLocalTime(const std::string& pattern, std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return {};

    auto two = [](int value) {
        char buf[8];
        // The % 100 keeps at most two digits, within the buffer.
        std::snprintf(buf, sizeof buf, "%02d", value % 100);
        return std::string(buf);
    };
    std::string out;
    out.reserve(pattern.size() + 4);
    // Tokens are case-sensitive and tried at each position, so "MM" is month and "mm" minutes; any
    // other character, a lone "y" included, is copied: "HH:mm" at 9:05 gives "09:05".
    for (std::size_t i = 0; i < pattern.size();) {
        auto at = [&](const char* token, std::size_t size) { return pattern.compare(i, size, token) == 0; };
        if (at("yyyy", 4)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d", local.tm_year + 1900);
            out += buf;
            i += 4;
        } else if (at("dd", 2)) {
            out += two(local.tm_mday);
            i += 2;
        } else if (at("MM", 2)) {
            out += two(local.tm_mon + 1);
            i += 2;
        } else if (at("HH", 2)) {
            out += two(local.tm_hour);
            i += 2;
        } else if (at("mm", 2)) {
            out += two(local.tm_min);
            i += 2;
        } else if (at("ss", 2)) {
            out += two(local.tm_sec);
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

}  // namespace ratemark::clock
