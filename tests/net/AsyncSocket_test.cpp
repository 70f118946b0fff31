/*
 * Tests AsyncSocket over real loopback connections to a LoopbackPeer thread, with
 * RecordingDelegate recording every callback. Each test checks the order of the callbacks, their
 * tags and data, and the domain, code and text of any error. Argument errors are checked to come
 * back from connectToHost at once and call nothing. Failures that happen later, such as refusals,
 * timeouts, bind errors and resets, arrive as a single Disconnect event. Most tests wait for one
 * event kind and then call flushMainQueue, so callbacks dispatched after it are recorded before
 * the event list is inspected.
 */
#include "net/AsyncSocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "LoopbackPeer.h"
#include "RecordingDelegate.h"
#include "fixtures.h"
#include "platform/Dispatch.h"
#include "platform/LanguageTexts.h"

namespace ratemark {
namespace {

using testing::flushMainQueue;
using testing::LoopbackPeer;
using testing::pattern;
using testing::RecordingDelegate;
using testing::SocketEvent;
using namespace std::chrono_literals;

// Reduces the events to their kinds, so a whole callback sequence can be compared in one
// assertion.
std::vector<SocketEvent::Kind> kinds(const std::vector<SocketEvent>& events) {
    std::vector<SocketEvent::Kind> result;
    for (const auto& event : events) result.push_back(event.kind);
    return result;
}

// SetUp selects English so the error texts compared below match, and each test starts with a fresh
// recording delegate.
class AsyncSocketTest : public ::testing::Test {
protected:
    void SetUp() override { texts::setCurrentLanguage("en"); }

    // Callbacks go to the main queue, which is why the tests check onMainQueue rather than the
    // socket queue.
    std::shared_ptr<AsyncSocket> makeSocket() { return AsyncSocket::create(delegate, dispatch::main()); }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// In every case connectToHost returns false and fills the error before any work starts, and no
// callback may follow, not even from releasing the socket.
TEST_F(AsyncSocketTest, RefusedConnectsReportAtOnceAndCallNothing) {
    struct Case {
        std::string name;
        std::function<void(AsyncSocket&)> setup;
        std::string host;
        std::optional<std::string> interface;
        long code;
        std::string text;
    };
    // "lo:70000" carries a port beyond 65535 and is expected to be refused with the same text as
    // an unknown interface name.
    const std::vector<Case> cases = {
        {"empty host", {}, "", std::nullopt, 2,
         "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string."},
        {"no delegate", [](AsyncSocket& s) { s.setDelegate({}); }, "127.0.0.1", std::nullopt, 1,
         "Attempting to connect without a delegate. Set a delegate first."},
        {"no delegate queue", [](AsyncSocket& s) { s.setDelegateQueue(nullptr); }, "127.0.0.1", std::nullopt, 1,
         "Attempting to connect without a delegate queue. Set a delegate queue first."},
        {"both families off",
         [](AsyncSocket& s) {
             s.setIPv4Enabled(false);
             s.setIPv6Enabled(false);
         },
         "127.0.0.1", std::nullopt, 1,
         "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."},
        {"unknown interface", {}, "127.0.0.1", "nosuchif0", 1,
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {"bad interface port", {}, "127.0.0.1", "lo:70000", 1,
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {"IPv4 off, IPv4-only interface", [](AsyncSocket& s) { s.setIPv4Enabled(false); }, "127.0.0.1",
         "127.0.0.1", 1, "IPv4 has been disabled and specified interface doesn't support IPv6."},
        {"IPv6 off, IPv6-only interface", [](AsyncSocket& s) { s.setIPv6Enabled(false); }, "::1", "::1", 1,
         "IPv6 has been disabled and specified interface doesn't support IPv4."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sock = makeSocket();
        if (c.setup) c.setup(*sock);
        std::optional<SocketError> error;
        // The interface overload is used only when the case names one, so both connectToHost entry
        // points are checked.
        bool accepted = c.interface ? sock->connectToHost(c.host, 9, *c.interface, 1.0, &error)
                                    : sock->connectToHost(c.host, 9, 1.0, &error);
        EXPECT_FALSE(accepted);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, kAsyncSocketErrorDomain);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->description, c.text);
        // Releasing a never-started socket must stay silent as well.
        sock.reset();
    }
    // The flush lets any callback queued by a refused connect or a release be recorded before the
    // emptiness check.
    flushMainQueue();
    EXPECT_TRUE(delegate->events().empty());
}

// The first connect has only started, yet a second one is refused at once with code 1. The Connect
// event is awaited so that the disconnect closes an established connection.
TEST_F(AsyncSocketTest, SecondConnectWhileStartedIsRefused) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    std::optional<SocketError> error;
    EXPECT_FALSE(sock->connectToHost("127.0.0.1", peer.port(), 2.0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->description,
              "Attempting to connect while connected or accepting connections. Disconnect first.");
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    sock->disconnect();
}

// A socket that never connected gives no Disconnect callback.
TEST_F(AsyncSocketTest, DisconnectOfNeverStartedSocketIsSilent) {
    auto sock = makeSocket();
    sock->disconnect();
    EXPECT_FALSE(sock->isConnected());
    flushMainQueue();
    EXPECT_TRUE(delegate->events().empty());
}

// The peer echoes exactly five bytes and then drains until the close. The write and read are
// queued before the connection is up, so the expected order Connect, Write, Read, Disconnect also
// shows that they wait for it. A local disconnect carries no error.
TEST_F(AsyncSocketTest, EchoArrivesOnMainQueueInEventOrder) {
    LoopbackPeer peer([](int fd) {
        std::uint8_t buffer[5];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
        }
        testing::sendAll(fd, buffer, sizeof buffer);
        testing::readAll(fd);
    });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    // Queued before the connection is up: served once it is.
    sock->writeData(std::make_shared<const AsyncSocket::Bytes>(AsyncSocket::Bytes{'h', 'e', 'l', 'l', 'o'}), -1, 7);
    sock->readDataToLength(5, 2.0, 8);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Read));
    EXPECT_TRUE(sock->isConnected());
    sock->disconnect();
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    flushMainQueue();

    auto events = delegate->events();
    ASSERT_EQ(kinds(events), (std::vector<SocketEvent::Kind>{SocketEvent::Connect, SocketEvent::Write,
                                                             SocketEvent::Read, SocketEvent::Disconnect}));
    EXPECT_EQ(events[0].host, "127.0.0.1");
    EXPECT_EQ(events[0].port, peer.port());
    EXPECT_EQ(events[1].tag, 7);
    EXPECT_EQ(events[2].tag, 8);
    EXPECT_EQ(std::string(events[2].data.begin(), events[2].data.end()), "hello");
    EXPECT_FALSE(events[3].error);
    // Every callback must run on the main queue, never on the socket queue, and must name this
    // socket.
    for (const auto& event : events) {
        EXPECT_TRUE(event.onMainQueue);
        EXPECT_FALSE(event.onSocketQueue);
        EXPECT_EQ(event.sock, sock.get());
    }
}

// 32768 * 5 / 2 = 81920 bytes: two full 32768-byte reads take 65536 bytes, and the remaining 16384
// cannot fill the third read. That read is dropped when the peer closes, with no Read event, and
// the close is reported with code 7.
TEST_F(AsyncSocketTest, PeerCloseDropsUnfinishedLengthRead) {
    const auto sent = pattern(32768 * 5 / 2);
    LoopbackPeer peer([&](int fd) { testing::sendAll(fd, sent.data(), sent.size()); });
    auto sock = makeSocket();
    // Each Read callback queues the next read with tag + 1, so reads 1 and 2 complete and read 3
    // is left unfinished.
    delegate->onEvent = [](AsyncSocket* s, const SocketEvent& event) {
        if (event.kind == SocketEvent::Read) s->readDataToLength(32768, -1, event.tag + 1);
    };
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    sock->readDataToLength(32768, -1, 1);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    flushMainQueue();

    auto events = delegate->events();
    ASSERT_EQ(kinds(events), (std::vector<SocketEvent::Kind>{SocketEvent::Connect, SocketEvent::Read,
                                                             SocketEvent::Read, SocketEvent::Disconnect}));
    EXPECT_EQ(events[1].data, std::vector<std::uint8_t>(sent.begin(), sent.begin() + 32768));
    EXPECT_EQ(events[2].data, std::vector<std::uint8_t>(sent.begin() + 32768, sent.begin() + 65536));
    EXPECT_EQ(events[2].tag, 2);
    ASSERT_TRUE(events[3].error);
    EXPECT_EQ(events[3].error->domain, kAsyncSocketErrorDomain);
    EXPECT_EQ(events[3].error->code, 7);
    EXPECT_EQ(events[3].error->description, "Socket closed by remote peer");
}

// The peer sends ten bytes and closes. While those bytes wait with no read queued, the close must
// not be reported.
TEST_F(AsyncSocketTest, DataWithoutQueuedReadHoldsBackEndOfStream) {
    LoopbackPeer peer([](int fd) {
        const std::uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        testing::sendAll(fd, ten, sizeof ten);
    });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    // The peer has sent and closed; with no read queued the close stays unnoticed.
    EXPECT_FALSE(delegate->waitFor(SocketEvent::Disconnect, 300ms));
    sock->readDataWithTimeout(-1, 5);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Read));
    auto events = delegate->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].data, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // With the data taken, the waiting end of stream is seen without another read.
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    // Exactly three events: Connect, the single Read with all ten bytes, then Disconnect with code
    // 7.
    ASSERT_EQ(delegate->events().size(), 3u);
    EXPECT_EQ(delegate->events().back().error->code, 7);
}

// Unlike the case above, no bytes are pending, so the peer's immediate close is reported without
// any read being queued.
TEST_F(AsyncSocketTest, EndOfStreamWithNothingReceivedIsNoticedWithoutRead) {
    LoopbackPeer peer([](int) {});
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    auto events = delegate->events();
    ASSERT_EQ(kinds(events), (std::vector<SocketEvent::Kind>{SocketEvent::Connect, SocketEvent::Disconnect}));
    EXPECT_EQ(events[1].error->code, 7);
}

TEST_F(AsyncSocketTest, ConnectThatNeverCompletesTimesOut) {
    // A listener that never accepts, its queue filled first: the next SYN is dropped.
    LoopbackPeer peer({}, false, 0, false);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so each filler's connect returns at once instead of waiting on a queue it
        // is meant to fill.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(peer.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);  // let the handshakes of the fillers finish

    auto sock = makeSocket();
    // connectToHost accepts the request. The 0.5 s timeout then yields only a Disconnect with code
    // 3, and no Connect ever comes.
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 0.5));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect, 10s));
    auto events = delegate->events();
    ASSERT_EQ(kinds(events), (std::vector<SocketEvent::Kind>{SocketEvent::Disconnect}));
    ASSERT_TRUE(events[0].error);
    EXPECT_EQ(events[0].error->domain, kAsyncSocketErrorDomain);
    EXPECT_EQ(events[0].error->code, 3);
    EXPECT_EQ(events[0].error->description, "Attempt to connect to host timed out");
    EXPECT_FALSE(sock->isConnected());
    for (int fd : fillers) ::close(fd);
}

TEST_F(AsyncSocketTest, RefusedConnectReportsThePosixError) {
    std::uint16_t closedPort;
    {
        // The listener is destroyed at the end of the block, leaving its port with nothing
        // listening, so the connect is refused.
        LoopbackPeer peer({}, false, 1, false);
        closedPort = peer.port();
    }
    auto sock = makeSocket();
    // A refusal is not an argument error: the call returns true and the POSIX error comes later in
    // the Disconnect.
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", closedPort, 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    auto error = delegate->events().back().error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kPOSIXErrorDomain);
    EXPECT_EQ(error->code, ECONNREFUSED);
    EXPECT_EQ(error->reason, "Error in connect() function");
}

TEST_F(AsyncSocketTest, ReadTimeoutClosesWithCode4) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    // The peer never sends. The 100-byte read with a 0.2 s timeout closes the connection with code
    // 4.
    sock->readDataToLength(100, 0.2, 1);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    auto error = delegate->events().back().error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 4);
    EXPECT_EQ(error->description, "Read operation timed out");
}

TEST_F(AsyncSocketTest, LargeWriteOverSmallSendBufferReportsProgress) {
    const auto payload = std::make_shared<const AsyncSocket::Bytes>(pattern(4 << 20));
    std::mutex receivedMutex;
    // Guarded by the mutex because the peer thread writes it while the test thread polls it.
    std::optional<std::vector<std::uint8_t>> received;
    LoopbackPeer peer([&](int fd) {
        auto all = testing::readAll(fd);
        std::lock_guard lock(receivedMutex);
        received = std::move(all);
    });
    auto sock = makeSocket();
    // The small send buffer is set before the connect, so the 4 MiB write is sent in many pieces.
    sock->setDefaultSendBufferSize(4096);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    sock->writeData(payload, -1, 42);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Write, 20s));
    // The disconnect closes the connection, which lets the peer's readAll return and publish what
    // it received.
    sock->disconnect();
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    flushMainQueue();

    // Partial events must all come before the single Write completion. Their lengths must add up
    // to less than the payload, so the final piece is not reported as progress.
    std::size_t partial = 0, partials = 0, completions = 0;
    for (const auto& event : delegate->events()) {
        if (event.kind == SocketEvent::Partial) {
            ++partials;
            partial += event.length;
            EXPECT_EQ(event.tag, 42);
            EXPECT_EQ(completions, 0u) << "progress after completion";
        }
        if (event.kind == SocketEvent::Write) ++completions;
    }
    EXPECT_GE(partials, 2u);
    EXPECT_LT(partial, payload->size());
    EXPECT_EQ(completions, 1u);
    ASSERT_TRUE(testing::waitFor([&] {
        std::lock_guard lock(receivedMutex);
        return received.has_value();
    }));
    std::lock_guard lock(receivedMutex);
    EXPECT_TRUE(*received == *payload);
}

TEST_F(AsyncSocketTest, BufferSizeSetterNeedsRefreshOnOpenSocket) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    // performBlock runs the lambda on the socket queue, where socketFD is read. The size is
    // returned after the call, so the test relies on the block having run by then.
    auto sendBuffer = [&] {
        int size = -1;
        sock->performBlock([&] {
            EXPECT_TRUE(sock->isOnSocketQueue());
            socklen_t length = sizeof size;
            ::getsockopt(sock->socketFD(), SOL_SOCKET, SO_SNDBUF, &size, &length);
        });
        return size;
    };
    const int before = sendBuffer();
    // The setter changes only what later sockets get; the open socket keeps its size until
    // refreshBufferSizes runs on the socket queue.
    sock->setDefaultSendBufferSize(6000);
    EXPECT_EQ(sendBuffer(), before);
    sock->performBlock([&] { sock->refreshBufferSizes(); });
    // The kernel doubles the requested size for its bookkeeping.
    EXPECT_EQ(sendBuffer(), 12000);
    sock->disconnect();
}

TEST_F(AsyncSocketTest, ConnectsThroughNamedInterfaceAndReportsBindFailure) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); });
    {
        auto sock = makeSocket();
        std::optional<SocketError> error;
        // A plain interface name, here "lo", is accepted and the connection is made through it.
        ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), "lo", 2.0, &error));
        ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
        EXPECT_EQ(delegate->events().front().host, "127.0.0.1");
        sock->disconnect();
    }
    // A local port in the description binds the outgoing side to it.
    LoopbackPeer probe({}, false, 1, false);
    const std::uint16_t localPort = probe.port();
    auto bound = std::make_shared<RecordingDelegate>();
    auto sock = AsyncSocket::create(bound, dispatch::main());
    // The call returns true; the bind failure comes later as a Disconnect whose reason names
    // bind().
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), "127.0.0.1:" + std::to_string(localPort), 2.0));
    // The probe listener holds that port, so bind fails: a POSIX bind error.
    ASSERT_TRUE(bound->waitFor(SocketEvent::Disconnect));
    auto error = bound->events().back().error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kPOSIXErrorDomain);
    EXPECT_EQ(error->reason, "Error in bind() function");
}

TEST_F(AsyncSocketTest, InterfacePortBecomesTheSourcePort) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); });
    std::uint16_t freePort;
    {
        // The placeholder listener is destroyed at the end of the block, so its port is free to be
        // used as the source port.
        LoopbackPeer placeholder({}, false, 1, false);
        freePort = placeholder.port();
    }
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), "lo:" + std::to_string(freePort), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    // The peer learns the source port only after it accepts, so the test polls until it is set.
    ASSERT_TRUE(testing::waitFor([&] { return peer.lastPeerPort() != 0; }));
    EXPECT_EQ(peer.lastPeerPort(), freePort);
    sock->disconnect();
}

TEST_F(AsyncSocketTest, FallsBackToIPv6AfterTheDelay) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); }, true);
    auto sock = makeSocket();
    // "localhost" gives 127.0.0.1 (refused here) and ::1 (listening).
    ASSERT_TRUE(sock->connectToHost("localhost", peer.port(), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    auto events = delegate->events();
    ASSERT_EQ(kinds(events), (std::vector<SocketEvent::Kind>{SocketEvent::Connect}));
    EXPECT_EQ(events[0].host, "::1");
    sock->performBlock([&] {
        EXPECT_LT(sock->socket4FD(), 0);
        EXPECT_GE(sock->socket6FD(), 0);
    });
    sock->disconnect();
}

// With a single family, only the preferred family is tried. Preferring IPv4 therefore ends in
// ECONNREFUSED with no attempt over IPv6.
TEST_F(AsyncSocketTest, SingleFamilyKeepsToThePreferredOne) {
    // "localhost" has both families; only ::1 listens.
    LoopbackPeer peer([](int fd) { testing::readAll(fd); }, true);
    struct Case {
        const char* name;
        bool preferIPv6;
        const char* want;  // peer of the connection, "" = the connect fails
    };
    for (const Case& c : {Case{"IPv4 preferred: no fall-over", false, ""}, Case{"IPv6 preferred", true, "::1"}}) {
        SCOPED_TRACE(c.name);
        // A fresh delegate for each case keeps events[0] pointing at this case's first event.
        delegate = std::make_shared<RecordingDelegate>();
        auto sock = makeSocket();
        sock->setSingleFamily(true);
        sock->setPreferIPv6(c.preferIPv6);
        ASSERT_TRUE(sock->connectToHost("localhost", peer.port(), 2.0));
        ASSERT_TRUE(delegate->waitFor(*c.want ? SocketEvent::Connect : SocketEvent::Disconnect));
        flushMainQueue();
        auto events = delegate->events();
        if (*c.want) {
            EXPECT_EQ(events[0].host, c.want);
        } else {
            ASSERT_EQ(kinds(events), (std::vector<SocketEvent::Kind>{SocketEvent::Disconnect}));
            ASSERT_TRUE(events[0].error);
            EXPECT_EQ(events[0].error->code, ECONNREFUSED);
        }
        sock->disconnect();
    }
}

// The queue is flushed before the last reference is dropped, so Connect is already recorded. The
// release then gives a Disconnect with a null socket and no error.
TEST_F(AsyncSocketTest, ReleaseGivesDisconnectWithoutSocket) {
    LoopbackPeer peer([](int fd) { testing::readAll(fd); });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    flushMainQueue();
    sock.reset();
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    auto last = delegate->events().back();
    EXPECT_EQ(last.sock, nullptr);
    EXPECT_FALSE(last.error);
}

// Each socket is released at the end of its iteration while it is still resolving a name or
// connecting to a listener whose queue is full. Each one must still give exactly one Disconnect,
// with a null socket and no error.
TEST_F(AsyncSocketTest, ReleaseDuringResolutionOrConnectIsSafe) {
    LoopbackPeer hanging({}, false, 0, false);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(hanging.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    constexpr int kSockets = 20;
    for (int i = 0; i < kSockets; ++i) {
        auto sock = makeSocket();
        // Odd iterations need name resolution and even ones use a literal address. The sleep on
        // every third iteration lets some sockets reach the connect.
        ASSERT_TRUE(sock->connectToHost(i % 2 ? "localhost" : "127.0.0.1", hanging.port(), -1));
        if (i % 3 == 0) std::this_thread::sleep_for(5ms);  // some reach the blocking connect
    }
    // The disconnects arrive asynchronously, so each poll flushes the main queue before counting
    // them.
    ASSERT_TRUE(testing::waitFor([&] {
        flushMainQueue();
        return delegate->events().size() == kSockets;
    }));
    for (const auto& event : delegate->events()) {
        EXPECT_EQ(event.kind, SocketEvent::Disconnect);
        EXPECT_EQ(event.sock, nullptr);
        EXPECT_FALSE(event.error);
    }
    for (int fd : fillers) ::close(fd);
}

TEST_F(AsyncSocketTest, BrokenConnectionFailsWritesWithoutKillingTheProcess) {
    LoopbackPeer peer([](int fd) {
        // A zero linger time makes the peer's close reset the connection instead of ending it in
        // order.
        linger abort{1, 0};  // reset instead of an orderly close
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    auto chunk = std::make_shared<const AsyncSocket::Bytes>(pattern(1 << 20));
    // Eight 1 MiB writes go into the reset connection. The process survives only if writing to the
    // reset socket does not raise an unhandled SIGPIPE.
    for (int i = 0; i < 8; ++i) sock->writeData(chunk, -1, i);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    auto error = delegate->events().back().error;
    ASSERT_TRUE(error);
    // Either error is accepted, depending on whether the reset is seen first by a write, giving a
    // POSIX error, or by the read side, giving code 7.
    EXPECT_TRUE(error->domain == kPOSIXErrorDomain || error->code == 7) << error->domain << " " << error->code;
}

}  // namespace
}  // namespace ratemark
