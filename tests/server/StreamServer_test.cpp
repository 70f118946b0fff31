/*
 * Drives a StreamServer on ephemeral loopback ports through TestSocket clients and checks both the
 * bytes on the wire and the counters from stats(). Each test builds a Running, which starts the
 * server in its constructor and reports a failed start with the server's error text. The short
 * deadlines from quickConfig keep the time-out tests under a second; tests that need other limits
 * change a copy before starting. Counters are read through waitFor because they can lag behind
 * what a client has already seen. The classify test checks the request-line parser on strings
 * alone, with no socket.
 */
#include "StreamServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "StreamConnection.h"
#include "TestSocket.h"
#include "fixtures.h"

using namespace std::chrono_literals;
using ratemark::server::ServerConfig;
using ratemark::server::StreamConnection;
using ratemark::server::StreamServer;
using ratemark::testing::TestSocket;
using ratemark::testing::waitFor;

namespace {

// Deadlines rise in order: 300 ms for the first line, 600 ms idle, 1000 ms drain. Port 0 asks the
// kernel for a free port, and the tests read it back through ports().
ServerConfig quickConfig() {
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.streamPorts = {0};
    c.ioThreads = 2;
    c.firstLineTimeout = 300ms;
    c.idleTimeout = 600ms;
    c.drainTimeout = 1000ms;
    c.log = false;
    return c;
}

// started is checked with EXPECT, not ASSERT, so the test goes on after a failed start. port()
// uses at(0), which throws if no port is bound rather than reading past the vector.
struct Running {
    explicit Running(ServerConfig c = quickConfig())
        : server(std::make_unique<StreamServer>(std::move(c))) {
        std::string error;
        started = server->start(&error);
        EXPECT_TRUE(started) << error;
    }
    std::uint16_t port() const { return server->ports().at(0); }
    std::unique_ptr<StreamServer> server;
    bool started = false;
};

}  // namespace

// A valid line is an exact upper-case keyword, then '|' and a decimal count with no leading zero,
// then at most one trailing '\r'. The line feed is already stripped. Zero, a sign, a nine-digit
// count, a trailing space, a space instead of '|' and an embedded NUL all classify as Invalid.
TEST(StreamConnectionClassify, AcceptsOnlyTheThreeRequests) {
    using R = StreamConnection::Request;
    const std::vector<std::pair<std::string, R>> cases = {
        {"DOWNLOADTCP|32768\r", R::Download},
        {"DOWNLOADTCP|32768", R::Download},
        {"UPLOADTCP|32768\r", R::Upload},
        {"UPLOADTCP|4096", R::Upload},
        {"Z", R::Probe},
        {"Z\r", R::Probe},
        {"", R::Invalid},
        {"\r", R::Invalid},
        {"DOWNLOADTCP|", R::Invalid},
        {"DOWNLOADTCP|0", R::Invalid},
        {"DOWNLOADTCP|032768", R::Invalid},
        {"DOWNLOADTCP|-1", R::Invalid},
        {"DOWNLOADTCP|123456789", R::Invalid},
        {"DOWNLOADTCP|32768 ", R::Invalid},
        {"downloadtcp|32768", R::Invalid},
        {"UPLOADTCP 32768", R::Invalid},
        {"Z Z", R::Invalid},
        {"z", R::Invalid},
        {std::string("Z\0", 2), R::Invalid},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(StreamConnection::classify(line), want) << line;
}

TEST(StreamServer, DownloadSendsAnUnboundedStreamEvenWhenTheLineArrivesInPieces) {
    Running r;
    TestSocket client(r.port());
    ASSERT_TRUE(client.send("DOWNLOAD"));
    // The request line is split across two sends, so the server must keep the first piece and join
    // it with the rest before it classifies the line.
    std::this_thread::sleep_for(20ms);  // let the first piece be read on its own
    ASSERT_TRUE(client.send("TCP|32768\r\n"));
    std::string data = client.readAtLeast(3 * 1024 * 1024);
    EXPECT_GE(data.size(), 3u * 1024 * 1024);
    // The server's byte count must cover at least what the client received, so bytes on the wire
    // are never counted short.
    EXPECT_TRUE(waitFor([&] { return r.server->stats().downloadBytes >= data.size(); }));
    client.close();
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }));
}

TEST(StreamServer, UploadCountsEveryPayloadByteAndAnswersNothing) {
    Running r;
    TestSocket client(r.port());
    // The first payload bytes travel in the same write as the request line.
    std::string payload(5 * 1024 * 1024 + 123, 'x');
    // The count must equal the payload size exactly: it would come out short if the bytes that
    // arrived with the request line were dropped, and long if the line itself were counted.
    ASSERT_TRUE(client.send("UPLOADTCP|32768\r\n" + payload));
    std::string answer;
    EXPECT_EQ(client.readSome(answer, 100ms), TestSocket::Read::TimedOut);
    EXPECT_TRUE(waitFor([&] { return r.server->stats().uploadBytes == payload.size(); }))
        << r.server->stats().uploadBytes;
    client.close();
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }));
    EXPECT_EQ(r.server->stats().uploadBytes, payload.size());
}

TEST(StreamServer, ProbeIsAnsweredAndTheConnectionStaysOpen) {
    Running r;
    TestSocket client(r.port());
    ASSERT_TRUE(client.send("Z\n"));
    std::string answer = client.readAtLeast(2, 2s);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.front(), 'A');
    EXPECT_EQ(answer.back(), '\n');
    // Well inside the idle time-out the server must not have closed.
    std::string more;
    // 200 ms is well below the 600 ms idle time-out, so a close here would be premature and not an
    // idle close.
    EXPECT_EQ(client.readSome(more, 200ms), TestSocket::Read::TimedOut);
    EXPECT_EQ(r.server->stats().active, 1u);
    EXPECT_EQ(r.server->stats().probesAnswered, 1u);
    client.close();
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }));
}

TEST(StreamServer, ClosesOnBadFirstLines) {
    Running r;
    std::string garbage;
    // 4096 bytes computed from their index, so every run sends the same bytes.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xff);
    // "DOWNLOADTCP|32768" is 17 bytes, so 48 spaces make 65 bytes with no line feed. The padding
    // case puts a valid request after 64 bytes, so its line feed also arrives past byte 64, and
    // both cases must be closed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unknown keyword", "HELLO\r\n"},
        {"missing number", "DOWNLOADTCP|\r\n"},
        {"lower case", "downloadtcp|32768\r\n"},
        {"empty line", "\n"},
        {"65 bytes without a line feed", "DOWNLOADTCP|32768" + std::string(48, ' ')},
        {"a valid request after 64 bytes of padding",
         std::string(64, ' ') + "DOWNLOADTCP|32768\r\n"},
        {"binary garbage", garbage},
        {"ten megabyte line", std::string(10 * 1024 * 1024, 'D')},
    };
    for (const auto& [name, bytes] : cases) {
        TestSocket client(r.port());
        client.send(bytes);  // may fail half-way once the server has closed: that is the point
        std::string seen;
        // seen must stay empty: a bad first line gets no reply at all, only a close.
        EXPECT_TRUE(client.closedByPeer(5s, &seen)) << name;
        EXPECT_TRUE(seen.empty()) << name << ": server answered " << seen.size() << " bytes";
    }
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }));
    // At least one bad request is counted per case, and the server must still answer a fresh probe
    // afterwards.
    EXPECT_GE(r.server->stats().badRequests, cases.size());
    // Still serving.
    TestSocket client(r.port());
    ASSERT_TRUE(client.send("Z\n"));
    EXPECT_EQ(client.readAtLeast(1).substr(0, 1), "A");
}

TEST(StreamServer, ClosesWhenNoCompleteLineArrivesInTime) {
    Running r;
    TestSocket silent(r.port());
    TestSocket partial(r.port());
    // One client sends nothing and the other sends a line with no line feed; the 300 ms first-line
    // deadline must close both.
    ASSERT_TRUE(partial.send("DOWNLOADTCP|327"));
    EXPECT_TRUE(silent.closedByPeer(5s));
    EXPECT_TRUE(partial.closedByPeer(5s));
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }));
}

TEST(StreamServer, IdleConnectionsAreClosed) {
    Running r;
    TestSocket probe(r.port());
    ASSERT_TRUE(probe.send("Z\n"));
    std::string seen;
    // The probe is answered first, then closed once the 600 ms idle time-out passes, and that
    // close is counted exactly once as idle.
    EXPECT_TRUE(probe.closedByPeer(5s, &seen));
    EXPECT_EQ(seen.substr(0, 1), "A");
    EXPECT_EQ(r.server->stats().idleClosed, 1u);
}

TEST(StreamServer, AThousandIdleConnectionsAgainstASmallCapDoNoHarm) {
    ServerConfig c = quickConfig();
    c.maxConnections = 20;
    c.firstLineTimeout = 1000ms;
    Running r(c);
    std::vector<TestSocket> crowd;
    crowd.reserve(1000);
    // 1000 connects against a cap of 20. Failed connects are ignored, and the 900 threshold allows
    // for attempts lost when the backlog overflows.
    for (int i = 0; i < 1000; ++i) {
        crowd.emplace_back();
        // The backlog may overflow; a refused or dropped attempt is fine too.
        crowd.back().connect(r.port());
    }
    EXPECT_TRUE(
        waitFor([&] { return r.server->stats().refused + r.server->stats().accepted >= 900; }, 10s))
        << r.server->stats().refused << " refused, " << r.server->stats().accepted << " accepted";
    EXPECT_LE(r.server->stats().active, 20u);
    // Every idle one is closed by the first-line deadline at the latest.
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }, 10s));
    // Clearing the vector closes every crowd socket before the check that a real download still
    // streams.
    crowd.clear();
    TestSocket client(r.port());
    ASSERT_TRUE(client.send("DOWNLOADTCP|32768\r\n"));
    EXPECT_EQ(client.readAtLeast(100000).size() >= 100000, true);
}

// Idle connections from one address stop at that address's share, and once
// the whole cap is taken by idle ones, a real client still gets in: the
// longest idle connection gives way.
TEST(StreamServer, IdlePeersCannotTakeTheConnectionsFromRealClients) {
    ServerConfig c = quickConfig();
    c.maxConnections = 12;
    c.maxConnectionsPerAddress = 8;
    c.firstLineTimeout = 20000ms;
    c.idleTimeout = 20000ms;
    Running r(c);
    std::vector<TestSocket> crowd;
    for (int i = 0; i < 40; ++i) crowd.emplace_back(r.port(), "127.0.0.1", "127.0.0.2");
    EXPECT_TRUE(waitFor([&] { return r.server->stats().accepted + r.server->stats().refused >= 40; }));
    EXPECT_EQ(r.server->stats().active, 8u);
    for (int i = 0; i < 4; ++i) crowd.emplace_back(r.port(), "127.0.0.1", "127.0.0.3");
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 12; }));
    std::this_thread::sleep_for(1100ms);  // fresh ones get a moment to send their line

    TestSocket client(r.port());
    ASSERT_TRUE(client.send("DOWNLOADTCP|32768\r\n"));
    EXPECT_GE(client.readAtLeast(1 << 20).size(), 1u << 20);
    // Exactly one idle connection gives way for the one real client.
    EXPECT_EQ(r.server->stats().evicted, 1u);
    EXPECT_LE(r.server->stats().active, 12u);
}

TEST(StreamServer, ClientVanishingMidDownloadReleasesTheConnection) {
    Running r;
    for (int i = 0; i < 5; ++i) {
        TestSocket client(r.port());
        ASSERT_TRUE(client.send("DOWNLOADTCP|32768\r\n"));
        ASSERT_GE(client.readAtLeast(200000).size(), 200000u);
        // Even rounds end with a reset and odd rounds with a normal FIN; both kinds of loss must
        // bring active back to zero.
        if (i % 2 == 0) client.abortOnClose();
    }
    EXPECT_TRUE(waitFor([&] { return r.server->stats().active == 0; }));
}

TEST(StreamServer, CloseAfterBytesEndsTheDownloadExactly) {
    ServerConfig c = quickConfig();
    // The bytes collected until the server closes must number exactly closeAfterBytes, 100000,
    // with none cut short or sent beyond.
    c.closeAfterBytes = 100000;
    Running r(c);
    TestSocket client(r.port());
    ASSERT_TRUE(client.send("DOWNLOADTCP|32768\r\n"));
    std::string data;
    EXPECT_TRUE(client.closedByPeer(5s, &data));
    EXPECT_EQ(data.size(), 100000u);
}

TEST(StreamServer, SilentServerAcceptsAndSaysNothing) {
    ServerConfig c = quickConfig();
    c.silent = true;
    // The idle time-out is raised to 5 s so the 400 ms wait below cannot end in an idle close;
    // both connections must stay active without any reply.
    c.idleTimeout = 5000ms;
    Running r(c);
    TestSocket probe(r.port());
    TestSocket download(r.port());
    ASSERT_TRUE(probe.send("Z\n"));
    ASSERT_TRUE(download.send("DOWNLOADTCP|32768\r\n"));
    std::string seen;
    EXPECT_EQ(probe.readSome(seen, 400ms), TestSocket::Read::TimedOut);
    EXPECT_EQ(download.readSome(seen, 50ms), TestSocket::Read::TimedOut);
    EXPECT_EQ(r.server->stats().active, 2u);
}

TEST(StreamServer, ProbeAnswerCanBeChangedAndDelayed) {
    ServerConfig c = quickConfig();
    // The reply is the configured text plus a line feed, so "OK" arrives as 3 bytes, and no sooner
    // than 300 ms after the probe.
    c.probeAnswer = "OK";
    c.probeDelay = 300ms;
    c.idleTimeout = 5000ms;
    Running r(c);
    TestSocket client(r.port());
    ASSERT_TRUE(client.send("Z\n"));
    std::string seen;
    // The delay is a lower bound the server enforces, so this cannot flake.
    EXPECT_EQ(client.readSome(seen, 100ms), TestSocket::Read::TimedOut);
    EXPECT_EQ(client.readAtLeast(3, 5s), "OK\n");
}

TEST(StreamServer, StopEndsOpenStreamsAndReturns) {
    Running r;
    TestSocket download(r.port());
    TestSocket probe(r.port());
    ASSERT_TRUE(download.send("DOWNLOADTCP|32768\r\n"));
    ASSERT_TRUE(probe.send("Z\n"));
    ASSERT_FALSE(download.readAtLeast(100000).empty());
    ASSERT_FALSE(probe.readAtLeast(1).empty());
    // stop() returns only once active is zero. The listening sockets are closed as well, so a new
    // connect fails.
    r.server->stop();
    EXPECT_EQ(r.server->stats().active, 0u);
    EXPECT_TRUE(download.closedByPeer(5s));
    EXPECT_TRUE(probe.closedByPeer(5s));
    TestSocket late;
    EXPECT_FALSE(late.connect(r.port()));
}

TEST(StreamServer, ServesSeveralPortsAndIPv6) {
    ServerConfig c = quickConfig();
    // "::" is expected to take IPv4 loopback clients too. Only the ::1 attempts may skip, and only
    // where the host has no IPv6 loopback.
    c.bindAddress = "::";
    c.streamPorts = {0, 0};
    Running r(c);
    ASSERT_EQ(r.server->ports().size(), 2u);
    EXPECT_NE(r.server->ports()[0], r.server->ports()[1]);
    for (const char* host : {"127.0.0.1", "::1"}) {
        for (auto port : r.server->ports()) {
            TestSocket client;
            if (!client.connect(port, host)) {
                if (std::string(host) == "::1") GTEST_SKIP() << "no IPv6 loopback here";
                FAIL() << host;
            }
            ASSERT_TRUE(client.send("Z\n"));
            EXPECT_EQ(client.readAtLeast(1).substr(0, 1), "A") << host << " " << port;
        }
    }
}

// Only numeric addresses are accepted; "localhost" makes start fail with an error that mentions
// "numeric".
TEST(StreamServer, RefusesABindAddressThatIsNotNumeric) {
    ServerConfig c = quickConfig();
    c.bindAddress = "localhost";
    StreamServer server(c);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("numeric"), std::string::npos);
}
