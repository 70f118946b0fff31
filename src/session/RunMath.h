#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

    // One reading of a phase's byte counter. The current speed needs an earlier
    // reading (a time of at least 1 ns and some bytes); the average runs from
    // the phase's start. Mbit/s.
    struct Sample {
        bool measured = false;  // an earlier reading gave a current speed
        double current = 0;     // since the earlier reading; 0 when not measured
        double average = 0;     // since the phase's start
    };
    static Sample sample(double bytes, double nowNs, double startNs, std::int64_t prevTimeNs, double prevBytes);
    // Dual-interface rule: a figure (kbit/s) above the dual speed (Mbit/s)
    // brings in the second interface when the machine has one.
    static bool secondInterfaceWanted(double kbps, std::int32_t dualSpeedMbps, bool dualAvailable);

    // Streams to add on one interface for the current speed. The second
    // interface's queue figure counts only what exceeds `offsetMbps` (the dual
    // speed); the first's offset is 0.
    struct Scaling {
        double queue = 0;          // Mbit/s × ms
        std::int32_t target = 0;   // streams wanted
        std::int32_t added = 0;    // streams to open now
    };
    static Scaling scaling(double speedMbps, double offsetMbps, std::int64_t latencyMs, std::int32_t factor,
                           std::int32_t maxThreads, std::int32_t running);

    // A phase whose streams have all ended more than half a second before its
    // time is up carried data for only part of it, and fails: seconds into the
    // phase when that happened, nullopt otherwise. A smaller gap is the
    // end-of-phase race between the streams and the phase timer.
    static std::optional<double> streamsLostAt(bool allEnded, double elapsedSeconds, std::int32_t phaseSeconds);

    // Loaded RTTs of a phase: every 20th sample takes one, every 4th pings.
    static bool loadedRttDue(std::int32_t samples);
    static bool loadedPingDue(std::int32_t samples);
    // One loaded RTT into a phase's sum and count: a failure (< 0) counts
    // nowhere, 0 ms only in the count.
    static void addLoadedRtt(std::int64_t& sum, std::int64_t& count, std::int64_t rttMs);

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
