#include "probes/StreamClassState.h"

#include "platform/Clock.h"

namespace ratemark {

namespace {
double nowNs() {
    return static_cast<double>(clock::getNanoTime());
}
}  // namespace

bool StreamClassState::checkStopCondition() const {
    double limit = static_cast<double>(maxTestTimeInSeconds.load()) * 1e9;
    return (nowNs() - testStartTime.load()) < limit && !stopFlag.load();
}

std::int32_t StreamClassState::getProgressPercent() const {
    double scale = static_cast<double>(maxTestTimeInSeconds.load()) * 1e7;
    // A zero or negative limit would divide into infinity; call the phase over.
    if (!(scale > 0.0)) return 100;
    double percent = (nowNs() - testStartTime.load()) / scale;
    // Asked long after the phase (or before any start) the figure can pass the int range.
    if (percent >= 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(percent);
}

void StreamClassState::cleanData() {
    testStartTime = nowNs();
    testDataSize = 0;
    averageSpeed = 0.0;
    currentSpeed = 0.0;
    prevTime = 0;
    prevDataSize = 0.0;
    speedArray.set(std::vector<double>{});
}

void StreamClassState::addToSpeedArray(double speed) {
    speedArray.update([&](std::optional<std::vector<double>>& list) {
        if (list) list->push_back(speed);
    });
}

}  // namespace ratemark
