#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "state/Guarded.h"

namespace ratemark {

// The values one stream class (download or upload) shares across all its
// streams during a phase: limits, stop flag, start time, the byte counter the
// run job samples, and the run job's own per-phase slots. Streams add to the
// counter from their own queues while the run job and the monitor read from
// their own threads, hence atomics throughout.
class StreamClassState {
  public:
    explicit StreamClassState(std::int32_t maxThreads) : maxThreads(maxThreads) {}
    StreamClassState(const StreamClassState&) = delete;
    StreamClassState& operator=(const StreamClassState&) = delete;

    std::atomic<std::int32_t> maxThreads;                // bound on streams the run job opens
    std::atomic<std::int32_t> maxTestTime{15000};        // phase length, ms (run job, monitor)
    std::atomic<std::int32_t> maxTestTimeInSeconds{15};  // phase length, s; bounds the streams
    std::atomic<bool> stopFlag{true};                    // raised to end every stream of the class
    std::atomic<double> testStartTime{0.0};              // monotonic ns at the phase start
    std::atomic<std::int64_t> testDataSize{0};  // bytes moved by all streams since the start
    std::atomic<double> averageSpeed{0.0};      // run job's slot
    std::atomic<double> currentSpeed{0.0};      // run job's slot
    std::atomic<std::int64_t> prevTime{0};      // run job's slot: previous sampling time
    std::atomic<double> prevDataSize{0.0};      // run job's slot: bytes at the previous sample
    Guarded<std::optional<std::vector<double>>>
        speedArray;  // speed samples; none before the first clean

    // True while the phase's time limit has not passed and the flag is down.
    bool checkStopCondition() const;
    // Elapsed share of the phase in percent, truncated; grows past 100.
    std::int32_t getProgressPercent() const;
    // Starts a phase: start time now, counter, speeds, previous figures zero,
    // a new empty speed list. Flag and limits stay.
    void cleanData();
    // Appends one sample; does nothing before the first cleanData.
    void addToSpeedArray(double speed);
};

}  // namespace ratemark
