#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ratemark::clock {

// Monotonic nanoseconds (CLOCK_MONOTONIC); every measured duration is a difference of two.
std::uint64_t getNanoTime();

// Local wall-clock time formatted with a date pattern of the form
// "dd-MM-yyyy HH:mm:ss" / "yyyy-MM-dd HH:mm:ss" (tokens dd MM yyyy HH mm ss).
std::string formatLocalTime(const std::string& pattern,
                            std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace ratemark::clock
