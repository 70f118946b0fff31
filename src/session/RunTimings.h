#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ratemark {

// Durations of a run that tests may shorten; the defaults are the measurement's own.
// A run with shorter durations is measured and shown, but its result is not a
// measurement: it is neither submitted nor kept in the history.
struct RunTimings {
    std::int32_t phaseSeconds = 15;                            // download and upload phase length
    std::chrono::milliseconds settle{2000};                    // after the streams start, before sampling
    std::chrono::milliseconds pause{5000};                     // between pretests and before each phase
    std::chrono::milliseconds firstDataWait{15000};            // longest wait for the first byte
    std::string shortenedBy;  // what shortened them, for the log and the report (e.g. "NAME=3"); may be ""

    // "" for the measurement's own durations; otherwise what shortened them
    // (`shortenedBy`, or the phase length when nobody said).
    std::string shortening() const {
        const RunTimings own;
        if (phaseSeconds >= own.phaseSeconds && settle >= own.settle && pause >= own.pause) return "";
        return shortenedBy.empty() ? "phases of " + std::to_string(phaseSeconds) + " s" : shortenedBy;
    }
};

}  // namespace ratemark
