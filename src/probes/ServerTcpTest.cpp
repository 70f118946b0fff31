/*
 * Checks one server's TCP stream service through a socket whose callbacks come on the main queue.
 * create() restarts the shared budget and lowers the shared flag, and startTest() connects from
 * the global queue. Once connected, the probe writes the probe line and reads the answer. An
 * answer starting with 'A' puts the round trip into the caller's record. Every callback checks the
 * budget and the flag first, and closes the connection when either is spent.
 */
#include "probes/ServerTcpTest.h"

#include <thread>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "records/ApiServerItem.h"

namespace ratemark {

namespace {

std::atomic<std::int32_t> maxTestTime{1000};
std::atomic<bool> stopFlag{true};
clock::StartTime testStart;

// One buffer, made on first use and shared by all probes.
const std::shared_ptr<const AsyncSocket::Bytes>& probeLine() {
    static const auto bytes =
        std::make_shared<const AsyncSocket::Bytes>(AsyncSocket::Bytes{'Z', '\n'});
    return bytes;
}

constexpr double kConnectTimeout = 3.0;
constexpr double kNoTimeout = -1.0;
// Tags this probe's single write and read; callbacks carrying any other tag are ignored.
constexpr std::int64_t kTag = 1;

}  // namespace

ServerTcpTest::ServerTcpTest(Private) {}

ServerTcpTest::~ServerTcpTest() = default;

std::shared_ptr<ServerTcpTest> ServerTcpTest::create(std::shared_ptr<ApiServerItem> server) {
    setFlag(false);
    auto probe = std::make_shared<ServerTcpTest>(Private{});
    probe->testStatus_ = true;
    probe->host_ = server ? std::move(server) : std::make_shared<ApiServerItem>();
    // Done after make_shared, so weak_from_this() is valid; the socket is handed only a weak
    // reference to the probe.
    probe->socket_ = AsyncSocket::create(probe->weak_from_this(), dispatch::main());
    testStart.restart();
    return probe;
}

void ServerTcpTest::startTest() {
    // Short (the connect is started, not awaited): a job on the global queue,
    // whose worker the pool owns, keeps the probe alive while it runs.
    dispatch::global()->async([self = shared_from_this()] { self->run(); });
}

void ServerTcpTest::run() {
    testStatus_ = true;
    startSocketTest();
}

void ServerTcpTest::startSocketTest() {
    if (socket_->isConnected()) socket_->disconnect();
    // Only the low 16 bits are kept, so a port of 65616 becomes 80.
    auto port = static_cast<std::uint16_t>(host_->port & 0xFFFF);
    // The family the streams will use: a server reachable only over the other
    // one would be chosen and then fail every stream.
    socket_->setSingleFamily(true);
    // False means the connect was refused at once, so the check ends here.
    if (!socket_->connectToHost(host_->host, port, kConnectTimeout)) testStatus_ = false;
}

void ServerTcpTest::didConnectToHost(AsyncSocket*, const std::string&, std::uint16_t) {
    // The clock starts after the connect, so tcpPing covers only the write and the answer; for
    // example, 12.7 ms elapsed is stored as 12.
    startDate_ = std::chrono::steady_clock::now();
    socket_->writeData(probeLine(), kNoTimeout, kTag);
}

void ServerTcpTest::didWriteDataWithTag(AsyncSocket*, std::int64_t tag) {
    if (tag != kTag) return;
    if (!globalStopFlag() && checkStopCondition()) {
        socket_->readDataWithTimeout(kNoTimeout, kTag);
    } else {
        testStatus_ = false;
        socket_->disconnect();
    }
}

void ServerTcpTest::didReadData(AsyncSocket*, std::span<const std::uint8_t> data,
                                std::int64_t tag) {
    if (tag != kTag) return;
    if (!globalStopFlag() && checkStopCondition()) {
        if (!data.empty() && data[0] == 'A') {
            auto elapsed = std::chrono::steady_clock::now() - startDate_;
            host_->tcpPing = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
            host_->tcpAvailable = true;
        }
        // The connection stays open until the probe is released.
        testStatus_ = false;
    } else {
        testStatus_ = false;
        socket_->disconnect();
    }
}

void ServerTcpTest::socketDidDisconnect(AsyncSocket*, const std::optional<SocketError>& error) {
    // A clean disconnect changes nothing, because the paths that disconnect on purpose have
    // already ended the check.
    if (error) testStatus_ = false;
}

void ServerTcpTest::runCheck(const std::shared_ptr<ApiServerItem>& server,
                             std::chrono::milliseconds step) {
    setFlag(false);
    auto probe = create(server);
    probe->startTest();
    while (checkStopCondition()) std::this_thread::sleep_for(step);
    // Raising the flag makes answers still arriving for any probe end their checks.
    if (!globalStopFlag()) setFlag(true);
    probe.reset();
}

std::int32_t ServerTcpTest::CONFIG_MAX_TEST_TIME() {
    return maxTestTime;
}
void ServerTcpTest::setMaxTestTime(std::int32_t ms) {
    maxTestTime = ms;
}
bool ServerTcpTest::globalStopFlag() {
    return stopFlag;
}
void ServerTcpTest::setFlag(bool value) {
    stopFlag = value;
}
double ServerTcpTest::getTestStartTime() {
    return testStart.wallMs();
}

std::int64_t ServerTcpTest::getTimeDifference() {
    // 0 until the first probe is made: 1 then too.
    const auto d = static_cast<std::int64_t>(testStart.elapsedMs());
    return d >= 1 ? d : 1;
}

bool ServerTcpTest::checkStopCondition() {
    // With the default 1000 ms budget, 999 ms since creation gives true and 1000 ms gives false.
    return getTimeDifference() < CONFIG_MAX_TEST_TIME();
}

}  // namespace ratemark
