// Live echoes and route probes, only inside network namespaces the tests create.
#include <linux/capability.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <asio/executor_work_guard.hpp>

#include "IcmpEchoRecorder.h"
#include "NetnsFixture.h"
#include "host/CommandRunner.h"
#include "host/DeviceInfoHelper.h"
#include "probes/EchoPathNotice.h"
#include "probes/IcmpEchoHelper.h"
#include "probes/InBandLatencyIcmp.h"
#include "probes/TracerouteTest.h"
#include "records/ApiServerItem.h"
#include "records/MiscItem.h"
#include "fixtures.h"

namespace ratemark {
namespace {

using testing::NetworkNamespace;

// Captures the path notices for the duration of a test.
class NoticeLog {
public:
    // Rearming first lets a notice already shown in an earlier test appear again. The sink can be
    // called from echo threads, hence the mutex.
    NoticeLog() {
        EchoPathNotice::rearm();
        EchoPathNotice::setSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // The sink is removed before rearming, so no notice reaches a destroyed log, and the next test
    // starts rearmed.
    ~NoticeLog() {
        EchoPathNotice::setSink(nullptr);
        EchoPathNotice::rearm();
    }
    // Returns a copy taken under the lock, so the caller reads a stable list while echoes may
    // still add lines.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Skips when the namespace could not be set up or ICMP sockets of the family are not allowed.
// GTEST_SKIP returns from the enclosing function, so the macro belongs at test or SetUp level, not
// inside a lambda.
#define SKIP_UNLESS_USABLE(ns, family)                                                              \
    do {                                                                                            \
        if (!(ns).skipReason().empty()) GTEST_SKIP() << "live ICMP test skipped: " << (ns).skipReason(); \
        if (!(ns).icmpSocketsAllowed(family))                                                       \
            GTEST_SKIP() << "live ICMP test skipped: ICMP sockets are not permitted here";          \
    } while (0)

TEST(IcmpEchoLive, LoopbackOnRawAndDatagramSockets) {
    NetworkNamespace ns("loop");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    struct Result {
        IcmpEchoHelper::Outcome v4, v6;
    };
    // Both echoes run inside the namespace, so their sockets are created there and follow its
    // sysctl settings.
    auto echoBoth = [&] {
        Result r;
        ns.run([&] {
            r.v4 = IcmpEchoHelper::pingAndWait("127.0.0.1", 1000, 56);
            r.v6 = IcmpEchoHelper::pingAndWait("::1", 1000, 56);
        });
        return r;
    };
    // A new namespace forbids datagram ICMP sockets to every group: the raw socket answers.
    ASSERT_TRUE(ns.sysctl("net/ipv4/ping_group_range", "1\t0"));
    Result raw = echoBoth();
    // With datagram sockets forbidden, an unavailable socket here means raw ones are refused too,
    // so nothing can be measured.
    if (raw.v4.socketUnavailable) GTEST_SKIP() << "live ICMP test skipped: raw ICMP sockets are not permitted";
    EXPECT_EQ(raw.v4.kind, IcmpEcho::SocketKind::raw);
    EXPECT_GE(raw.v4.rtt, 0);
    // Round trips are in milliseconds and must come in under the 1000 ms timeout.
    EXPECT_LT(raw.v4.rtt, 1000);
    EXPECT_GE(raw.v6.rtt, 0);

    // Allowed to every group, the unprivileged datagram socket is taken first.
    ASSERT_TRUE(ns.sysctl("net/ipv4/ping_group_range", "0\t2147483647"));
    Result dgram = echoBoth();
    EXPECT_EQ(dgram.v4.kind, IcmpEcho::SocketKind::datagram);
    EXPECT_GE(dgram.v4.rtt, 0);
    EXPECT_LT(dgram.v4.rtt, 1000);
    EXPECT_EQ(dgram.v6.kind, IcmpEcho::SocketKind::datagram);
    EXPECT_GE(dgram.v6.rtt, 0);
}

TEST(IcmpEchoLive, DelegateSeesStartSendAndReplyAcrossTheWrap) {
    NetworkNamespace ns("delegate");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    for (const char* host : {"127.0.0.1", "::1"}) {
        std::vector<std::string> events;
        ns.run([&] {
            asio::io_context loop;
            auto work = asio::make_work_guard(loop);
            auto recorder = std::make_shared<testing::IcmpEchoRecorder>(loop);
            // The recorder sends one echo as soon as the address is known, and the reply stops the
            // loop.
            recorder->sendOnStart = true;
            // Resolved even for the literal, so the IPv6 address takes the resolver's path.
            auto echo = IcmpEcho::create(loop, host, 1000, 0, false);
            echo->delegate = recorder;
            echo->nextSequenceNumber = 65535;  // the reply arrives after the counter wrapped
            echo->start();
            // run_for caps the wait at 3 s; the recorder stops the loop early on a reply or a
            // failure.
            loop.run_for(std::chrono::seconds(3));
            events = recorder->events;
        });
        // 8-byte header and the 56-byte default payload, without any IP header.
        EXPECT_EQ(events, (std::vector<std::string>{"start", "sent 65535", std::string("reply 65535 ") + host + " 64"}))
            << host;
    }
}

TEST(IcmpEchoLive, PingIPAddressNamesItsPathOnce) {
    NetworkNamespace ns("path");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    NoticeLog log;
    std::int64_t first = -2, second = -2, sixth = -2;
    ns.run([&] {
        first = DeviceInfoHelper::pingIPAddress("127.0.0.1", 1000, 1);
        second = DeviceInfoHelper::pingIPAddress("127.0.0.1", 1000, 1400);
        sixth = DeviceInfoHelper::pingIPAddress("::1", 1000, 32);
    });
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    EXPECT_GE(sixth, 0);
    auto lines = log.lines();
    // Three echoes, one notice: a notice is emitted once until it is rearmed.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Pomiar ICMP"), std::string::npos);

    // A new measurement clears the in-band flag; its first echo names the path again.
    InBandLatencyIcmp::setFlag(false);
    ns.run([&] { DeviceInfoHelper::pingIPAddress("127.0.0.1", 1000, 32); });
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(IcmpEchoLive, InBandLatencyKeepsTheLastResultUntilStopped) {
    NetworkNamespace ns("inband");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    // Both probes hold a raw pointer to this stack object, so they must be gone before it is; the
    // final wait on the weak pointers makes sure of that.
    ApiServerItem server;
    server.host = "198.18.9.9";  // no route: every echo fails at once
    std::shared_ptr<InBandLatencyIcmp> probe, idle;
    ns.run([&] {
        // Threads started here stay in the namespace.
        idle = std::make_shared<InBandLatencyIcmp>(&server, 300);  // not marked reachable
        // Started before the server is marked reachable, so this probe never measures and its
        // lastLatency stays 0.
        idle->startTest();
        server.icmpAvailable = true;
        server.tcpAvailable = true;
        probe = std::make_shared<InBandLatencyIcmp>(&server, 300);
        probe->startTest();
    });
    EXPECT_FALSE(InBandLatencyIcmp::globalStopFlag());
    // Each failed echo stores -1 as the last latency.
    EXPECT_TRUE(testing::waitFor([&] { return probe->lastLatency == -1; }));
    EXPECT_EQ(idle->lastLatency, 0);
    // Expiry after the test drops its own references shows that nothing else still holds either
    // probe.
    std::weak_ptr<InBandLatencyIcmp> running = probe, skipped = idle;
    probe->stop();
    probe.reset();
    idle.reset();
    EXPECT_TRUE(testing::waitFor([&] { return running.expired() && skipped.expired(); }));
}

TEST(IcmpEchoLive, NoRouteFailsWithoutWaitingForEver) {
    NetworkNamespace ns("noroute");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    std::int64_t direct = -2, viaHelper = -2;
    ns.run([&] {
        direct = DeviceInfoHelper::pingIPAddress("198.18.9.9", 500, 32);
        auto helper = IcmpEchoHelper::create();
        std::promise<std::int64_t> result;
        // The callback fulfils the promise; get() blocks this namespace thread until the helper
        // reports.
        helper->startPing("198.18.9.9", 500, 0, 32, true, [&](std::int64_t rtt) { result.set_value(rtt); });
        viaHelper = result.get_future().get();
    });
    // Both routes report a failure as -1 instead of waiting on.
    EXPECT_EQ(direct, -1);
    EXPECT_EQ(viaHelper, -1);
}

TEST(IcmpEchoLive, HelperReportsLoopbackRoundTrip) {
    NetworkNamespace ns("helper");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    std::int64_t rtt = -2;
    ns.run([&] {
        // The helper's loop thread starts here, so its sockets live in the namespace.
        auto helper = IcmpEchoHelper::create();
        std::promise<std::int64_t> result;
        helper->startPing("127.0.0.1", 1000, 64, 100, true, [&](std::int64_t value) { result.set_value(value); });
        rtt = result.get_future().get();
    });
    EXPECT_GE(rtt, 0);
    EXPECT_LT(rtt, 1000);
}

// Without CAP_NET_RAW in effect and with datagram sockets forbidden, only the system tool remains.
bool dropRawSocketCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(IcmpEchoLive, FallsBackToSystemPingWithoutIcmpSockets) {
    NetworkNamespace ns("tool");
    SKIP_UNLESS_USABLE(ns, AF_INET);
    if (CommandRunner::findProgram("ping").empty()) GTEST_SKIP() << "the ping tool is not installed";
    ASSERT_TRUE(ns.sysctl("net/ipv4/ping_group_range", "1\t0"));
    NoticeLog log;
    bool dropped = false;
    IcmpEchoHelper::Outcome native;
    std::int64_t rtt = -2, lost = -2;
    ns.run([&] {
        // Capabilities are per thread: only this one loses the right to raw sockets.
        dropped = dropRawSocketCapability();
        if (!dropped) return;
        // The native echo must fail to open any socket, while pingIPAddress still succeeds through
        // the tool.
        native = IcmpEchoHelper::pingAndWait("127.0.0.1", 1000, 32);
        rtt = DeviceInfoHelper::pingIPAddress("127.0.0.1", 1000, 1);
        // An unrouted address through the tool also gives -1.
        lost = DeviceInfoHelper::pingIPAddress("198.18.9.9", 300, 32);
    });
    // The skip waits until after run, because GTEST_SKIP inside the lambda would only leave the
    // lambda.
    if (!dropped) GTEST_SKIP() << "cannot drop CAP_NET_RAW here";
    EXPECT_TRUE(native.socketUnavailable);
    EXPECT_GE(rtt, 0);
    EXPECT_EQ(lost, -1);
    // Exactly one notice, and it is the one for the system-tool path.
    EXPECT_EQ(log.lines(), std::vector<std::string>{EchoPathNotice::text(EchoPathNotice::Path::systemTool)});
}

// client (198.18.1.2) -- (198.18.1.1) router (198.18.2.1) -- (198.18.2.2) server
class IcmpChain : public ::testing::Test {
protected:
    // Links client to router and router to server with the addresses drawn above, sends both ends'
    // default route through the router, and turns on forwarding there so echoes can cross it. Only
    // the client is checked for ICMP use; the other two just have to exist.
    void SetUp() override {
        SKIP_UNLESS_USABLE(client, AF_INET);
        ASSERT_TRUE(server.skipReason().empty() && router.skipReason().empty());
        ASSERT_TRUE(testing::linkNamespaces(client, "c0", "198.18.1.2/24", router, "r0", "198.18.1.1/24"));
        ASSERT_TRUE(testing::linkNamespaces(router, "r1", "198.18.2.1/24", server, "s0", "198.18.2.2/24"));
        ASSERT_TRUE(testing::runIp({"-n", client.name(), "route", "add", "default", "via", "198.18.1.1"}));
        ASSERT_TRUE(testing::runIp({"-n", server.name(), "route", "add", "default", "via", "198.18.2.1"}));
        ASSERT_TRUE(router.sysctl("net/ipv4/ip_forward", "1"));
    }

    // Members, so each test gets fresh namespaces, built before SetUp runs.
    NetworkNamespace client{"client"}, router{"router"}, server{"server"};
};

TEST_F(IcmpChain, EchoAcrossTheRouter) {
    std::int64_t rtt = -2, missing = -2, hopOne = -2;
    client.run([&] {
        rtt = DeviceInfoHelper::pingIPAddress("198.18.2.2", 1000, 56);
        // Routed, but nobody holds the address.
        missing = DeviceInfoHelper::pingIPAddress("198.18.2.99", 500, 32);
        // TTL 1 expires at the router, whose answer is this echo's round trip.
        auto helper = IcmpEchoHelper::create();
        std::promise<std::int64_t> result;
        helper->startPing("198.18.2.2", 1000, 1, 32, true, [&](std::int64_t value) { result.set_value(value); });
        hopOne = result.get_future().get();
    });
    EXPECT_GE(rtt, 0);
    EXPECT_EQ(missing, -1);
    EXPECT_GE(hopOne, 0);
}

TEST_F(IcmpChain, RouteHasTwoHopsEndingAtTheServer) {
    if (CommandRunner::findProgram("traceroute").empty()) GTEST_SKIP() << "the traceroute tool is not installed";
    MiscItem mi;
    std::optional<std::vector<std::string>> beyond, first;
    client.run([&] {
        // Fills mi.traceRouteList with one "hop: address (time ms)" line per hop.
        DeviceInfoHelper::getTraceRoute("198.18.2.2", &mi);
        first = DeviceInfoHelper::getTraceRouteData("198.18.2.2", 4, 1, 1);
        // Asked for hop 5, the tool stops at the target two hops away.
        beyond = DeviceInfoHelper::getTraceRouteData("198.18.2.2", 4, 1, 5);
    });
    // Two hops: the router first, then the server.
    ASSERT_EQ(mi.traceRouteList.size(), 2u) << ::testing::PrintToString(mi.traceRouteList);
    EXPECT_EQ(mi.traceRouteList[0].rfind("1: 198.18.1.1 (", 0), 0u) << mi.traceRouteList[0];
    EXPECT_EQ(mi.traceRouteList[1].rfind("2: 198.18.2.2 (", 0), 0u) << mi.traceRouteList[1];
    // Each hop line ends with its time inside the parentheses.
    EXPECT_EQ(mi.traceRouteList[1].substr(mi.traceRouteList[1].size() - 4), " ms)");
    ASSERT_TRUE(first && first->size() == 3) << ::testing::PrintToString(first);
    EXPECT_EQ((*first)[1], "198.18.1.1");
    ASSERT_TRUE(beyond && beyond->size() == 3) << ::testing::PrintToString(beyond);
    // The row keeps the hop number asked for, even though the target answered at hop two.
    EXPECT_EQ((*beyond)[0], "5");
    EXPECT_EQ((*beyond)[1], "198.18.2.2");
}

}  // namespace
}  // namespace ratemark
