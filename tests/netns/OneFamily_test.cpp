// A server named by a host name with both an IPv4 and an IPv6 address is echoed
// and streamed over IPv4, even where the resolver lists IPv6 first and ICMPv6
// echoes go unanswered.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/mount.h>

#include <fstream>
#include <memory>

#include "fixtures.h"
#include "host/DeviceInfoHelper.h"
#include "net/AsyncSocket.h"
#include "net/RecordingDelegate.h"
#include "netns/PrivateNetwork.h"
#include "platform/Dispatch.h"
#include "probes/IcmpEchoHelper.h"
#include "probes/StreamConnect.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::RecordingDelegate;
using testing::SocketEvent;

constexpr const char* kDual = "dual.ratemark.test";  // ::1 listed first, then 127.0.0.1
constexpr const char* kSix = "six.ratemark.test";    // ::1 alone

int firstFamily(const char* name) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0) return AF_UNSPEC;
    int family = list->ai_family;
    ::freeaddrinfo(list);
    return family;
}

// A listening TCP socket on a loopback address; the kernel completes the
// handshakes, nobody needs to accept.
int listenOn(int family, std::uint16_t port) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    } else {
        int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class OneFamily : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::privateNetworkSkipReason().empty())
            GTEST_SKIP() << "namespace test skipped: " << testing::privateNetworkSkipReason();
        std::ofstream(dir_ / "hosts") << "127.0.0.1 localhost\n::1 " << kDual << "\n127.0.0.1 "
                                      << kDual << "\n::1 " << kSix << "\n";
        // Inside this process's own mount namespace only.
        ASSERT_EQ(::mount((dir_ / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
        mounted_ = true;
        ASSERT_TRUE(testing::writeSysctl("net/ipv6/icmp/echo_ignore_all", "1"));
        ASSERT_TRUE(testing::writeSysctl("net/ipv4/ping_group_range", "0\t2147483647"));
        if (firstFamily(kDual) != AF_INET6)
            GTEST_SKIP() << "the resolver lists IPv4 first here (gai.conf): nothing to show";
    }
    void TearDown() override {
        if (mounted_) ::umount("/etc/hosts");
    }

    testing::TempDir dir_;
    bool mounted_ = false;
};

TEST_F(OneFamily, EchoOfADualNameGoesOverIPv4) {
    // The setup holds: IPv6 echoes go unanswered, IPv4 ones do not.
    ASSERT_EQ(DeviceInfoHelper::pingIPAddress("::1", 500, 32), -1);
    ASSERT_GE(DeviceInfoHelper::pingIPAddress("127.0.0.1", 1000, 32), 0);

    EXPECT_GE(DeviceInfoHelper::pingIPAddress(kDual, 1000, 32), 0);
    ApiServerItem server;
    server.host = kDual;
    EXPECT_GE(DeviceInfoHelper::doRTT(server, 1000), 0);
    EXPECT_EQ(IcmpEchoHelper::pingAndWait(kDual, 1000, 32).address, "127.0.0.1");
    // A name without an IPv4 address is still echoed, over IPv6.
    EXPECT_EQ(IcmpEchoHelper::pingAndWait(kSix, 500, 32).address, "::1");
}

TEST_F(OneFamily, StreamsToADualNameConnectOverIPv4Only) {
    struct Case {
        const char* name;
        const char* host;
        bool listen4;
        const char* want;  // peer address of the connection; "" = no connection
    };
    const Case cases[] = {
        {"both listen", kDual, true, "127.0.0.1"},
        // Falling over to IPv6 would measure another path than the echo did.
        {"only IPv6 listens", kDual, false, ""},
        {"no IPv4 address", kSix, false, "::1"},
    };
    std::uint16_t port = 18100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        int six = listenOn(AF_INET6, port);
        int four = c.listen4 ? listenOn(AF_INET, port) : -1;
        ASSERT_GE(six, 0);
        ApiServerItem server;
        server.host = c.host;
        server.port = port;
        auto delegate = std::make_shared<RecordingDelegate>();
        auto socket = AsyncSocket::create(delegate, dispatch::main());
        ASSERT_TRUE(connectStreamSocket(*socket, server, false));
        bool connected = delegate->waitFor(SocketEvent::Connect, 2s);
        if (*c.want) {
            ASSERT_TRUE(connected);
            EXPECT_EQ(delegate->events().front().host, c.want);
        } else {
            EXPECT_FALSE(connected);
            EXPECT_TRUE(delegate->waitFor(SocketEvent::Disconnect, 5s));
        }
        socket->disconnect();
        ::close(six);
        if (four >= 0) ::close(four);
    }
}

}  // namespace
}  // namespace ratemark
