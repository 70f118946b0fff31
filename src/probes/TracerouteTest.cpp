/*
 * Probes one route hop per instance on a thread of a shared job group and writes the hop's line
 * into traceFinishedString. Instances share an instance count, a stop flag, a start clock for the
 * class, and a replaceable source of hop tokens. run() marks the hop as busy, then
 * checkTraceRoute() reads tokens and clears testStatus when it ends. A result with two tokens is
 * read as hop and time, and one with three as hop, address and time.
 */
#include "probes/TracerouteTest.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "platform/JobGroup.h"
#include "probes/ToolOutputParser.h"

namespace ratemark {

namespace {

std::atomic<std::uint64_t> instances{0};
std::atomic<bool> stopFlag{true};
clock::StartTime classStart;
std::mutex sourceMutex;
TracerouteTest::DataSource source;

// Formats as "<hop>: <rest>".
std::string hopLine(std::int32_t hop, const std::string& rest) {
    return cfmt::d(hop) + ": " + rest;
}

}  // namespace

TracerouteTest::TracerouteTest(const std::optional<std::string>& address, std::int32_t ipVersion,
                               std::int32_t ttl)
    : ipAddress(address.value_or("")), ipAddressVersion(ipVersion), testTTL(ttl) {
    // This line stays unchanged unless checkTraceRoute recognises the tokens.
    traceFinishedString.set(hopLine(ttl, "TTL = " + cfmt::d(ttl) + " brak informacji"));
    // fetch_add returns the previous count, so only a construction that finds no other live
    // instance restarts the shared clock. Every construction clears the stop flag.
    if (instances.fetch_add(1) == 0) classStart.restart();
    stopFlag = false;
}

TracerouteTest::~TracerouteTest() {
    instances.fetch_sub(1);
}

void TracerouteTest::startTest() {
    jobs().start([self = shared_from_this()] { self->run(); });
}

void TracerouteTest::run() {
    testStatus = true;
    checkTraceRoute();
}

// The source is copied under the lock and called outside it, so a slow tool run does not block
// setDataSource.
std::optional<std::vector<std::string>> TracerouteTest::hopData() const {
    DataSource fn;
    {
        std::lock_guard lock(sourceMutex);
        fn = source;
    }
    if (fn) return fn(ipAddress, ipAddressVersion, CONFIG_TIMEOUT(), testTTL);
    return DeviceInfoHelper::getTraceRouteData(ipAddress, ipAddressVersion, CONFIG_TIMEOUT(),
                                               testTTL);
}

void TracerouteTest::checkTraceRoute() {
    auto tokens = hopData();
    // With two tokens, the line changes only when the second token is "*". Any other token count
    // leaves the default line.
    if (tokens && tokens->size() == 2) {
        if ((*tokens)[1] == "*")
            traceFinishedString.set(hopLine(testTTL, "TTL = " + cfmt::d(testTTL) + " zablokowany"));
    } else if (tokens && tokens->size() == 3) {
        const std::string address = (*tokens)[1];
        const std::string time = (*tokens)[2];
        if (time == "*") {
            for (std::int32_t i = 0; i < CONFIG_RETRIES(); ++i) {
                // A retry whose time is "*" still has three tokens and adds 0 through
                // integerValue. Example: retry times "12.5" and "14.1" plus one two-token result
                // give count 2 and total 26, so the average is 13 ms.
                auto retry = hopData();
                if (retry && retry->size() == 3) {
                    count += 1;
                    totalTime += ToolOutputParser::integerValue((*retry)[2]);
                }
            }
            if (count >= 1)
                traceFinishedString.set(
                    hopLine(testTTL, address + " (" + cfmt::d(totalTime / count) + " ms)"));
            else
                traceFinishedString.set(hopLine(testTTL, address + " (brak odpowiedzi)"));
        } else {
            traceFinishedString.set(hopLine(
                testTTL, address + " (" + cfmt::d(ToolOutputParser::integerValue(time)) + " ms)"));
        }
    }
    // Runs on every path, including when no tokens came back.
    testStatus = false;
}

dispatch::JobGroup& TracerouteTest::jobs() {
    static dispatch::JobGroup group;
    return group;
}

std::uint64_t TracerouteTest::numberOfInstances() {
    return instances.load();
}
bool TracerouteTest::globalStopFlag() {
    return stopFlag.load();
}
void TracerouteTest::setFlag(bool flag) {
    stopFlag = flag;
}
double TracerouteTest::getTestStartTime() {
    return classStart.wallMs();
}
void TracerouteTest::cleanData() {
    classStart.restart();
}

// Values under 1 ms are reported as 1, so 0.4 gives 1.
double TracerouteTest::getTimeDifference() {
    const double difference = classStart.elapsedMs();  // 0 before the first start
    return difference < 1 ? 1 : difference;
}

// Stays true until 15000 ms have passed since the last restart of the shared clock.
bool TracerouteTest::checkStopCondition() {
    return getTimeDifference() < CONFIG_MAX_TEST_TIME();
}

void TracerouteTest::setDataSource(DataSource newSource) {
    std::lock_guard lock(sourceMutex);
    source = std::move(newSource);
}

}  // namespace ratemark
