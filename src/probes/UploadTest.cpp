#include "probes/UploadTest.h"

#include <algorithm>
#include <mutex>

#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "probes/StreamClassState.h"
#include "records/ApiServerItem.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {

namespace {

// Everything an upload phase shares. Leaked on purpose, as for download.
struct UploadClass {
    StreamClassState common{5};
    StreamWatchdog watchdog{[] { return UploadTest::checkStopCondition(); }};
    // Streams whose bytes are counted as their peer acknowledges them.
    std::mutex ackedMutex;
    std::vector<std::weak_ptr<UploadTest>> acked;
    std::once_flag fallbackNoted;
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

void UploadTest::countAcknowledgedBytes() {
    UploadClass& c = klass();
    std::vector<std::shared_ptr<UploadTest>> streams;
    {
        std::lock_guard lock(c.ackedMutex);
        auto& list = c.acked;
        // An ended stream counted its last bytes itself; the run keeps it, but
        // its closed connection has nothing more to read.
        for (auto it = list.begin(); it != list.end();) {
            if (auto stream = it->lock(); stream && stream->testStatus()) {
                streams.push_back(std::move(stream));
                ++it;
            } else {
                it = list.erase(it);
            }
        }
    }
    for (const auto& stream : streams) stream->addAcknowledged();
}

void UploadTest::addAcknowledged() {
    // Closed: what it carried was counted before it closed.
    auto acked = socket_->bytesAcknowledged();
    if (!acked) return;
    const auto now = static_cast<std::int64_t>(*acked);
    // The run job and the stream's own close may both count; each byte once.
    std::int64_t before = ackedCounted_.load();
    while (now > before && !ackedCounted_.compare_exchange_weak(before, now)) {
    }
    if (now > before) klass().common.testDataSize += now - before;
}

void UploadTest::willClose() {
    // What crossed since the last sample would be lost with the connection.
    if (countsAcknowledged_) addAcknowledged();
}

void UploadTest::didConnectToHost(AsyncSocket* sock, const std::string& host, std::uint16_t port) {
    // Nothing is sent yet, but the kernel may count the handshake as one byte.
    ackedAtConnect_ = socket_->bytesAcknowledged();
    StreamTest::didConnectToHost(sock, host, port);
}

void UploadTest::startCounting() {
    const auto acked = ackedAtConnect_;
    if (!acked) {
        countsAcknowledged_ = false;
        std::call_once(klass().fallbackNoted, [] {
            LogStore::addTextToLog(
                nullptr,
                "UPLOAD: system nie podaje liczby potwierdzonych bajtów (TCP_INFO), "
                "liczone są bajty przekazane do systemu");
        });
        return;
    }
    countsAcknowledged_ = true;
    // The request line is acknowledged with the payload and is no payload.
    ackedCounted_ = static_cast<std::int64_t>(*acked + requestLineSize());
    std::lock_guard lock(klass().ackedMutex);
    klass().acked.push_back(std::static_pointer_cast<UploadTest>(shared_from_this()));
}

void UploadTest::writePacketToSocket() {
    writeStartTime_ = nowNs();
    socket_->writeData(packets_.at(static_cast<std::size_t>(packetIndex_)), kNoTimeout, kPacketTag);
}

void UploadTest::applySendBuffer(std::int32_t size) {
    // Not SO_SNDBUF: the kernel caps that at wmem_max and stops sizing the
    // buffer to the path, which holds a stream below the bandwidth-delay
    // product on most desktops. Bounding the unsent bytes paces each packet
    // the same way and leaves the bytes in flight to the kernel.
    socket_->setSendLowWaterMark(size);
}

void UploadTest::didWriteDataWithTag(AsyncSocket*, std::int64_t tag) {
    if (tag == kRequestTag) {
        if (!checkStopCondition()) return finish();
        startCounting();
        applySendBuffer(static_cast<std::int32_t>(packetSize(packetIndex_)));
        writePacketToSocket();
        return;
    }
    if (tag != kPacketTag) return;
    if (!checkStopCondition()) return finish();  // the packet just written is not counted

    // The rung chosen at the previous completion takes effect on the socket now.
    if (sendBufferSize_ >= 1 && sendBufferSize_ != socket_->sendLowWaterMark())
        applySendBuffer(sendBufferSize_);

    double t = (nowNs() - writeStartTime_) / 1e6;
    std::size_t size = packetSize(packetIndex_);
    if (!countsAcknowledged_) klass().common.testDataSize += static_cast<std::int64_t>(size);

    if (ProgramGlobalVars::sharedInstance().debugMode) {
        consoleLine("socket upload | Thread: " + cfmt::d(testNumber()) +
                    ", Packet time: " + cfmt::f(t, 2) +
                    " ms, Packet size: " + cfmt::d(static_cast<std::int64_t>(size)) +
                    " B, sndBufferSize: " + cfmt::d(socket_->sendLowWaterMark()) + " B");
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
