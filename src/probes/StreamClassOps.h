#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "probes/StreamClassState.h"

namespace ratemark {

// The class-level accessors download and upload streams share, so callers keep
// writing `DownloadTest::setFlag(true)` while each class keeps its own state.
// Derived provides a private `static StreamClassState& classState()` and
// befriends this base.
template <class Derived>
class StreamClassOps {
  public:
    static std::int32_t CONFIG_MAX_THREADS_COUNT() { return state().maxThreads; }
    static void setMaxThreads(std::int32_t value) { state().maxThreads = value; }
    static std::int32_t CONFIG_MAX_TEST_TIME() { return state().maxTestTime; }
    static void setMaxTestTime(std::int32_t ms) { state().maxTestTime = ms; }
    static std::int32_t CONFIG_MAX_TEST_TIME_IN_SECONDS() { return state().maxTestTimeInSeconds; }
    static void setMaxTestTimeInSeconds(std::int32_t seconds) {
        state().maxTestTimeInSeconds = seconds;
    }
    static bool globalStopFlag() { return state().stopFlag; }
    static void setFlag(bool value) { state().stopFlag = value; }
    static double getTestStartTime() { return state().testStartTime; }
    static std::int64_t getTestDataSize() { return state().testDataSize; }
    static void setTestDataSize(std::int64_t value) { state().testDataSize = value; }
    static double getAverageSpeed() { return state().averageSpeed; }
    static void setAverageSpeed(double value) { state().averageSpeed = value; }
    static double getCurrentSpeed() { return state().currentSpeed; }
    static void setCurrentSpeed(double value) { state().currentSpeed = value; }
    static std::int64_t getPrevTime() { return state().prevTime; }
    static void setPrevTime(std::int64_t value) { state().prevTime = value; }
    static double getPrevDataSize() { return state().prevDataSize; }
    static void setPrevDataSize(double value) { state().prevDataSize = value; }
    // None before the first cleanData.
    static std::optional<std::vector<double>> getSpeedArray() { return state().speedArray.get(); }
    static void setSpeedArray(std::optional<std::vector<double>> list) {
        state().speedArray.set(std::move(list));
    }
    static void addToSpeedArray(double speed) { state().addToSpeedArray(speed); }

    // True while the phase's time limit (in seconds) has not passed and the flag is down.
    static bool checkStopCondition() { return state().checkStopCondition(); }
    static std::int32_t getProgressPercent() { return state().getProgressPercent(); }
    // Starts a phase; flag and limits stay. A class with more per-phase state
    // declares its own cleanData, which hides this one.
    static void cleanData() { state().cleanData(); }

  protected:
    StreamClassOps() = default;

  private:
    static StreamClassState& state() { return Derived::classState(); }
};

}  // namespace ratemark
