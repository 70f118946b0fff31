/*
 * Holds packets for a fixed delay and releases them in arrival order. push stamps each accepted
 * packet with its arrival time plus the delay, never earlier than the packet ahead of it, and
 * appends it. popDue and nextDue look only at the front. queuedBytes_ and the stats change on
 * every accept, drop and release.
 */
#include "DelayQueue.h"

#include <algorithm>

namespace ratemark {

// A negative delay is clamped to 0, so a packet may be due the moment it arrives.
DelayQueue::DelayQueue(Nanos delay, std::size_t capBytes) : delay_(std::max<Nanos>(delay, 0)), capBytes_(capBytes) {}

bool DelayQueue::push(std::span<const std::uint8_t> packet, Nanos now) {
    // The arriving packet is counted in the check: with cap 1500 and 1000 bytes queued, a 600-byte
    // packet is dropped while a 500-byte one fits exactly.
    if (capBytes_ != 0 && queuedBytes_ + packet.size() > capBytes_) {
        ++stats_.packetsDropped;
        stats_.bytesDropped += packet.size();
        return false;
    }
    // Arrival times come from one monotonic clock, so due times never go
    // backwards; clamp anyway so that a caller's odd timestamp cannot reorder.
    Nanos due = now + delay_;
    if (!packets_.empty()) due = std::max(due, packets_.back().due);
    packets_.push_back(Packet{due, std::vector<std::uint8_t>(packet.begin(), packet.end())});
    queuedBytes_ += packet.size();
    ++stats_.packetsIn;
    stats_.bytesIn += packet.size();
    stats_.peakBytes = std::max(stats_.peakBytes, queuedBytes_);
    stats_.peakPackets = std::max(stats_.peakPackets, packets_.size());
    return true;
}

std::optional<DelayQueue::Packet> DelayQueue::popDue(Nanos now) {
    if (packets_.empty() || packets_.front().due > now) return std::nullopt;
    Packet packet = std::move(packets_.front());
    packets_.pop_front();
    queuedBytes_ -= packet.bytes.size();
    ++stats_.packetsOut;
    stats_.bytesOut += packet.bytes.size();
    return packet;
}

std::optional<DelayQueue::Nanos> DelayQueue::nextDue() const {
    if (packets_.empty()) return std::nullopt;
    return packets_.front().due;
}

}  // namespace ratemark
