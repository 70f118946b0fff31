/*
 * Pure arithmetic of a measurement run: latency and jitter from RTT lists, speeds from byte and
 * time differences, the stream target for scaling, loaded-RTT bookkeeping, buffer delays, rounding
 * and counter rates. Every function is static and works only on its arguments, so callers may use
 * them from any thread and in any order.
 */
#include "session/RunMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ratemark {

// Example: {10, 30, 25, 40} starts with previous 30, and the steps are 0, -5 and 15, so the result
// is 15 and the rise from 10 to 30 is ignored. The first step is always 0, so two or more samples
// never return -1.
std::int64_t RunMath::jitter(const std::vector<std::int64_t>& rtts) {
    std::int64_t result = -1;
    if (rtts.size() < 2) return result;
    // The comparison starts at the second sample against itself, so the step
    // from the first sample is never counted.
    std::int64_t previous = rtts[1];
    for (std::size_t i = 1; i < rtts.size(); ++i) {
        result = std::max(result, rtts[i] - previous);
        previous = rtts[i];
    }
    return result;
}

// Example: {9, 1, 5, 3} sorts to {1, 3, 5, 9} and gives (3 + 5) / 2 = 4; {2, 3} gives 2.5, cut to
// 2; a median below 1 is reported as 1.
std::int64_t RunMath::latency(const std::vector<std::int64_t>& rtts) {
    if (rtts.empty()) return 0;
    std::vector<std::int64_t> sorted = rtts;
    std::sort(sorted.begin(), sorted.end());
    std::size_t mid = sorted.size() / 2;
    double median = sorted.size() % 2 == 1 ? static_cast<double>(sorted[mid])
                                           : (static_cast<double>(sorted[mid - 1]) + static_cast<double>(sorted[mid])) / 2.0;
    auto value = static_cast<std::int64_t>(median);
    return value == 0 ? 1 : value;
}

// Example: MTU 1500 gives 1460 for IPv4 and 1440 for IPv6; any version other than 6 takes the IPv4
// header size.
std::int64_t RunMath::mss(std::int64_t mtu, std::int32_t ipVersion) {
    return ipVersion == 6 ? mtu - 60 : mtu - 40;
}

// Example: figure 9000, factor 1000 and maxThreads 16 give 9, and a figure of 30000 gives 16. A
// zero factor or a non-finite ratio gives 4. Comparing the float with maxThreads before the cast
// keeps huge ratios out of the int conversion. The floor of 4 is applied last, so it holds even
// when maxThreads is smaller.
std::int32_t RunMath::scalingTarget(double queueFigure, std::int32_t factor, std::int32_t maxThreads) {
    float ratio = factor != 0 ? static_cast<float>(queueFigure / factor) : 0.0f;
    if (!std::isfinite(ratio)) ratio = 0.0f;
    float rounded = std::round(ratio);
    std::int32_t target = rounded >= static_cast<float>(maxThreads) ? maxThreads : static_cast<std::int32_t>(rounded);
    return std::max(std::min(target, maxThreads), 4);
}

// Bits per nanosecond times 1000 is Mbit/s: 1,250,000 bytes in 1e9 ns gives 10.
double RunMath::speedMbps(double bytes, double ns) {
    if (ns <= 0) return 0.0;
    return bytes * 8.0 / ns * 1000.0;
}

bool RunMath::pretestSettled(std::int32_t loggedSamples, double averageBefore, double averageAfter) {
    return loggedSamples >= 21 && averageAfter < averageBefore * 1.05;
}

RunMath::Sample RunMath::sample(double bytes, double nowNs, double startNs, std::int64_t prevTimeNs,
                                double prevBytes) {
    Sample s;
    if (prevTimeNs >= 1 && prevBytes > 0) {
        s.measured = true;
        s.current = speedMbps(bytes - prevBytes, nowNs - static_cast<double>(prevTimeNs));
    }
    s.average = speedMbps(bytes, nowNs - startNs);
    return s;
}

bool RunMath::secondInterfaceWanted(double kbps, std::int32_t dualSpeedMbps, bool dualAvailable) {
    return kbps > dualSpeedMbps * 1000.0 && dualAvailable;
}

// Example: 100 Mbit/s, offset 0 and 20 ms latency give a queue of 2000. Factor 200 makes the
// target 10, and with 6 streams running 4 are added; added is never below 0.
RunMath::Scaling RunMath::scaling(double speedMbps, double offsetMbps, std::int64_t latencyMs, std::int32_t factor,
                                  std::int32_t maxThreads, std::int32_t running) {
    Scaling s;
    s.queue = (speedMbps - offsetMbps) * static_cast<double>(latencyMs);
    s.target = scalingTarget(s.queue, factor, maxThreads);
    s.added = std::max(0, s.target - running);
    return s;
}

// Example: a 15 s phase whose streams all ended at 14.6 s is within the margin and gives nullopt;
// streams that ended at 10 s give 10.
std::optional<double> RunMath::streamsLostAt(bool allEnded, double elapsedSeconds, std::int32_t phaseSeconds) {
    constexpr double kMarginSeconds = 0.5;  // two samples
    if (!allEnded || phaseSeconds - elapsedSeconds <= kMarginSeconds) return std::nullopt;
    return elapsedSeconds;
}

bool RunMath::loadedRttDue(std::int32_t samples) { return samples % 20 == 0; }

bool RunMath::loadedPingDue(std::int32_t samples) { return samples % 4 == 0; }

void RunMath::addLoadedRtt(std::int64_t& sum, std::int64_t& count, std::int64_t rttMs) {
    if (rttMs > 0) sum += rttMs;
    if (rttMs >= 0) ++count;
}

// Example: a download sum of 300 over 4 RTTs averages 75; with a latency of 20 the delay is 55.
RunMath::BufferDelay RunMath::bufferDelay(std::int64_t downSum, std::int64_t downCount, std::int64_t upSum,
                                          std::int64_t upCount, std::int64_t latency) {
    BufferDelay delay;
    if (downCount < 1 || upCount < 1) return delay;
    delay.download = std::max<std::int64_t>(0, downSum / downCount - latency);
    delay.upload = std::max<std::int64_t>(0, upSum / upCount - latency);
    return delay;
}

std::int32_t RunMath::roundToInt(double value) {
    if (!std::isfinite(value)) return 0;
    double r = std::round(value);  // halves away from zero
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(r, lo, hi));
}

// Bytes times 8 over milliseconds is kbit/s: 1,000,000 bytes in 1000 ms gives 8000.
std::array<double, 4> RunMath::windowRates(const Counters& start, const Counters& end, std::int64_t elapsedMs) {
    if (elapsedMs < 1) return {0.0, 0.0, 0.0, 0.0};
    auto rate = [elapsedMs](std::int64_t a, std::int64_t b) {
        // A counter that went back (a failed read, an interface made anew) measured nothing.
        if (b < a) return 0.0;
        return static_cast<double>(b - a) * 8.0 / static_cast<double>(elapsedMs);
    };
    return {rate(start.received1, end.received1), rate(start.sent1, end.sent1),
            rate(start.received2, end.received2), rate(start.sent2, end.sent2)};
}

double RunMath::resentPercent(std::int64_t resent, std::int64_t packets) {
    if (packets < 1) return 0.0;
    return static_cast<double>(resent) * 100.0 / static_cast<double>(packets);
}

// 15000 / 3000 - 1 = 4; a 3000 ms phase gives 0, which is raised to 1.
std::int32_t RunMath::graphTickInterval(std::int32_t maxTestTimeMs) {
    return std::max(1, maxTestTimeMs / 3000 - 1);
}

}  // namespace ratemark
