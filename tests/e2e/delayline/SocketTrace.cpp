/*
 * Parses `ss` snapshots into per-connection tracks and derives upload-stream packet summaries from
 * them. add cuts a snapshot into lines and opens a pending socket at each state line. It collects
 * that socket's detail words until the next state line; flush then turns them into a Sample on the
 * port's current track or on a new one. current_ maps each port to its latest track in tracks_,
 * and the new-connection test compares against that track's last sample. Feeding snapshots out of
 * time order can therefore split one connection into several tracks. uploadLadders only reads
 * tracks_.
 */
#include "SocketTrace.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace ratemark::testing {

namespace {

// Splits on spaces and tabs only and skips runs of them, so "a  b\t" gives "a" and "b", and a
// blank line gives nothing.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const auto end = line.find_first_of(" \t", start);
        out.push_back(line.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return out;
}

// from_chars takes an optional minus and digits only, so empty text, a leading '+' or a trailing
// unit such as "12ms" makes this return false.
bool number(std::string_view text, std::int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The digits right after `label` in `text`, -1 when absent.
std::int64_t after(std::string_view text, std::string_view label) {
    // Only the first occurrence counts. In "…t1100000,tb2097152,f0" the label ",tb" yields
    // 2097152. A label followed by no digits gives an empty run, which number rejects, so the
    // result is -1.
    const auto at = text.find(label);
    if (at == std::string_view::npos) return -1;
    const auto start = at + label.size();
    auto end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::int64_t value = -1;
    return number(text.substr(start, end - start), value) ? value : -1;
}

}  // namespace

void SocketTrace::add(double at, std::string_view ssOutput) {
    // ss puts a socket's details on the lines after its state line (or on the
    // same line when it writes to a terminal); gather them until the next socket.
    struct Pending {
        int port = -1;
        Sample sample;
        std::string details;
    } pending;
    auto flush = [&] {
        if (pending.port < 0) return;
        // Missing fields leave defaults: sendBuffer stays 0 without "tb" and inode becomes 0
        // without "ino:". written starts from Send-Q and adds bytes_acked only when it is
        // positive, e.g. 1048576 + 49000001.
        const auto buffer = after(pending.details, ",tb");
        const auto acked = after(pending.details, "bytes_acked:");
        if (buffer >= 0) pending.sample.sendBuffer = buffer;
        if (acked > 0) pending.sample.written += acked;
        pending.sample.inode = std::max<std::int64_t>(0, after(pending.details, "ino:"));
        const auto& sample = pending.sample;
        const auto at = current_.find(pending.port);
        // A new connection on a port is a new socket; without inodes, it opens
        // again or has written less.
        const Sample* last = at == current_.end() ? nullptr : &tracks_[at->second].samples.back();
        // A sample starts a new track when any of these holds: the port has no track yet, both
        // inodes are known and differ, the sample is SYN-SENT after a non-opening one, or written
        // fell. For example, port 600 going from 1'000'000 bytes to 9 starts a new track.
        const bool fresh = !last ||
                           (sample.inode != 0 && last->inode != 0 && sample.inode != last->inode) ||
                           (sample.opening && !last->opening) || sample.written < last->written;
        if (fresh) {
            // The index is taken before push_back, so it is the new track's position.
            current_[pending.port] = tracks_.size();
            tracks_.push_back(Track{pending.port, {}});
        }
        tracks_[current_[pending.port]].samples.push_back(sample);
        pending = Pending{};
    };
    while (!ssOutput.empty()) {
        const auto cut = ssOutput.find('\n');
        const auto line = ssOutput.substr(0, cut);
        // A final line without a newline is still handled; a trailing newline leaves an empty
        // remainder, which ends the loop.
        ssOutput = cut == std::string_view::npos ? std::string_view{} : ssOutput.substr(cut + 1);
        const auto w = words(line);
        std::int64_t recvQ = 0, sendQ = 0;
        // A state line starts in column zero and has at least five words, with numeric Recv-Q and
        // Send-Q as the second and third. Indented detail lines, and headers whose columns are not
        // numbers, take the branch below.
        const bool socketLine = !line.empty() && line[0] != ' ' && line[0] != '\t' &&
                                w.size() >= 5 && number(w[1], recvQ) && number(w[2], sendQ);
        if (!socketLine) {
            if (pending.port >= 0) pending.details.append(line).append(" ");
            continue;
        }
        // The previous socket is completed before this line can start the next one.
        flush();
        const auto colon = w[3].rfind(':');
        std::int64_t port = -1;
        // The port follows the last colon, so an address that contains colons itself still parses.
        // A line without a number there is skipped, and because flush already reset pending, its
        // detail lines are dropped.
        if (colon == std::string_view::npos || !number(w[3].substr(colon + 1), port)) continue;
        pending.port = static_cast<int>(port);
        pending.sample.at = at;
        pending.sample.established = w[0] == "ESTAB";
        pending.sample.opening = w[0] == "SYN-SENT";
        pending.sample.written = sendQ;
        // Words after the peer address are details when ss prints them on the state line itself.
        for (std::size_t i = 5; i < w.size(); ++i) pending.details.append(w[i]).append(" ");
    }
    // Flushes the last socket, which no later state line would trigger.
    flush();
}

std::vector<SocketTrace::Ladder> SocketTrace::uploadLadders(std::size_t streams,
                                                            double settleSeconds) const {
    // Download streams and probes hand over only their request line (under 32
    // bytes); an upload stream at least its first 4 KiB packet, so even a stalled
    // one is judged rather than mistaken for a download.
    constexpr std::int64_t kUploadBytes = 1024;
    std::vector<std::pair<int, const std::vector<Sample>*>> uploads;
    for (const auto& track : tracks_) {
        const bool upload = std::any_of(track.samples.begin(), track.samples.end(),
                                        [](const Sample& s) { return s.written >= kUploadBytes; });
        if (upload) uploads.emplace_back(track.port, &track.samples);
    }
    // Orders tracks by first sample time, then by port. The erase then keeps the `streams` tracks
    // that appeared last.
    std::sort(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second->front().at, a.first) < std::pair(b.second->front().at, b.first);
    });
    if (uploads.size() > streams)
        uploads.erase(uploads.begin(), uploads.end() - static_cast<std::ptrdiff_t>(streams));
    if (uploads.empty()) return {};

    // In the test, ports 200 and 300 first appear at 3.0 s; with a settle time of 1.5 s, judging
    // starts at 4.5 s.
    double firstSeen = uploads.front().second->front().at;
    for (const auto& upload : uploads) firstSeen = std::min(firstSeen, upload.second->front().at);
    const double from = firstSeen + settleSeconds;

    std::vector<Ladder> ladders;
    for (const auto& [port, all] : uploads) {
        std::vector<Sample> stretch;
        for (const auto& s : *all)
            if (s.established && s.at >= from && s.sendBuffer >= 2) stretch.push_back(s);
        // After the phase stops the socket lingers with nothing new handed over;
        // that idle tail is no packet's time.
        while (stretch.size() >= 2 && stretch.back().written <= stretch[stretch.size() - 2].written)
            stretch.pop_back();
        if (stretch.size() < 2) continue;
        Ladder ladder;
        ladder.port = port;
        double packets = 0;
        // Each interval's new bytes are divided by the packet size at the interval's start. For
        // port 200, 512 KiB per 0.1 s at 1 MiB packets adds 0.5 per interval. From 4.5 s to 9.0 s,
        // 45 intervals give 22.5 packets in 4.5 s, which is 200 ms per packet and 5 MiB/s.
        for (std::size_t i = 0; i + 1 < stretch.size(); ++i) {
            const auto packet = stretch[i].sendBuffer / 2;
            ladder.packets.insert(packet);
            packets += static_cast<double>(stretch[i + 1].written - stretch[i].written) /
                       static_cast<double>(packet);
        }
        const double seconds = stretch.back().at - stretch.front().at;
        if (packets <= 0 || seconds <= 0) continue;
        ladder.seconds = seconds;
        ladder.packetsCompleted = packets;
        ladder.meanPacketMs = seconds / packets * 1000;
        ladder.bytesPerSecond =
            static_cast<double>(stretch.back().written - stretch.front().written) / seconds;
        // The loop above reads packet sizes only at interval starts, so the final sample's size is
        // added here.
        ladder.lastPacket = stretch.back().sendBuffer / 2;
        ladder.packets.insert(ladder.lastPacket);
        ladders.push_back(ladder);
    }
    return ladders;
}

}  // namespace ratemark::testing
