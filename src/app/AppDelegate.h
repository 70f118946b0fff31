#pragma once

#include <memory>
#include <mutex>
#include <optional>

namespace ratemark {

class CpuLoadSampler;
namespace dispatch {
class RepeatingTimer;
}

// The application delegate: samples the processor load every 3 s on the main
// queue into the shared cpuLoadList, for the whole life of the process once
// the first start-up has switched it on.
class AppDelegate {
  public:
    AppDelegate();
    // Stops the timer; a tick already running finishes first.
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Reads the processor count (through the sampler).
    void applicationDidFinishLaunching();
    // true: schedule the 3-s timer unless a valid one exists; false: stop and drop it.
    void setCpuLoadTimerStatus(bool enabled);
    bool cpuLoadTimerActive() const;
    // One sample into cpuLoadList (nothing when the counters cannot be read).
    std::optional<float> updateCpuInfo();

    static constexpr double kCpuLoadInterval = 3.0;  // seconds

  private:
    mutable std::mutex mutex_;                 // guards the timer handle
    std::shared_ptr<CpuLoadSampler> sampler_;  // holds the previous counters and its own lock
    std::shared_ptr<dispatch::RepeatingTimer> cpuLoadTimer_;
};

}  // namespace ratemark
