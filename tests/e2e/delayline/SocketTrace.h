#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace ratemark::testing {

// The client's TCP sockets seen from outside: snapshots of `ss -teinmH` taken
// in the client's namespace while a measurement runs, one track per local port.
//
// An upload stream sizes its send buffer to the packet it sends, and the kernel
// doubles what SO_SNDBUF asks for, so half the buffer (ss "tb") is the packet
// size; the bytes handed to the socket (acknowledged plus still queued) show how
// fast packets complete. Together they give each stream's packet time without
// any help from the client.
class SocketTrace {
  public:
    struct Sample {
        double at = 0;                // seconds on the caller's clock
        bool established = false;     // state ESTAB
        bool opening = false;         // state SYN-SENT: a connection starting
        std::int64_t inode = 0;       // socket inode (ss -e "ino:"), 0 when not shown
        std::int64_t sendBuffer = 0;  // kernel send buffer (skmem tb), bytes
        std::int64_t written = 0;     // bytes the program handed over (bytes_acked + Send-Q)
    };

    // One connection's snapshots. A local port may serve several connections in
    // turn; each gets its own track.
    struct Track {
        int port = 0;                 // local port
        std::vector<Sample> samples;  // in the order taken
    };

    // One upload stream's ladder over its settled stretch.
    struct Ladder {
        int port = 0;                    // local port of the stream
        double seconds = 0;              // length of the settled stretch
        double packetsCompleted = 0;     // packets handed over in it (fractional at the ends)
        double meanPacketMs = 0;         // seconds / packetsCompleted, in ms
        double bytesPerSecond = 0;       // hand-over rate over the settled stretch
        std::int64_t lastPacket = 0;     // packet size at the stream's last busy snapshot
        std::set<std::int64_t> packets;  // packet sizes seen in the settled stretch
    };

    // Adds one snapshot taken at `at`; lines that are not sockets are ignored.
    void add(double at, std::string_view ssOutput);

    // Every connection seen, in the order each first appeared.
    const std::vector<Track>& tracks() const { return tracks_; }

    // The last `streams` sockets that carried upload data (the phase's streams
    // open last), each judged from `settleSeconds` after the first of them
    // appeared up to its last snapshot that still saw bytes handed over.
    // Streams without two snapshots in that stretch are left out.
    std::vector<Ladder> uploadLadders(std::size_t streams, double settleSeconds) const;

  private:
    std::vector<Track> tracks_;
    std::map<int, std::size_t> current_;  // port -> index in tracks_ of its latest connection
};

}  // namespace ratemark::testing
