/*
 * Measures the share of resent packets on the test interface while a phase runs. The constructor
 * and reset() take baselines of the resent and traffic counters. run(), on the object's own job
 * thread, stores the differences every 100 ms until its own flag or the class flag rises.
 * getRtrPercent() turns those differences into a percentage.
 */
#include "probes/InBandRtr.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "records/CertificationDataItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

dispatch::WaitFlag stopFlag{true};
std::mutex countersMutex;
InBandRtr::Counters counters;

std::string testInterface() {
    auto cdi = ProgramGlobalVars::sharedInstance().appCDI.get();
    // Without a certification record, the counters are asked about an empty interface ID.
    return cdi ? cdi->interfaceID : std::string();
}

// Copies the chosen function under the mutex and calls it outside the lock, so a slow counter
// never holds the lock and setCounters may swap counters meanwhile. An empty member falls back to
// the host counter.
std::int64_t read(std::function<std::int64_t(const std::string&)> InBandRtr::Counters::*member,
                  std::int64_t (*fallback)(const std::string&)) {
    std::function<std::int64_t(const std::string&)> fn;
    {
        std::lock_guard lock(countersMutex);
        fn = counters.*member;
    }
    return fn ? fn(testInterface()) : fallback(testInterface());
}

}  // namespace

InBandRtr::InBandRtr(std::int32_t mode, std::int32_t ipVersion)
    : mode(mode), firstHostIpVersion(ipVersion) {
    if (mode == 1 || mode == 2) startTr = traffic();
    stopFlag = false;
}

std::int64_t InBandRtr::traffic() const {
    if (mode == 2) return read(&Counters::sent, &DeviceInfoHelper::getInterfacePacketsSent);
    if (mode == 1) return read(&Counters::received, &DeviceInfoHelper::getInterfacePacketsReceived);
    return 0;
}

std::int64_t InBandRtr::resent() const {
    return read(&Counters::resent, &DeviceInfoHelper::getInterfacePacketsResent);
}

void InBandRtr::reset() {
    startRtr = resent();
    startTr = traffic();
}

InBandRtr::~InBandRtr() {
    stop();
    job_.join();
}

void InBandRtr::startTest() {
    job_.start([this] { run(); });
}

void InBandRtr::run() {
    // Takes new baselines as the loop starts, so the counts cover only the time run() is active
    // and not the time since construction.
    reset();
    if (stopFlag) return;
    while (!localStopFlag && !stopFlag) {
        currentRtr = resent() - startRtr;
        currentTr = traffic() - startTr;
        dispatch::WaitFlag::waitAnyUntil({&localStopFlag, &stopFlag},
                                         std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    }
}

double InBandRtr::getRtrPercent() const {
    std::int64_t tr = currentTr;
    if (tr < 1) return 0.0;
    // For example, 3 resent against 200 sent gives 1.5 in float, which rounds to 2.
    float percent = static_cast<float>(currentRtr.load()) * 100.0f / static_cast<float>(tr);
    return static_cast<double>(std::round(percent));
}

bool InBandRtr::globalStopFlag() {
    return stopFlag.load();
}
void InBandRtr::setFlag(bool flag) {
    stopFlag = flag;
}

void InBandRtr::setCounters(Counters newCounters) {
    std::lock_guard lock(countersMutex);
    counters = std::move(newCounters);
}

}  // namespace ratemark
