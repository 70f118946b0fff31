#include "probes/TcpConnectTest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "fixtures.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;

// A plain listener on a loopback address of its own, port 9999.
class Listener {
  public:
    explicit Listener(const char* address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(TcpConnectTest::kPort);
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // ok_ holds only if the socket, bind and listen all succeed; the test skips when the port
        // is taken.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
              ::listen(fd_, 4) == 0;
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    // Accepts one connection and tells whether the peer closed it, both within `timeout`.
    bool acceptsAndSeesClose(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        // poll returns 1 when a connection is waiting; 0 means the timeout passed with no
        // connection.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return false;
        pollfd q{conn, POLLIN, 0};
        char byte;
        bool closed =
            ::poll(&q, 1, static_cast<int>(timeout.count())) == 1 && ::recv(conn, &byte, 1, 0) == 0;
        ::close(conn);
        return closed;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(TcpConnectProbe, ReleasedProbeStillConnectsAndCloses) {
    Listener listener("127.0.0.77");
    if (!listener.ok()) GTEST_SKIP() << "127.0.0.77:9999 is taken";
    // The temporary shared pointer is released at the end of this statement, so the connection
    // must be made without the caller keeping the probe.
    TcpConnectTest::create("127.0.0.77")->startTest();  // dropped at once, as the sweep does
    EXPECT_TRUE(listener.acceptsAndSeesClose(3s));
}

TEST(TcpConnectProbe, EmptyHostDoesNothing) {
    auto probe = TcpConnectTest::create("");
    EXPECT_EQ(probe->host(), "");
    probe->run();
    // With an empty host, run() leaves the probe's socket unconnected.
    EXPECT_FALSE(probe->socket()->isConnected());
    TcpConnectTest::create("")->startTest();
    std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace ratemark
