#pragma once

#include <chrono>
#include <cstdint>

namespace ratemark {

// Durations of a run that tests may shorten; the defaults are the measurement's own.
struct RunTimings {
    std::int32_t phaseSeconds = 15;                            // download and upload phase length
    std::chrono::milliseconds settle{2000};                    // after the streams start, before sampling
    std::chrono::milliseconds pause{5000};                     // between pretests and before each phase
    std::chrono::milliseconds firstDataWait{15000};            // longest wait for the first byte
};

}  // namespace ratemark
