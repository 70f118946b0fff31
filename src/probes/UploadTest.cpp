#include "probes/UploadTest.h"

#include <algorithm>

#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "probes/StreamClassState.h"
#include "records/ApiServerItem.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

// Everything an upload phase shares. Leaked on purpose, as for download.
struct UploadClass {
    StreamClassState common{5};
    StreamWatchdog watchdog{[] { return UploadTest::checkStopCondition(); }};
};

UploadClass& klass() {
    static UploadClass* instance = new UploadClass;
    return *instance;
}

const std::shared_ptr<const AsyncSocket::Bytes>& requestLine() {
    static const auto bytes = streamRequestLine("UPLOADTCP|32768\r\n");
    return bytes;
}

constexpr double kNoTimeout = -1.0;
constexpr std::int64_t kPacketTag = 2;

double nowNs() {
    return static_cast<double>(clock::getNanoTime());
}

}  // namespace

UploadTest::UploadTest(Private) : StreamTest("upload", requestLine()) {}

UploadTest::~UploadTest() = default;

std::shared_ptr<UploadTest> UploadTest::create(const std::shared_ptr<ApiServerItem>& server,
                                               std::int32_t nr, std::int32_t startPacketIndex,
                                               bool forceSecond) {
    setFlag(false);
    auto stream = std::make_shared<UploadTest>(Private{});
    stream->setUp(server, nr, forceSecond);
    stream->packets_ = ProgramGlobalVars::sharedInstance().packetsArray;
    // An index off the ladder would read past the packets.
    std::int32_t top =
        std::max<std::int32_t>(0, static_cast<std::int32_t>(stream->packets_.size()) - 1);
    stream->packetIndex_ = std::clamp(startPacketIndex, 0, top);
    stream->packetNumber_ = 0;
    double p = static_cast<double>(std::min<std::int64_t>(stream->host()->tcpPing, 100));
    stream->minPacketTime_ = p + 100.0;
    stream->maxPacketTime_ = p + 200.0;
    return stream;
}

std::size_t UploadTest::packetSize(std::int32_t index) const {
    return packets_.at(static_cast<std::size_t>(index))->size();
}

void UploadTest::writePacketToSocket() {
    writeStartTime_ = nowNs();
    socket_->writeData(packets_.at(static_cast<std::size_t>(packetIndex_)), kNoTimeout, kPacketTag);
}

void UploadTest::applySendBuffer(std::int32_t size) {
    socket_->setDefaultSendBufferSize(size);
    auto* sock = socket_.get();
    sock->performBlock([sock] { sock->refreshBufferSizes(); });
}

void UploadTest::didWriteDataWithTag(AsyncSocket*, std::int64_t tag) {
    if (tag == kRequestTag) {
        if (!checkStopCondition()) return finish();
        applySendBuffer(static_cast<std::int32_t>(packetSize(packetIndex_)));
        writePacketToSocket();
        return;
    }
    if (tag != kPacketTag) return;
    if (!checkStopCondition()) return finish();  // the packet just written is not counted

    // The rung chosen at the previous completion takes effect on the socket now.
    if (sendBufferSize_ >= 1 && sendBufferSize_ != socket_->defaultSendBufferSize())
        applySendBuffer(sendBufferSize_);

    double t = (nowNs() - writeStartTime_) / 1e6;
    std::size_t size = packetSize(packetIndex_);
    klass().common.testDataSize += static_cast<std::int64_t>(size);

    if (ProgramGlobalVars::sharedInstance().debugMode) {
        consoleLine("socket upload | Thread: " + cfmt::d(testNumber()) +
                    ", Packet time: " + cfmt::f(t, 2) +
                    " ms, Packet size: " + cfmt::d(static_cast<std::int64_t>(size)) +
                    " B, sndBufferSize: " + cfmt::d(socket_->defaultSendBufferSize()) + " B");
    }

    if (packetNumber_ >= kPacketsBeforeJudging) {
        const auto top = static_cast<std::int32_t>(packets_.size()) - 1;
        if (t < minPacketTime_ && packetIndex_ < top) {
            ++packetIndex_;
            sendBufferSize_ = static_cast<std::int32_t>(packetSize(packetIndex_));
            packetNumber_ = 0;
        }
        if (t > maxPacketTime_ && packetIndex_ >= 1) {
            --packetIndex_;
            sendBufferSize_ = static_cast<std::int32_t>(packetSize(packetIndex_));
            packetNumber_ = 0;
        }
    }
    ++packetNumber_;
    writePacketToSocket();
}

void UploadTest::didWritePartialDataOfLength(AsyncSocket*, std::size_t, std::int64_t) {}

StreamWatchdog& UploadTest::watchdog() const {
    return klass().watchdog;
}

StreamClassState& UploadTest::classState() {
    return klass().common;
}

}  // namespace ratemark
