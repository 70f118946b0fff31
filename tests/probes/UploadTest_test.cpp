/*
 * Drives UploadTest streams through their write completions to check how the packet size climbs
 * and falls between rungs, how the shared upload byte count grows, and how a stream ends. Most
 * tests use a detached stream and call didWriteDataWithTag on its queue by hand. The others
 * connect to a loopback server fixture or to a raw socket peer. The byte count, stop flag, time
 * limit and debug mode are static or global state, so SetUp clears the data and TearDown stops
 * every stream in streams_ and waits for it before the next test runs.
 */
#include "probes/UploadTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "StreamServerFixture.h"
#include "fixtures.h"
#include "host/HostSources.h"
#include "platform/Clock.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::StreamServerFixture;
using testing::waitFor;

// Tags passed to didWriteDataWithTag: 1 marks the completion of the request line, 2 the completion
// of a data packet.
constexpr std::int64_t kRequestTag = 1;
constexpr std::int64_t kPacketTag = 2;

// Bytes in the packet of rung index: each rung doubles the size, so 0 gives 4096, 1 gives 8192 and
// the top rung 10 gives 4194304.
std::int32_t packetBytes(std::int32_t index) {
    return 4096 << index;
}

class UploadStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts with a 60 second limit and an empty byte count, since both are static
        // and would otherwise carry over from the previous test.
        UploadTest::setMaxTestTimeInSeconds(60);
        UploadTest::cleanData();
    }
    void TearDown() override {
        // Raising the stop flag ends every started stream; waiting here keeps a stream that is
        // still running out of the next test, whose SetUp clears the same static data.
        UploadTest::setFlag(true);
        for (auto& s : streams_) waitFor([&] { return !s->testStatus(); }, 10s);
        ProgramGlobalVars::sharedInstance().debugMode = false;
    }
    // A stream that is never connected: the tests play the socket's completions.
    std::shared_ptr<UploadTest> detached(std::int32_t startIndex, std::int64_t tcpPing = 9999) {
        // The record's tcpPing sets the stream's packet time window; 9999 matches the record's
        // default ping, and thread number 7 is what the diagnostic lines print.
        auto server = std::make_shared<ApiServerItem>();
        server->tcpPing = tcpPing;
        return UploadTest::create(server, 7, startIndex, false);
    }

    // Streams started against a real peer, which TearDown waits on.
    std::vector<std::shared_ptr<UploadTest>> streams_;
};

// What the stream and its socket look like right after one completion.
struct Step {
    // Rung index reported by the stream right after the completion.
    std::int32_t packetIndex;
    // Read from the socket's send low-water mark, which follows the rung chosen one completion
    // earlier.
    std::int32_t socketBuffer;
};

// Plays the request-line completion and then `count` packet completions on the
// stream's queue; each packet "took" `packetMs` (0 = as fast as the test can go).
std::vector<Step> playCompletions(UploadTest& stream, int count, double packetMs) {
    std::vector<Step> steps;
    // All completions run inside one sync call on the stream's queue, so they cannot interleave
    // with work the stream queues itself, and packetIndex is read in step with them.
    stream.queue()->sync([&] {
        stream.didWriteDataWithTag(stream.socket().get(), kRequestTag);
        for (int i = 0; i < count; ++i) {
            // Backdating the write start by packetMs milliseconds (1e6 ns each) makes the next
            // completion measure a packet that took that long; with 0 the real, near-zero elapsed
            // time is measured.
            if (packetMs > 0)
                stream.setWriteStartTime(static_cast<double>(clock::getNanoTime()) -
                                         packetMs * 1e6);
            stream.didWriteDataWithTag(stream.socket().get(), kPacketTag);
            steps.push_back({stream.packetIndex(), stream.socket()->sendLowWaterMark()});
        }
    });
    return steps;
}

TEST_F(UploadStreams, PacketWindowFollowsTheServersTcpPing) {
    struct Case {
        std::int64_t tcpPing;
        double min, max;
    };
    // The expected windows read as min = 100 + tcpPing with the ping counted at most 100, and max
    // = min + 100: ping 20 gives 120..220, while 250 and the default 9999 both give 200..300.
    for (const auto& c : {Case{20, 120, 220}, Case{0, 100, 200}, Case{100, 200, 300},
                          Case{250, 200, 300}, Case{9999, 200, 300}}) {
        auto stream = detached(0, c.tcpPing);
        EXPECT_EQ(stream->minPacketTime(), c.min) << c.tcpPing;
        EXPECT_EQ(stream->maxPacketTime(), c.max) << c.tcpPing;
    }
}

TEST_F(UploadStreams, FastLinkClimbsEveryFifthCompletionToTheTopRung) {
    auto stream = detached(0);
    ProgramGlobalVars::sharedInstance().debugMode = true;
    ::testing::internal::CaptureStderr();
    // Seventy completions with no delay are each faster than the window, so the stream only ever
    // steps up.
    auto steps = playCompletions(*stream, 70, 0);
    std::string console = ::testing::internal::GetCapturedStderr();

    std::int64_t expectedBytes = 0;
    // Model of the stream: index is the rung whose packet gets counted, buffer is what the socket
    // holds, and pendingBuffer is a rung size that reaches the socket on the next completion.
    std::int32_t index = 0, buffer = packetBytes(0), pendingBuffer = 0;
    for (int n = 1; n <= 70; ++n) {
        // The socket takes the rung chosen one completion earlier.
        if (pendingBuffer) buffer = pendingBuffer, pendingBuffer = 0;
        // The packet counted at completion n is sized by the rung in force before this
        // completion's judgement, so completion 6 still adds 4096.
        expectedBytes += packetBytes(index);
        // First judgement at the sixth completion, then every fifth at the new size.
        if (n >= 6 && (n - 6) % 5 == 0 && index < 10) pendingBuffer = packetBytes(++index);
        SCOPED_TRACE("completion " + std::to_string(n));
        EXPECT_EQ(steps[n - 1].packetIndex, index);
        EXPECT_EQ(steps[n - 1].socketBuffer, buffer);
    }
    EXPECT_EQ(stream->packetIndex(), 10);
    // The shared byte count equals the sum of every packet counted in the model.
    EXPECT_EQ(UploadTest::getTestDataSize(), expectedBytes);

    // One diagnostic line per completion, showing the buffer last set on the socket.
    std::istringstream lines(console);
    std::vector<std::string> diag;
    // Only lines with this prefix are diagnostics from thread 7; any other stderr output is
    // ignored.
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("socket upload | Thread: 7, Packet time: ", 0) == 0) diag.push_back(l);
    ASSERT_EQ(diag.size(), 70u) << console;
    // Completion 6 has already judged the stream up to rung 1 but still reports the 4096 B packet
    // and buffer; completion 7 is the first to show 8192 B.
    EXPECT_NE(diag[5].find("Packet size: 4096 B, sndBufferSize: 4096 B"), std::string::npos)
        << diag[5];
    EXPECT_NE(diag[6].find("Packet size: 8192 B, sndBufferSize: 8192 B"), std::string::npos)
        << diag[6];
}

TEST_F(UploadStreams, SlowLinkStepsDownAndNeverBelowTheFirstRung) {
    struct Case {
        std::int32_t start;
        std::vector<std::int32_t> indexAfter;  // index after completions 1..16
    };
    // From rung 3 each one-second packet is slower than the window, so the judgements at
    // completions 6, 11 and 16 step down to 2, 1 and 0; from rung 0 the index stays at the floor.
    const Case cases[] = {
        {0, std::vector<std::int32_t>(16, 0)},
        {3, {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start));
        // Each case needs its own empty count because the byte total is shared by all streams.
        UploadTest::cleanData();
        auto stream = detached(c.start);
        auto steps = playCompletions(*stream, 16, 1000.0);
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i].packetIndex, c.indexAfter[i]) << i;
        if (c.start == 0) {
            EXPECT_EQ(stream->sendBufferSize(), 0) << "no rung change, no buffer wanted";
        }
    }
}

TEST_F(UploadStreams, PacketThatFindsThePhaseOverIsNotCounted) {
    auto stream = detached(0);
    // Three fast completions add three first-rung packets, all before the sixth completion where
    // the first judgement happens.
    playCompletions(*stream, 3, 0);
    EXPECT_EQ(UploadTest::getTestDataSize(), 3 * 4096);
    // With the stop flag up, the next packet completion adds nothing to the count and the stream
    // reports that it is no longer testing.
    UploadTest::setFlag(true);
    stream->queue()->sync([&] { stream->didWriteDataWithTag(stream->socket().get(), kPacketTag); });
    EXPECT_EQ(UploadTest::getTestDataSize(), 3 * 4096);
    EXPECT_FALSE(stream->testStatus());
}

TEST_F(UploadStreams, UploadsWholePacketsToTheServerUntilStopped) {
    StreamServerFixture server;
    std::vector<std::shared_ptr<UploadTest>> running;
    for (int i = 0; i < 3; ++i) {
        // Three streams share one static byte count while uploading to the same loopback server.
        auto stream = UploadTest::create(server.record(true, 1), i, 0, false);
        streams_.push_back(stream);
        running.push_back(stream);
        stream->startTest();
    }
    // Loopback is fast: the streams leave the first rung.
    ASSERT_TRUE(waitFor(
        [&] {
            std::int32_t highest = 0;
            for (auto& s : running)
                s->queue()->sync([&] { highest = std::max(highest, s->packetIndex()); });
            return highest >= 2;
        },
        15s));
    // Takes a sample of acknowledged bytes into the shared count while the streams are still
    // connected.
    UploadTest::countAcknowledgedBytes();
    const std::int64_t sampled = UploadTest::getTestDataSize();
    UploadTest::setFlag(true);
    for (auto& s : running) EXPECT_TRUE(waitFor([&] { return !s->testStatus(); }, 5s));

    // A stream that ends counts what crossed since the last sample itself:
    // nothing samples its closed connection later.
    const std::int64_t counted = UploadTest::getTestDataSize();
    EXPECT_GT(sampled, 0);
    EXPECT_GT(counted, sampled);
    // Only acknowledged bytes were counted; the server reads them all, and more.
    EXPECT_TRUE(waitFor(
        [&] { return server.stats().uploadBytes >= static_cast<std::uint64_t>(counted); }, 5s));
}

// A peer with a small receive buffer that never reads: the stream stalls with
// bytes still in its own send buffer, and only what reached the peer counts.
TEST_F(UploadStreams, CountsWhatThePeerAcknowledgedNotWhatWasHandedOver) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The receive buffer is set on the listener before listen, so the accepted peer socket starts
    // with the small buffer and fills quickly.
    const int small = 64 * 1024;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Port 0 lets the kernel pick a free loopback port, which getsockname then reads back into
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto server = std::make_shared<ApiServerItem>();
    server->host = "127.0.0.1";
    server->port = ntohs(address.sin_port);
    server->icmpAvailable = server->tcpAvailable = true;
    auto stream = UploadTest::create(server, 1, 0, false);
    streams_.push_back(stream);
    stream->startTest();
    pollfd waiting{listener, POLLIN, 0};
    // Waits up to 5 s for the stream's connection before accepting it; the listener is not needed
    // after that.
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    ASSERT_GE(peer, 0);

    // Bytes that reached the peer but have not been read yet, as reported by FIONREAD.
    auto queued = [peer] {
        int bytes = 0;
        ::ioctl(peer, FIONREAD, &bytes);
        return static_cast<std::int64_t>(bytes);
    };
    // Stalled: the peer's queue stops growing.
    auto stalled = [&] {
        // before starts at -1 so the first poll can never count as stalled; a stall needs two
        // matching, non-zero readings taken 200 ms apart.
        std::int64_t before = -1;
        return waitFor(
            [&] {
                const std::int64_t now = queued();
                const bool still = now > 0 && now == before;
                before = now;
                std::this_thread::sleep_for(200ms);
                return still;
            },
            10s);
    };
    // The count leaves out these 17 bytes of request line, so they are subtracted from what the
    // peer holds.
    const std::int64_t requestLine = 17;
    ASSERT_TRUE(stalled());
    UploadTest::countAcknowledgedBytes();
    // Bytes still in the stream's own send buffer are not counted: the count matches only what is
    // queued at the peer.
    EXPECT_EQ(UploadTest::getTestDataSize(), queued() - requestLine);

    // The peer takes what it holds; the stream moves on and stalls again.
    std::int64_t taken = 0;
    std::vector<char> sink(1 << 16);
    // Reads exactly what was queued at the start, in chunks of at most 64 KiB, which frees the
    // peer's buffer so the stream can send more.
    for (std::int64_t left = queued(); left > 0;) {
        const auto n = ::read(peer, sink.data(), std::min<std::size_t>(sink.size(), left));
        ASSERT_GT(n, 0);
        taken += n;
        left -= n;
    }
    // Gives the stream time to resume sending before the next stall check.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(stalled());
    UploadTest::countAcknowledgedBytes();
    // Now the count covers both what was read and what waits at the peer, still less the request
    // line.
    EXPECT_EQ(UploadTest::getTestDataSize(), taken + queued() - requestLine);
    UploadTest::setFlag(true);
    ::close(peer);
}

TEST_F(UploadStreams, SecondInterfaceMissingRefusesWithTheShortLine) {
    StreamServerFixture server;
    auto& vars = ProgramGlobalVars::sharedInstance();
    // The installed routes offer only eth0, so a stream asked to use a second interface finds
    // none.
    HostSources::install(
        std::make_shared<testing::RouteSources>(R"([{"dst":"default","dev":"eth0"}])"));
    vars.useSecondInterface = true;
    ::testing::internal::CaptureStderr();
    auto stream = UploadTest::create(server.record(), 1, 0, true);
    streams_.push_back(stream);
    stream->startTest();
    bool ended = waitFor([&] { return !stream->testStatus(); }, 5s);
    std::string console = ::testing::internal::GetCapturedStderr();
    // Global settings are put back before the checks so later tests run with the defaults.
    vars.useSecondInterface = false;
    HostSources::install(nullptr);
    EXPECT_TRUE(ended);
    // No connection reached the server, and the log line carries only the host and port after the
    // error prefix.
    EXPECT_EQ(server.stats().accepted, 0u);
    EXPECT_NE(console.find("upload ERROR host: 127.0.0.1:" + std::to_string(server.port()) + "\n"),
              std::string::npos)
        << console;
}

}  // namespace
}  // namespace ratemark
