#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace ratemark::clock {

// Monotonic nanoseconds (CLOCK_MONOTONIC); every measured duration is a difference of two.
std::uint64_t getNanoTime();

// Wall-clock milliseconds since 1970, for stamps that are shown or stored. The
// system may step this clock at any moment (time sync, a user), so no duration
// is ever taken from it.
double wallClockMs();

// Moves what wallClockMs() reports, as a step of the system clock would.
void shiftWallClockForTesting(std::chrono::milliseconds by);

// The start of something timed, kept both ways: the wall-clock stamp that is
// reported and the monotonic reading that the time since is measured from.
// Restarted and read from any thread.
class StartTime {
public:
    void restart();
    bool started() const { return ns_.load() != 0; }
    double wallMs() const { return wallMs_.load(); }  // 0 until the first restart
    double elapsedMs() const;                         // 0 until the first restart

private:
    std::atomic<double> wallMs_{0.0};
    std::atomic<std::uint64_t> ns_{0};
};

// Local wall-clock time formatted with a date pattern of the form
// "dd-MM-yyyy HH:mm:ss" / "yyyy-MM-dd HH:mm:ss" (tokens dd MM yyyy HH mm ss).
std::string formatLocalTime(const std::string& pattern,
                            std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace ratemark::clock
