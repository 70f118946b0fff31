// Connections through an interface leave through that interface, whatever the
// routing table prefers: two links to one peer, default routes over both.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <optional>

#include "fixtures.h"
#include "net/AsyncSocket.h"
#include "net/RecordingDelegate.h"
#include "netns/PrivateNetwork.h"
#include "netns/TcpSink.h"
#include "platform/Dispatch.h"
#include "probes/NetnsFixture.h"
#include "probes/StreamConnect.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::LinkBytes;
using testing::RecordingDelegate;
using testing::SocketEvent;

constexpr const char* kSinkAddress = "198.19.0.1";
constexpr std::uint16_t kSinkPort = 18090;
constexpr std::size_t kPayload = 4 * 1024 * 1024;

// This process is the client with links c-a (198.18.1.2) and c-b (198.18.2.2);
// the peer namespace answers on both and holds the sink's address on its loopback.
class TwoLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::privateNetworkSkipReason().empty())
            GTEST_SKIP() << "namespace test skipped: " << testing::privateNetworkSkipReason();
        peer_ = std::make_unique<testing::NetworkNamespace>("twolinks");
        if (!peer_->skipReason().empty())
            GTEST_SKIP() << "namespace test skipped: " << peer_->skipReason();
        const std::string peer = peer_->name();
        removeLinks();
        for (auto [local, remote, net] :
             {std::tuple{"c-a", "s-a", "198.18.1."}, std::tuple{"c-b", "s-b", "198.18.2."}}) {
            ASSERT_TRUE(testing::runIpCommand(
                {"link", "add", local, "type", "veth", "peer", "name", remote, "netns", peer}));
            ASSERT_TRUE(
                testing::runIpCommand({"addr", "add", std::string(net) + "2/24", "dev", local}));
            ASSERT_TRUE(testing::runIpCommand(
                {"-n", peer, "addr", "add", std::string(net) + "1/24", "dev", remote}));
            ASSERT_TRUE(testing::runIpCommand({"link", "set", local, "up"}));
            ASSERT_TRUE(testing::runIpCommand({"-n", peer, "link", "set", remote, "up"}));
            // Replies to a connection that left through the other link must not be dropped.
            testing::writeSysctl("net/ipv4/conf/" + std::string(local) + "/rp_filter", "0");
        }
        testing::writeSysctl("net/ipv4/conf/all/rp_filter", "0");
        ASSERT_TRUE(testing::runIpCommand(
            {"-n", peer, "addr", "add", std::string(kSinkAddress) + "/32", "dev", "lo"}));
        ASSERT_TRUE(testing::runIpCommand(
            {"route", "add", "default", "via", "198.18.1.1", "dev", "c-a", "metric", "100"}));
        ASSERT_TRUE(testing::runIpCommand(
            {"route", "add", "default", "via", "198.18.2.1", "dev", "c-b", "metric", "200"}));

        int listening = -1;
        peer_->run([&] {
            listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kSinkPort);
            ::inet_pton(AF_INET, kSinkAddress, &address.sin_addr);
            int on = 1;
            ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listening, 4) != 0) {
                ::close(listening);
                listening = -1;
            }
        });
        ASSERT_GE(listening, 0);
        sink_ = std::make_unique<testing::TcpSink>(listening);
    }
    void TearDown() override {
        ProgramGlobalVars::sharedInstance().useSecondInterface = false;
        sink_.reset();
        removeLinks();
        peer_.reset();
    }

    // One end takes its peer with it. The peer namespace may outlive its name for a
    // while (sockets still closing), and its links with it.
    static void removeLinks() {
        for (const char* link : {"c-a", "c-b"}) testing::runIpCommand({"link", "del", link});
    }

    // Sends kPayload over `socket` once `connect` started it, and waits until the
    // sink has it all. The link counters are read around the transfer.
    void sendThrough(const std::function<bool(AsyncSocket&)>& connect, LinkBytes& a, LinkBytes& b) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto socket = AsyncSocket::create(delegate, dispatch::main());
        const LinkBytes a0 = testing::linkBytes("c-a"), b0 = testing::linkBytes("c-b");
        const unsigned long long before = sink_->received();
        ASSERT_TRUE(connect(*socket));
        ASSERT_TRUE(delegate->waitFor(SocketEvent::Connect, 5s));
        auto data = std::make_shared<const AsyncSocket::Bytes>(kPayload, std::uint8_t{0x5a});
        socket->writeData(data, -1, 1);
        ASSERT_TRUE(delegate->waitFor(SocketEvent::Write, 10s));
        ASSERT_TRUE(testing::waitFor([&] { return sink_->received() >= before + kPayload; }, 10s));
        socket->disconnect();
        const LinkBytes a1 = testing::linkBytes("c-a"), b1 = testing::linkBytes("c-b");
        a = {a1.rx - a0.rx, a1.tx - a0.tx};
        b = {b1.rx - b0.rx, b1.tx - b0.tx};
    }

    std::unique_ptr<testing::NetworkNamespace> peer_;
    std::unique_ptr<testing::TcpSink> sink_;
};

// Besides the payload a link sees only ACKs, neighbour and router chatter.
constexpr unsigned long long kNoise = 256 * 1024;

TEST_F(TwoLinks, ConnectionThroughAnInterfaceLeavesThroughIt) {
    struct Case {
        const char* interface;
        const char* link;  // where the payload must go out
    };
    for (const Case& c : {Case{"c-b", "c-b"}, Case{"198.18.2.2", "c-b"}, Case{"c-a", "c-a"}}) {
        SCOPED_TRACE(c.interface);
        LinkBytes a, b;
        sendThrough(
            [&](AsyncSocket& socket) {
                return socket.connectToHost(kSinkAddress, kSinkPort, c.interface, 3.0);
            },
            a, b);
        const LinkBytes& used = std::string(c.link) == "c-a" ? a : b;
        const LinkBytes& other = std::string(c.link) == "c-a" ? b : a;
        EXPECT_GE(used.tx, kPayload);
        EXPECT_LT(other.tx, kNoise);
    }
}

// In a dual phase each stream keeps to the interface it was opened for: the
// second by its metric, the first as the route to the service.
TEST_F(TwoLinks, DualPhaseStreamsKeepToTheirInterfaces) {
    testing::ScopedEnv api("RATEMARK_API_URL", std::string("http://") + kSinkAddress + ":1/");
    ApiServerItem server;
    server.host = kSinkAddress;
    server.port = kSinkPort;
    ProgramGlobalVars::sharedInstance().useSecondInterface = true;
    for (bool second : {true, false}) {
        SCOPED_TRACE(second ? "second-interface stream" : "first-interface stream");
        LinkBytes a, b;
        sendThrough(
            [&](AsyncSocket& socket) { return connectStreamSocket(socket, server, second); }, a, b);
        EXPECT_GE((second ? b : a).tx, kPayload);
        EXPECT_LT((second ? a : b).tx, kNoise);
    }
}

}  // namespace
}  // namespace ratemark
