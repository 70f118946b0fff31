/*
 * Carries a measurement stream through its life. setUp() gives the stream a copy of its server,
 * its own serial queue and a socket tied to that queue. run(), started on the global queue,
 * registers the stream with the class watchdog and connects. Once connected, the stream writes its
 * request line. It ends on a socket error, a refused connect, or when the watchdog calls
 * endStream(). Derived streams supply the watchdog and may add readyToStart() and willClose().
 */
#include "probes/StreamTest.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/PrintableText.h"
#include "probes/StreamConnect.h"
#include "records/ApiServerItem.h"

namespace ratemark {

namespace {

constexpr double kNoTimeout = -1.0;

std::string describe(const SocketError& error) {
    // For example, description "refused" with reason "timeout" gives "refused (timeout)".
    return error.reason.empty() ? error.description : error.description + " (" + error.reason + ")";
}

}  // namespace

std::shared_ptr<const AsyncSocket::Bytes> streamRequestLine(const std::string& text) {
    return std::make_shared<const AsyncSocket::Bytes>(text.begin(), text.end());
}

StreamTest::StreamTest(const char* kind, std::shared_ptr<const AsyncSocket::Bytes> requestLine)
    : kind_(kind), requestLine_(std::move(requestLine)) {}

StreamTest::~StreamTest() = default;

void StreamTest::setUp(const std::shared_ptr<ApiServerItem>& server, std::int32_t nr, bool forceSecond) {
    testStatus_ = true;
    testNumber_ = nr;
    setHost(server);
    forceSecondInterface_ = forceSecond;
    queue_ = dispatch::makeSerialQueue("stream");
    // Needs the stream to be owned by a shared_ptr already, or weak_from_this() is empty.
    socket_ = AsyncSocket::create(weak_from_this(), queue_);
}

void StreamTest::setHost(const std::shared_ptr<ApiServerItem>& server) {
    host_.set(server ? server->copy() : std::make_shared<ApiServerItem>());
}

void StreamTest::startTest() {
    // Short (the connect is started, not awaited): a job on the global queue,
    // whose worker the pool owns, keeps the probe alive while it runs.
    dispatch::global()->async([self = shared_from_this()] { self->run(); });
}

void StreamTest::run() {
    auto server = host();
    if (server->icmpAvailable && server->tcpAvailable && readyToStart()) {
        testStatus_ = true;
        // The watchdog gets only a weak pointer, and only streams that go on to connect are
        // watched.
        watchdog().watch(weak_from_this());
        startSocketTest();
    } else {
        // Never connecting, it must still read as ended, or the phase would wait on it.
        testStatus_ = false;
    }
}

void StreamTest::startSocketTest() {
    auto server = host();
    if (!connectStreamSocket(*socket_, *server, forceSecondInterface())) {
        consoleLine(std::string(kind_) + " ERROR host: " + server->description());
        testStatus_ = false;
    }
}

void StreamTest::writeStartToSocket() {
    socket_->writeData(requestLine_, kNoTimeout, kRequestTag);
}

void StreamTest::didConnectToHost(AsyncSocket*, const std::string&, std::uint16_t) {
    writeStartToSocket();
}

void StreamTest::didNotBindToDevice(AsyncSocket*, const std::string& device, int errorNumber) {
    noteStreamNotBoundToDevice(device, errorNumber);
}

void StreamTest::socketDidDisconnect(AsyncSocket*, const std::optional<SocketError>& error) {
    // Without an error nothing is logged or changed; finish() marks the stream ended before it
    // disconnects.
    if (!error) return;
    consoleLine(std::string(kind_) + " ERROR host: " + host()->description() + " ERROR INFO: " + describe(*error));
    testStatus_ = false;
}

void StreamTest::endStream() {
    queue_->async([self = shared_from_this()] {
        // Checked on the stream's own queue, so willClose() and the disconnect are skipped for a
        // stream that has already ended.
        if (self->testStatus()) self->finish();
    });
}

void StreamTest::finish() {
    // willClose() runs while the stream still reads as running; clearing testStatus_ afterwards
    // wakes anyone waiting for the end.
    willClose();
    testStatus_ = false;
    socket_->disconnect();
}

void StreamTest::consoleLine(const std::string& line) {
    // Host names and error texts may come from the network.
    std::fprintf(stderr, "%s\n", printableText(line).c_str());
}

}  // namespace ratemark
