#include "SocketTrace.h"

#include <gtest/gtest.h>

#include <string>

namespace ratemark::testing {
namespace {

// As `ss -tinmH` prints to a pipe: the state line, then the details indented.
const char* kSnapshot =
    "ESTAB 0      1048576 198.18.1.2:36802 198.18.2.2:8080\n"
    "\t ino:7001 sk:1 skmem:(r0,rb131072,t1100000,tb2097152,f0,w0,o0,bl0,d0) bbr wscale:10,10 "
    "rto:224 rtt:20.2/1 "
    "mss:1448 cwnd:80 bytes_sent:50000000 bytes_acked:49000001 bytes_received:2 lastsnd:1\n"
    "ESTAB 0      0      198.18.1.2:36810 198.18.2.2:8080\n"
    "\t skmem:(r0,rb6291456,t0,tb46080,f0,w0,o0,bl0,d0) bbr bytes_sent:18 bytes_acked:19 "
    "bytes_received:90000000\n"
    "SYN-SENT 0      1      198.18.1.2:36812 198.18.2.2:8080\n"
    "\t skmem:(r0,rb131072,t0,tb16384,f3264,w832,o0,bl0,d0) bbr rto:1000 mss:524 cwnd:10 "
    "segs_out:1\n";

TEST(SocketTrace, ReadsSendBufferAndBytesHandedOverPerSocket) {
    SocketTrace trace;
    trace.add(1.5, kSnapshot);
    trace.add(2.0, "");  // an empty snapshot adds nothing
    const auto& tracks = trace.tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].port, 36802);
    EXPECT_EQ(tracks[1].port, 36810);
    EXPECT_EQ(tracks[2].port, 36812);

    const auto& upload = tracks[0].samples.front();
    EXPECT_EQ(upload.at, 1.5);
    EXPECT_TRUE(upload.established);
    EXPECT_EQ(upload.sendBuffer, 2097152);
    EXPECT_EQ(upload.inode, 7001);
    // Acknowledged plus the Send-Q column: everything the program wrote so far.
    EXPECT_EQ(upload.written, 49000001 + 1048576);

    EXPECT_EQ(tracks[1].samples.front().written, 19);
    EXPECT_FALSE(tracks[2].samples.front().established);
    EXPECT_TRUE(tracks[2].samples.front().opening);
    EXPECT_EQ(tracks[2].samples.front().written, 1);
}

// One snapshot line pair for a socket.
std::string socketText(int port, std::int64_t packet, std::int64_t written,
                       const char* state = "ESTAB") {
    return std::string(state) + " 0 0 198.18.1.2:" + std::to_string(port) +
           " 198.18.2.2:8080\n\t skmem:(r0,rb1,t0,tb" + std::to_string(packet * 2) +
           ",f0) bytes_acked:" + std::to_string(written) + "\n";
}

TEST(SocketTrace, LadderMeanPacketTimeFromSendBufferAndHandOverRate) {
    SocketTrace trace;
    // Port 100: a pretest stream, older than the phase's two; left out.
    // Port 200: holds 1 MiB at 5 MiB/s, so 200 ms a packet.
    // Port 300: hunts between 512 KiB and 1 MiB at 4 MiB/s, as many packets on
    // each rung (125 and 250 ms): 187.5 ms over whole cycles.
    // Both idle for the last second (closing): not counted. Judged from 1.5 s
    // after they opened: three whole hunting cycles.
    constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB;
    std::int64_t pretest = 0, hold = 0, hunt = 0;
    for (int step = 0; step <= 100; ++step) {
        const double at = step / 10.0;
        std::string text;
        if (step <= 20) text += socketText(100, 64 * KiB, pretest += 2 * MiB);
        text += socketText(150, 23 * KiB, 19);  // a download stream: its request line only
        if (step >= 30) {
            const bool busy = step <= 90;
            // Half-second slices: 512 KiB packets for 0.5 s, then 1 MiB packets for 1 s.
            const std::int64_t huntPacket = (step / 5) % 3 == 0 ? 512 * KiB : MiB;
            text += socketText(200, MiB, hold += busy ? MiB / 2 : 0);
            text += socketText(300, huntPacket, hunt += busy ? 4 * MiB / 10 : 0);
        }
        trace.add(at, text);
    }

    const auto ladders = trace.uploadLadders(2, 1.5);
    ASSERT_EQ(ladders.size(), 2u);
    EXPECT_EQ(ladders[0].port, 200);
    EXPECT_NEAR(ladders[0].meanPacketMs, 200, 1);
    EXPECT_NEAR(ladders[0].bytesPerSecond, 5 * MiB, 1);
    EXPECT_EQ(ladders[0].lastPacket, MiB);
    EXPECT_EQ(ladders[0].packets, (std::set<std::int64_t>{MiB}));

    EXPECT_EQ(ladders[1].port, 300);
    EXPECT_NEAR(ladders[1].meanPacketMs, 187.5, 0.1);
    EXPECT_EQ(ladders[1].packets, (std::set<std::int64_t>{512 * KiB, MiB}));

    // Asked for more streams than there are: every upload stream, no download one.
    EXPECT_EQ(trace.uploadLadders(5, 0).size(), 3u);
    EXPECT_TRUE(SocketTrace().uploadLadders(5, 0).empty());
}

// The kernel hands a freed local port to a later connection; mixing the two
// would date the new stream by the old one and hide it among the pretest's.
TEST(SocketTrace, AReusedPortStartsANewTrack) {
    SocketTrace trace;
    trace.add(1.0, socketText(500, 4096, 5'000'000));
    trace.add(1.5, socketText(500, 4096, 5'000'000, "FIN-WAIT-1"));
    trace.add(9.0, socketText(500, 4096, 1, "SYN-SENT"));  // opens again
    trace.add(9.5, socketText(500, 65536, 2'000'000));
    trace.add(10.0, socketText(600, 65536, 1'000'000));
    trace.add(10.5, socketText(600, 65536, 9));  // wrote less: another connection
    // A download stream's port taken over by an upload stream: only the inode tells.
    trace.add(11.0, socketText(700, 46080, 19) + "\t ino:41\n");
    trace.add(11.5, socketText(700, 46080, 19) + "\t ino:42\n");

    const auto& tracks = trace.tracks();
    ASSERT_EQ(tracks.size(), 6u);
    EXPECT_EQ(tracks[0].samples.size(), 2u);
    EXPECT_EQ(tracks[1].port, 500);
    EXPECT_EQ(tracks[1].samples.front().at, 9.0);
    EXPECT_EQ(tracks[3].port, 600);
    EXPECT_EQ(tracks[3].samples.front().written, 9);
    EXPECT_EQ(tracks[5].samples.front().inode, 42);
}

}  // namespace
}  // namespace ratemark::testing
