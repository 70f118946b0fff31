#include "probes/TcpConnectTest.h"

#include <thread>

#include "platform/Dispatch.h"

namespace ratemark {

namespace {
// How long a started probe outlives its caller: the connect time-out and a margin
// for an attempt that was still being resolved or queued.
constexpr auto kKeepAlive = std::chrono::milliseconds(500);
}  // namespace

TcpConnectTest::TcpConnectTest(Private) {}

TcpConnectTest::~TcpConnectTest() = default;

std::shared_ptr<TcpConnectTest> TcpConnectTest::create(std::string host) {
    auto probe = std::make_shared<TcpConnectTest>(Private{});
    probe->host_ = std::move(host);
    probe->socket_ = AsyncSocket::create(probe->weak_from_this(), dispatch::main());
    return probe;
}

void TcpConnectTest::startTest() {
    // Short (the connect is started, not awaited): a job on the global queue,
    // whose worker the pool owns, keeps the probe alive while it runs.
    dispatch::global()->async([self = shared_from_this()] { self->run(); });
}

void TcpConnectTest::run() {
    startSocketTest();
}

void TcpConnectTest::startSocketTest() {
    if (socket_->isConnected()) socket_->disconnect();
    if (!socket_->connectToHost(host_, kPort, kConnectTimeout))
        return;  // refused: nothing to wait for
    // Hold the probe past its connect time-out; releasing it earlier would cancel the attempt.
    dispatch::after(kKeepAlive, dispatch::global(), [self = shared_from_this()] {});
}

void TcpConnectTest::didConnectToHost(AsyncSocket*, const std::string&, std::uint16_t) {
    socket_->disconnect();
}

}  // namespace ratemark
