#include "probes/DownloadTest.h"

#include <cstdio>
#include <string>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "probes/StreamClassState.h"
#include "probes/StreamConnect.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

// Everything a download phase shares. Leaked on purpose: streams and the
// watchdog may still touch it while the process ends.
struct DownloadClass {
    StreamClassState common{24};
    std::atomic<std::int32_t> targetThreadsFirst{0};
    std::atomic<std::int32_t> newThreadsFirst{0};
    std::atomic<std::int32_t> targetThreadsSecond{0};
    std::atomic<std::int32_t> newThreadsSecond{0};
    std::atomic<double> qBdpFirst{0.0};
    std::atomic<double> qBdpSecond{0.0};
    std::atomic<std::int32_t> qBdpFactor{320};
    StreamWatchdog watchdog{[] { return DownloadTest::checkStopCondition(); }};
};

DownloadClass& klass() {
    static DownloadClass* instance = new DownloadClass;
    return *instance;
}

const std::shared_ptr<const AsyncSocket::Bytes>& requestLine() {
    static const std::string text = "DOWNLOADTCP|32768\r\n";
    static const auto bytes = std::make_shared<const AsyncSocket::Bytes>(text.begin(), text.end());
    return bytes;
}

constexpr double kNoTimeout = -1.0;
constexpr std::int64_t kTag = 1;

void consoleLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string describe(const SocketError& error) {
    return error.reason.empty() ? error.description : error.description + " (" + error.reason + ")";
}

}  // namespace

DownloadTest::DownloadTest(Private) {}

DownloadTest::~DownloadTest() = default;

std::shared_ptr<DownloadTest> DownloadTest::create(const std::shared_ptr<ApiServerItem>& server,
                                                   std::int32_t nr, bool forceSecond) {
    setFlag(false);
    auto stream = std::make_shared<DownloadTest>(Private{});
    stream->testStatus_ = true;
    stream->testNumber_ = nr;
    stream->setHost(server);
    stream->forceSecondInterface_ = forceSecond;
    stream->socket_ = AsyncSocket::create(stream->weak_from_this(), dispatch::main());
    return stream;
}

void DownloadTest::setHost(const std::shared_ptr<ApiServerItem>& server) {
    host_.set(server ? server->copy() : std::make_shared<ApiServerItem>());
}

void DownloadTest::startTest() {
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void DownloadTest::run() {
    auto server = host();
    if (server->icmpAvailable && server->tcpAvailable) {
        testStatus_ = true;
        klass().watchdog.watch(weak_from_this());
        startSocketTest();
    } else {
        // Never connecting, it must still read as ended, or the phase would wait on it.
        testStatus_ = false;
    }
}

void DownloadTest::startSocketTest() {
    auto server = host();
    if (!connectStreamSocket(*socket_, *server, forceSecondInterface())) {
        consoleLine("download ERROR host: " + server->description());
        testStatus_ = false;
    }
}

void DownloadTest::writeStartToSocket() {
    socket_->writeData(requestLine(), kNoTimeout, kTag);
}

void DownloadTest::didConnectToHost(AsyncSocket*, const std::string&, std::uint16_t) {
    writeStartToSocket();
}

void DownloadTest::didWriteDataWithTag(AsyncSocket*, std::int64_t tag) {
    if (tag != kTag) return;
    if (checkStopCondition())
        socket_->readDataToLength(kReadChunk, kNoTimeout, kTag);
    else
        finish();
}

void DownloadTest::didReadData(AsyncSocket*, std::span<const std::uint8_t> data, std::int64_t tag) {
    if (tag != kTag) return;
    if (checkStopCondition()) {
        klass().common.testDataSize += static_cast<std::int64_t>(data.size());
        socket_->readDataToLength(kReadChunk, kNoTimeout, kTag);
    } else {
        finish();
    }
}

void DownloadTest::socketDidDisconnect(AsyncSocket*, const std::optional<SocketError>& error) {
    if (!error) return;
    consoleLine("download ERROR host: " + host()->description() +
                " ERROR INFO: " + describe(*error));
    testStatus_ = false;
}

void DownloadTest::endStream() {
    if (testStatus()) finish();
}

void DownloadTest::finish() {
    testStatus_ = false;
    socket_->disconnect();
}

// Class-level values.

StreamClassState& DownloadTest::classState() {
    return klass().common;
}

std::int32_t DownloadTest::getTargetThreadsFirstInterface() {
    return klass().targetThreadsFirst;
}
void DownloadTest::setTargetThreadsFirstInterface(std::int32_t value) {
    klass().targetThreadsFirst = value;
}
std::int32_t DownloadTest::getNewThreadsFirstInterface() {
    return klass().newThreadsFirst;
}
void DownloadTest::setNewThreadsFirstInterface(std::int32_t value) {
    klass().newThreadsFirst = value;
}
std::int32_t DownloadTest::getTargetThreadsSecondInterface() {
    return klass().targetThreadsSecond;
}
void DownloadTest::setTargetThreadsSecondInterface(std::int32_t value) {
    klass().targetThreadsSecond = value;
}
std::int32_t DownloadTest::getNewThreadsSecondInterface() {
    return klass().newThreadsSecond;
}
void DownloadTest::setNewThreadsSecondInterface(std::int32_t value) {
    klass().newThreadsSecond = value;
}
double DownloadTest::getQBdpFirstInterface() {
    return klass().qBdpFirst;
}
void DownloadTest::setQBdpFirstInterface(double value) {
    klass().qBdpFirst = value;
}
double DownloadTest::getQBdpSecondInterface() {
    return klass().qBdpSecond;
}
void DownloadTest::setQBdpSecondInterface(double value) {
    klass().qBdpSecond = value;
}
std::int32_t DownloadTest::getQBdpFactor() {
    return klass().qBdpFactor;
}
void DownloadTest::setQBdpFactor(std::int32_t value) {
    klass().qBdpFactor = value;
}

void DownloadTest::cleanData() {
    auto& k = klass();
    k.common.cleanData();
    k.targetThreadsFirst = 0;
    k.newThreadsFirst = 0;
    k.targetThreadsSecond = 0;
    k.newThreadsSecond = 0;
    k.qBdpFirst = 0.0;
    k.qBdpSecond = 0.0;
    k.qBdpFactor = 320;
}

}  // namespace ratemark
