#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ratemark {

// The arithmetic of a measurement run, free of clocks, threads and I/O so that
// it can be checked from tables.
class RunMath {
public:
    RunMath() = delete;

    // Largest rise between consecutive samples, the first sample compared with
    // itself; -1 with fewer than two samples.
    static std::int64_t jitter(const std::vector<std::int64_t>& rtts);
    // Median of the samples truncated to whole ms, at least 1; 0 when there is
    // no sample at all (the pretest then fails instead of reading garbage).
    static std::int64_t latency(const std::vector<std::int64_t>& rtts);
    // TCP payload of a segment: MTU minus the IPv6 or IPv4 and TCP headers.
    static std::int64_t mss(std::int64_t mtu, std::int32_t ipVersion);
    // Streams wanted for a queue figure (Mbit/s × ms): figure / factor in single
    // precision, rounded half away from zero, kept within [4, maxThreads].
    static std::int32_t scalingTarget(double queueFigure, std::int32_t factor, std::int32_t maxThreads);
    // Mbit/s of `bytes` moved in `ns` nanoseconds; 0 for a non-positive time.
    static double speedMbps(double bytes, double ns);
    // Pretest stability rule: after 21 logged samples, an average that grew by
    // less than 5 % in one sample ends the pretest.
    static bool pretestSettled(std::int32_t loggedSamples, double averageBefore, double averageAfter);

    // Buffer delays (download, upload) in ms; 0 and 0 unless both phases have a
    // loaded RTT. Integer division as the service expects.
    struct BufferDelay {
        std::int64_t download = 0;  // queueing added by the download load, ms
        std::int64_t upload = 0;    // queueing added by the upload load, ms
    };
    static BufferDelay bufferDelay(std::int64_t downSum, std::int64_t downCount, std::int64_t upSum,
                                   std::int64_t upCount, std::int64_t latency);

    // Nearest integer, halves away from zero; clamped to the int32 range.
    static std::int32_t roundToInt(double value);

    // Interface counters at one edge of a phase window.
    struct Counters {
        std::int64_t received1 = 0;  // bytes received, interface 1
        std::int64_t sent1 = 0;      // bytes sent, interface 1
        std::int64_t received2 = 0;  // bytes received, interface 2
        std::int64_t sent2 = 0;      // bytes sent, interface 2
    };
    // kbit/s of each counter over `elapsedMs`; all 0 when under 1 ms passed.
    // Order: received 1, sent 1, received 2, sent 2.
    static std::array<double, 4> windowRates(const Counters& start, const Counters& end, std::int64_t elapsedMs);

    // Resent packets in percent of `packets`; 0 when fewer than 1 packet moved.
    static double resentPercent(std::int64_t resent, std::int64_t packets);

    // Graph point interval in monitor ticks for a phase of `maxTestTimeMs`
    // (4 for 15000 ms); at least 1 so that short test phases still plot.
    static std::int32_t graphTickInterval(std::int32_t maxTestTimeMs);
};

}  // namespace ratemark
