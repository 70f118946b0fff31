#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace ratemark {

// The delay line's packet store: every packet leaves exactly `delay` after it
// arrived, in arrival order, like a long wire. The optional byte cap behaves
// like a router buffer: a packet that would push the queued bytes past it is
// dropped at the tail.
class DelayQueue {
public:
    using Nanos = std::int64_t;  // CLOCK_MONOTONIC time in nanoseconds

    struct Packet {
        Nanos due = 0;                    // time the packet may leave
        std::vector<std::uint8_t> bytes;  // the packet as read, any frame header included
    };

    struct Stats {
        std::uint64_t packetsIn = 0;      // packets accepted into the queue
        std::uint64_t bytesIn = 0;        // their bytes
        std::uint64_t packetsOut = 0;     // packets released
        std::uint64_t bytesOut = 0;       // their bytes
        std::uint64_t packetsDropped = 0; // refused because of the byte cap
        std::uint64_t bytesDropped = 0;   // their bytes
        std::size_t peakBytes = 0;        // most bytes held at one time
        std::size_t peakPackets = 0;      // most packets held at one time
    };

    // `capBytes` 0 means no cap.
    DelayQueue(Nanos delay, std::size_t capBytes);

    // Queues a copy of `packet` that arrived at `now`. False when the cap dropped it.
    bool push(std::span<const std::uint8_t> packet, Nanos now);

    // Takes the oldest packet if it is due at `now`.
    std::optional<Packet> popDue(Nanos now);

    // Release time of the oldest packet, none when empty.
    std::optional<Nanos> nextDue() const;

    std::size_t queuedBytes() const { return queuedBytes_; }
    std::size_t size() const { return packets_.size(); }
    const Stats& stats() const { return stats_; }

private:
    Nanos delay_;
    std::size_t capBytes_;
    std::size_t queuedBytes_ = 0;
    std::deque<Packet> packets_;
    Stats stats_;
};

}  // namespace ratemark
