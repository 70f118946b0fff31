/*
 * Implements the download stream on top of StreamTest, with every per-phase figure held in one
 * process-wide DownloadClass. After the request line is written, didWriteDataWithTag issues the
 * first 32768-byte read. Each didReadData adds the chunk size to the shared byte counter and reads
 * again while checkStopCondition holds; otherwise the stream calls finish(). The static getters,
 * setters and cleanData all read and write the same klass() instance, which is also shared by the
 * watchdog.
 */
#include "probes/DownloadTest.h"

#include "probes/StreamClassState.h"

namespace ratemark {

namespace {

// Everything a download phase shares. Leaked on purpose: streams and the
// watchdog may still touch it while the process ends.
struct DownloadClass {
    // Shared counters for the phase; testDataSize is what every stream's reads add to.
    StreamClassState common{24};
    // Download-only figures live here as atomics, so streams and the watchdog may read and write
    // them from any thread.
    std::atomic<std::int32_t> targetThreadsFirst{0};
    std::atomic<std::int32_t> newThreadsFirst{0};
    std::atomic<std::int32_t> targetThreadsSecond{0};
    std::atomic<std::int32_t> newThreadsSecond{0};
    std::atomic<double> qBdpFirst{0.0};
    std::atomic<double> qBdpSecond{0.0};
    // The starting factor; cleanData sets it back to the same 320, so the two values must change
    // together.
    std::atomic<std::int32_t> qBdpFactor{320};
    // Asks the same class-wide condition the read path uses.
    StreamWatchdog watchdog{[] { return DownloadTest::checkStopCondition(); }};
};

DownloadClass& klass() {
    // Never deleted, so the reference stays valid during static destruction.
    static DownloadClass* instance = new DownloadClass;
    return *instance;
}

const std::shared_ptr<const AsyncSocket::Bytes>& requestLine() {
    // Built once and then shared by every stream's request write.
    static const auto bytes = streamRequestLine("DOWNLOADTCP|32768\r\n");
    return bytes;
}

constexpr double kNoTimeout = -1.0;
constexpr std::int64_t kReadTag = 1;

}  // namespace

// Every stream sends the same request line, under the "download" name.
DownloadTest::DownloadTest(Private) : StreamTest("download", requestLine()) {}

DownloadTest::~DownloadTest() = default;

std::shared_ptr<DownloadTest> DownloadTest::create(const std::shared_ptr<ApiServerItem>& server,
                                                   std::int32_t nr, bool forceSecond) {
    // Clears the class flag before the stream exists, so that its first checks see a cleared flag.
    setFlag(false);
    auto stream = std::make_shared<DownloadTest>(Private{});
    stream->setUp(server, nr, forceSecond);
    return stream;
}

void DownloadTest::didWriteDataWithTag(AsyncSocket*, std::int64_t tag) {
    // Only completion of the request write starts reading; other writes are ignored.
    if (tag != kRequestTag) return;
    // True means the phase goes on: the stream starts the read loop, or finishes at once.
    if (checkStopCondition())
        socket_->readDataToLength(kReadChunk, kNoTimeout, kReadTag);
    else
        finish();
}

// Each completed chunk is counted and then the next read is issued, so at most one read is
// outstanding per stream.
void DownloadTest::didReadData(AsyncSocket*, std::span<const std::uint8_t> data, std::int64_t tag) {
    if (tag != kReadTag) return;
    if (checkStopCondition()) {
        // Adds the bytes actually delivered, which may be fewer than kReadChunk.
        klass().common.testDataSize += static_cast<std::int64_t>(data.size());
        socket_->readDataToLength(kReadChunk, kNoTimeout, kReadTag);
    } else {
        finish();
    }
}

StreamWatchdog& DownloadTest::watchdog() const {
    return klass().watchdog;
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

// Resets the shared counters and every download-only figure, with qBdpFactor going back to 320 and
// not 0.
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
