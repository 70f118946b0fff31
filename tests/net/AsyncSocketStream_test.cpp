// The read path under load: many reads served from read-ahead bytes, from
// several threads, the bound on reading ahead, and the end of stream or an
// error behind buffered bytes.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "LoopbackPeer.h"
#include "RecordingDelegate.h"
#include "fixtures.h"
#include "net/AsyncSocket.h"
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

std::vector<SocketEvent> eventsOf(const RecordingDelegate& delegate, SocketEvent::Kind kind) {
    std::vector<SocketEvent> matching;
    for (const auto& event : delegate.events()) {
        if (event.kind == kind) matching.push_back(event);
    }
    return matching;
}

class AsyncSocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override { texts::setCurrentLanguage("en"); }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(AsyncSocketStreamTest, ChainedLengthReadsReassembleTheStream) {
    // From single bytes to reads larger than a read-ahead block.
    for (const std::size_t length : {std::size_t{1}, std::size_t{1000}, std::size_t{32768}, std::size_t{600000}}) {
        SCOPED_TRACE(length);
        const std::size_t count = std::max<std::size_t>(4, std::min<std::size_t>(64, 3000000 / length));
        const auto sent = pattern(length * count);
        LoopbackPeer peer([&](int fd) { testing::sendAll(fd, sent.data(), sent.size()); });
        delegate = std::make_shared<RecordingDelegate>();
        delegate->onEvent = [length](AsyncSocket* s, const SocketEvent& event) {
            if (event.kind == SocketEvent::Read) s->readDataToLength(length, -1, event.tag + 1);
        };
        auto sock = AsyncSocket::create(delegate, dispatch::main());
        ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
        sock->readDataToLength(length, -1, 0);
        ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect, 20s));
        flushMainQueue();

        auto reads = eventsOf(*delegate, SocketEvent::Read);
        ASSERT_EQ(reads.size(), count);
        std::vector<std::uint8_t> received;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            ASSERT_EQ(reads[i].tag, static_cast<std::int64_t>(i));
            ASSERT_EQ(reads[i].data.size(), length);
            received.insert(received.end(), reads[i].data.begin(), reads[i].data.end());
        }
        EXPECT_TRUE(received == sent);
        // All bytes taken, so the close is reported at once and last.
        const auto last = delegate->events().back();
        ASSERT_EQ(last.kind, SocketEvent::Disconnect);
        EXPECT_EQ(last.error->code, 7);
    }
}

TEST_F(AsyncSocketStreamTest, ReadsFromSeveralThreadsCompleteInStreamOrder) {
    constexpr int kThreads = 3, kReadsEach = 400;
    constexpr std::size_t kLength = 1000;
    const auto sent = pattern(kLength * kThreads * kReadsEach);
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](int fd) {
        testing::sendAll(fd, sent.data(), sent.size());
        testing::waitFor([&] { return done.load(); }, 20s);
    });
    auto sock = AsyncSocket::create(delegate, dispatch::main());
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
    // Let read-ahead bytes pile up so that many reads take the short way.
    sock->readDataToLength(kLength, -1, -1);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Read));
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < kReadsEach; ++i) sock->readDataToLength(kLength, -1, t * 100000 + i);
        });
    }
    for (auto& reader : readers) reader.join();
    // One read more than the peer sends for: the last one stays pending.
    ASSERT_TRUE(testing::waitFor(
        [&] { return eventsOf(*delegate, SocketEvent::Read).size() == kThreads * kReadsEach; }, 20s));
    done = true;
    flushMainQueue();

    // Whatever the interleaving, the callbacks carry consecutive stretches of
    // the stream, and each thread's reads complete in the order it queued them.
    auto reads = eventsOf(*delegate, SocketEvent::Read);
    std::vector<int> lastOf(kThreads, -1);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const std::size_t at = i * kLength;
        ASSERT_TRUE(std::equal(reads[i].data.begin(), reads[i].data.end(), sent.begin() + static_cast<long>(at)))
            << "read " << i << " out of stream order";
        if (reads[i].tag < 0) continue;
        const int thread = static_cast<int>(reads[i].tag / 100000), index = static_cast<int>(reads[i].tag % 100000);
        ASSERT_GT(index, lastOf[thread]);
        lastOf[thread] = index;
    }
    for (const auto& event : delegate->events()) EXPECT_TRUE(event.onMainQueue);
}

TEST_F(AsyncSocketStreamTest, EndOfStreamWaitsBehindReadAheadBytes) {
    const auto sent = pattern(3000);
    LoopbackPeer peer([&](int fd) { testing::sendAll(fd, sent.data(), sent.size()); });
    auto sock = AsyncSocket::create(delegate, dispatch::main());
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    // The first read may take all 3000 bytes from the system; the close behind
    // them must stay unnoticed while any of them wait for a read.
    sock->readDataToLength(1000, -1, 1);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Read));
    EXPECT_FALSE(delegate->waitFor(SocketEvent::Disconnect, 300ms));
    sock->readDataToLength(1000, -1, 2);
    EXPECT_FALSE(delegate->waitFor(SocketEvent::Disconnect, 300ms));
    sock->readDataWithTimeout(-1, 3);  // takes the rest
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
    flushMainQueue();

    auto events = delegate->events();
    ASSERT_EQ(events.size(), 5u);
    std::vector<std::uint8_t> received;
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(events[i].kind, SocketEvent::Read);
        EXPECT_EQ(events[i].tag, static_cast<std::int64_t>(i));
        received.insert(received.end(), events[i].data.begin(), events[i].data.end());
    }
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(events[4].error->code, 7);
}

TEST_F(AsyncSocketStreamTest, ReadingAheadStopsAtItsBoundAndResumes) {
    // Far more than the socket reads ahead and the system buffers together.
    const auto sent = pattern(48 << 20);
    std::atomic<std::size_t> handedOver{0};
    LoopbackPeer peer([&](int fd) {
        for (std::size_t at = 0; at < sent.size();) {
            const std::size_t part = std::min<std::size_t>(1 << 20, sent.size() - at);
            if (!testing::sendAll(fd, sent.data() + at, part)) return;
            at += part;
            handedOver = at;
        }
    });
    constexpr std::size_t kLength = 32768;
    std::atomic<bool> reading{false};
    delegate->onEvent = [&](AsyncSocket* s, const SocketEvent& event) {
        if (event.kind == SocketEvent::Read && reading) s->readDataToLength(kLength, -1, event.tag + 1);
    };
    auto sock = AsyncSocket::create(delegate, dispatch::main());
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
    sock->readDataToLength(kLength, -1, 0);
    ASSERT_TRUE(delegate->waitFor(SocketEvent::Read));

    // With no read queued the socket stops taking bytes: the rest stays with
    // the system and holds the sender back.
    std::size_t before = 0;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            const std::size_t now = handedOver;
            const bool settled = now == before;
            before = now;
            std::this_thread::sleep_for(200ms);
            return settled;
        },
        10s));
    EXPECT_LT(handedOver.load(), sent.size());
    int waiting = 0;
    sock->performBlock([&] { ::ioctl(sock->socket4FD(), FIONREAD, &waiting); });
    EXPECT_GT(waiting, 0);

    reading = true;
    sock->readDataToLength(kLength, -1, 1);
    ASSERT_TRUE(testing::waitFor(
        [&] { return eventsOf(*delegate, SocketEvent::Read).size() == sent.size() / kLength; }, 30s));
    flushMainQueue();
    auto reads = eventsOf(*delegate, SocketEvent::Read);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ASSERT_EQ(reads[i].tag, static_cast<std::int64_t>(i));
        ASSERT_TRUE(std::equal(reads[i].data.begin(), reads[i].data.end(),
                               sent.begin() + static_cast<long>(i * kLength)))
            << "read " << i;
    }
}

TEST_F(AsyncSocketStreamTest, ResetBehindReadAheadBytesComesAfterThem) {
    // Reads queued one by one from the callbacks take the shortcut; reads queued
    // together once the bytes and the reset are there go through the socket queue.
    for (const bool queuedTogether : {false, true}) {
        SCOPED_TRACE(queuedTogether ? "queued together" : "queued from the callbacks");
        const auto sent = pattern(3000);
        LoopbackPeer peer([&](int fd) {
            testing::sendAll(fd, sent.data(), sent.size());
            // Closing with a zero linger time resets the connection.
            linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        });
        delegate = std::make_shared<RecordingDelegate>();
        if (!queuedTogether) {
            delegate->onEvent = [](AsyncSocket* s, const SocketEvent& event) {
                if (event.kind == SocketEvent::Read) s->readDataToLength(1000, -1, event.tag + 1);
            };
        }
        auto sock = AsyncSocket::create(delegate, dispatch::main());
        ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), 2.0));
        if (queuedTogether) {
            ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect));
            std::this_thread::sleep_for(200ms);
            for (int tag = 0; tag < 3; ++tag) sock->readDataToLength(1000, -1, tag);
        } else {
            sock->readDataToLength(1000, -1, 0);
        }
        ASSERT_TRUE(delegate->waitFor(SocketEvent::Disconnect));
        flushMainQueue();

        auto reads = eventsOf(*delegate, SocketEvent::Read);
        std::vector<std::uint8_t> received;
        for (const auto& read : reads) received.insert(received.end(), read.data.begin(), read.data.end());
        EXPECT_TRUE(received == sent);
        const auto last = delegate->events().back();
        ASSERT_EQ(last.kind, SocketEvent::Disconnect);
        ASSERT_TRUE(last.error.has_value());
        EXPECT_EQ(last.error->code, ECONNRESET);
    }
}

}  // namespace
}  // namespace ratemark
