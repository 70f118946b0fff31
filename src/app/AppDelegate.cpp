/*
 * Owns a CpuLoadSampler and a repeating main-queue timer that calls it every kCpuLoadInterval
 * seconds. mutex_ guards both handles. The sampler is created lazily by whichever of launch, timer
 * start or a direct updateCpuInfo call comes first.
 */
#include "app/AppDelegate.h"

#include <chrono>

#include "host/CpuLoadSampler.h"
#include "platform/Dispatch.h"
#include "platform/DispatchTimer.h"

namespace ratemark {

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    setCpuLoadTimerStatus(false);
}

void AppDelegate::applicationDidFinishLaunching() {
    std::lock_guard lock(mutex_);
    if (!sampler_) sampler_ = std::make_shared<CpuLoadSampler>();
}

void AppDelegate::setCpuLoadTimerStatus(bool enabled) {
    std::lock_guard lock(mutex_);
    if (enabled) {
        // An existing valid timer is kept, so repeated enabling never schedules two.
        if (cpuLoadTimer_ && cpuLoadTimer_->isValid()) return;
        if (!sampler_) sampler_ = std::make_shared<CpuLoadSampler>();
        // The job holds the sampler, not this object: a tick may still be queued when we go.
        std::weak_ptr<CpuLoadSampler> sampler = sampler_;
        // The interval in double seconds is converted to steady_clock ticks.
        cpuLoadTimer_ = dispatch::RepeatingTimer::schedule(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(kCpuLoadInterval)),
            dispatch::main(), [sampler] {
                if (auto s = sampler.lock()) s->updateCpuInfo();
            });
    } else if (cpuLoadTimer_) {
        cpuLoadTimer_->invalidate();
        cpuLoadTimer_.reset();
    }
}

bool AppDelegate::cpuLoadTimerActive() const {
    std::lock_guard lock(mutex_);
    return cpuLoadTimer_ && cpuLoadTimer_->isValid();
}

std::optional<float> AppDelegate::updateCpuInfo() {
    std::shared_ptr<CpuLoadSampler> sampler;
    {
        std::lock_guard lock(mutex_);
        if (!sampler_) sampler_ = std::make_shared<CpuLoadSampler>();
        sampler = sampler_;
    }
    // Sampling runs outside mutex_, so a slow read never blocks timer control.
    return sampler->updateCpuInfo();
}

}  // namespace ratemark
