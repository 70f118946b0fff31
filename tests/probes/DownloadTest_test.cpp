/*
 * Exercises DownloadTest's class-wide counters and limits, and its streams against a local stream
 * server. The fixture resets the shared limits and counters before each test. After each test it
 * raises the class stop flag and waits for every stream it started to stop reporting a running
 * status, so no stream thread runs into the next test. The tests check what cleanData resets and
 * what it keeps, and how progress and the stop condition follow the seconds limit. They also check
 * that only whole 32768-byte chunks reach the shared data size, and how a stream for the second
 * interface binds or is refused.
 */
#include "probes/DownloadTest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "StreamServerFixture.h"
#include "fixtures.h"
#include "host/HostSources.h"
#include "platform/Clock.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::RouteSources;
using testing::StreamServerFixture;
using testing::waitFor;

class DownloadStreams : public ::testing::Test {
  protected:
    // Limits survive cleanData, so the 60 s seconds limit set here holds unless a test sets its
    // own; cleanData then restarts the phase clock and zeroes the counters.
    void SetUp() override {
        DownloadTest::setMaxTestTimeInSeconds(60);
        DownloadTest::cleanData();
    }
    // Only the raised class flag lets running streams end, and each gets up to 10 s; the waitFor
    // result is not checked. The second-interface switch and the installed route source are
    // process-wide, so they are put back here.
    void TearDown() override {
        DownloadTest::setFlag(true);
        for (auto& s : streams_) waitFor([&] { return !s->testStatus(); }, 10s);
        ProgramGlobalVars::sharedInstance().useSecondInterface = false;
        HostSources::install(nullptr);
    }
    // The stream's id is its index in streams_, and it is recorded before startTest so TearDown
    // still waits for it if a later assertion fails.
    std::shared_ptr<DownloadTest> start(const std::shared_ptr<ApiServerItem>& server,
                                        bool forceSecond = false) {
        auto stream =
            DownloadTest::create(server, static_cast<std::int32_t>(streams_.size()), forceSecond);
        streams_.push_back(stream);
        stream->startTest();
        return stream;
    }
    // True only when no recorded stream still reports testStatus; with no streams recorded it is
    // true.
    bool allEnded() const {
        for (auto& s : streams_)
            if (s->testStatus()) return false;
        return true;
    }

    // Every stream started through start(), plus any a test pushes itself; TearDown and allEnded
    // walk this list.
    std::vector<std::shared_ptr<DownloadTest>> streams_;
};

// Every counter gets a non-zero value first, so each reset shows; QBdpFactor goes back to 320, not
// to zero.
TEST_F(DownloadStreams, CleanDataResetsThePhaseButNotTheFlagOrLimits) {
    DownloadTest::setFlag(true);
    DownloadTest::setMaxTestTime(4321);
    DownloadTest::setTestDataSize(77);
    DownloadTest::setAverageSpeed(1.5);
    DownloadTest::setCurrentSpeed(2.5);
    DownloadTest::setPrevTime(9);
    DownloadTest::setPrevDataSize(10.0);
    DownloadTest::setTargetThreadsFirstInterface(3);
    DownloadTest::setNewThreadsFirstInterface(4);
    DownloadTest::setTargetThreadsSecondInterface(5);
    DownloadTest::setNewThreadsSecondInterface(6);
    DownloadTest::setQBdpFirstInterface(7.0);
    DownloadTest::setQBdpSecondInterface(8.0);
    DownloadTest::setQBdpFactor(11);
    DownloadTest::setSpeedArray(std::vector<double>{1.0, 2.0});
    // Read before cleanData, so restarting the phase clock shows as a later value.
    double before = DownloadTest::getTestStartTime();

    DownloadTest::cleanData();

    EXPECT_GT(DownloadTest::getTestStartTime(), before);
    EXPECT_EQ(DownloadTest::getTestDataSize(), 0);
    EXPECT_EQ(DownloadTest::getAverageSpeed(), 0.0);
    EXPECT_EQ(DownloadTest::getCurrentSpeed(), 0.0);
    EXPECT_EQ(DownloadTest::getPrevTime(), 0);
    EXPECT_EQ(DownloadTest::getPrevDataSize(), 0.0);
    EXPECT_EQ(DownloadTest::getTargetThreadsFirstInterface(), 0);
    EXPECT_EQ(DownloadTest::getNewThreadsFirstInterface(), 0);
    EXPECT_EQ(DownloadTest::getTargetThreadsSecondInterface(), 0);
    EXPECT_EQ(DownloadTest::getNewThreadsSecondInterface(), 0);
    EXPECT_EQ(DownloadTest::getQBdpFirstInterface(), 0.0);
    EXPECT_EQ(DownloadTest::getQBdpSecondInterface(), 0.0);
    EXPECT_EQ(DownloadTest::getQBdpFactor(), 320);
    EXPECT_EQ(DownloadTest::getSpeedArray(), std::vector<double>{});
    // Untouched: the flag and the limits.
    EXPECT_TRUE(DownloadTest::globalStopFlag());
    EXPECT_EQ(DownloadTest::CONFIG_MAX_TEST_TIME(), 4321);
    EXPECT_EQ(DownloadTest::CONFIG_MAX_TEST_TIME_IN_SECONDS(), 60);

    // The cleared speed array still takes new samples.
    DownloadTest::addToSpeedArray(3.5);
    EXPECT_EQ(DownloadTest::getSpeedArray(), std::vector<double>{3.5});
    // The millisecond limit survives cleanData, so it is set back to 15000, the value the next
    // test also leaves behind.
    DownloadTest::setMaxTestTime(15000);
}

TEST_F(DownloadStreams, ProgressAndStopConditionFollowTheSecondsLimit) {
    DownloadTest::setMaxTestTimeInSeconds(2);
    DownloadTest::setMaxTestTime(1);  // the millisecond limit must not bound the streams
    DownloadTest::setFlag(false);
    DownloadTest::cleanData();
    const double start = DownloadTest::getTestStartTime();
    // start is in nanoseconds from the same clock, so this waits for at least half of the 2 s
    // phase.
    ASSERT_TRUE(waitFor([&] { return clock::getNanoTime() - start >= 1e9; }, 5s));

    // Half of a 2 s phase: 50 %, bracketed by clock readings around the call.
    double t0 = static_cast<double>(clock::getNanoTime());
    std::int32_t percent = DownloadTest::getProgressPercent();
    bool goOn = DownloadTest::checkStopCondition();
    double t1 = static_cast<double>(clock::getNanoTime());
    // Percent is elapsed nanoseconds over the 2e9 ns limit, times 100, so elapsed / 2e7; e.g.
    // 1.2e9 ns elapsed gives 60. The readings taken before and after the call bound it from both
    // sides.
    EXPECT_GE(percent, static_cast<std::int32_t>((t0 - start) / 2e7));
    EXPECT_LE(percent, static_cast<std::int32_t>((t1 - start) / 2e7));
    EXPECT_GE(percent, 50);
    // A slow machine may cross 2 s between the readings, so going on is required only if the limit
    // had not passed by the second one.
    if (t1 - start < 2e9) {
        EXPECT_TRUE(goOn);
    }

    // A raised flag stops the phase whatever the time.
    DownloadTest::setFlag(true);
    EXPECT_FALSE(DownloadTest::checkStopCondition());
    DownloadTest::setFlag(false);
    DownloadTest::setMaxTestTimeInSeconds(1);  // limit already passed
    EXPECT_FALSE(DownloadTest::checkStopCondition());
    EXPECT_GE(DownloadTest::getProgressPercent(), 100);
    DownloadTest::setMaxTestTime(15000);
}

TEST_F(DownloadStreams, CountsWholeChunksUntilTheServerCloses) {
    StreamServerFixture server([](auto& c) { c.closeAfterBytes = 100000; });
    ::testing::internal::CaptureStderr();
    auto stream = start(server.record());
    bool ended = waitFor([&] { return !stream->testStatus(); }, 10s);
    std::string console = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(ended);
    // Three whole chunks; the last 1696 bytes never complete a read.
    EXPECT_EQ(DownloadTest::getTestDataSize(), 3 * 32768) << console;
    // The error line names the record's host and the server port, then the socket error text.
    EXPECT_NE(console.find("download ERROR host: 127.0.0.1:" + std::to_string(server.port()) +
                           " ERROR INFO: Socket closed by remote peer"),
              std::string::npos)
        << console;
}

// All six streams add to one shared counter.
TEST_F(DownloadStreams, ParallelStreamsEndOnceTheFlagIsRaised) {
    StreamServerFixture server;
    for (int i = 0; i < 6; ++i) start(server.record());
    // More than six chunks in total means at least one stream has completed a second read.
    ASSERT_TRUE(waitFor([&] { return DownloadTest::getTestDataSize() > 6 * 32768; }, 10s));

    DownloadTest::setFlag(true);
    EXPECT_TRUE(waitFor([&] { return allEnded(); }, 5s));
    std::int64_t counted = DownloadTest::getTestDataSize();
    // Only whole chunks count, so even with six streams the total stays a multiple of 32768.
    EXPECT_EQ(counted % 32768, 0);
    // The pause gives any late read time to touch the counter after every stream said it had
    // ended.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(DownloadTest::getTestDataSize(), counted) << "ended streams must not count";
}

// The server accepts but never sends; the stream must still end on the seconds limit or on the
// flag.
TEST_F(DownloadStreams, SilentServerDoesNotOutliveThePhase) {
    struct Case {
        const char* name;
        bool raiseFlag;  // else the 1 s limit ends the phase
    };
    // In the flag case the 60 s limit makes sure only the flag can end the stream within the 8 s
    // wait.
    for (const auto& c : {Case{"time limit", false}, Case{"stop flag", true}}) {
        SCOPED_TRACE(c.name);
        StreamServerFixture server([](auto& cfg) { cfg.silent = true; });
        DownloadTest::setMaxTestTimeInSeconds(c.raiseFlag ? 60 : 1);
        // cleanData restarts the phase clock after the limit change, so the 1 s counts from here.
        DownloadTest::cleanData();
        auto stream = start(server.record());
        // Waiting for the accept makes sure the stream is already connected and waiting on data
        // when the flag rises or the limit runs out.
        ASSERT_TRUE(waitFor([&] { return server.stats().accepted == 1; }, 5s));
        if (c.raiseFlag) DownloadTest::setFlag(true);
        EXPECT_TRUE(waitFor([&] { return !stream->testStatus(); }, 8s));
        EXPECT_EQ(DownloadTest::getTestDataSize(), 0);
        // The stream must also close its socket, which the server sees as no active connection.
        EXPECT_TRUE(waitFor([&] { return server.stats().active == 0; }, 5s))
            << "connection left open";
    }
}

TEST_F(DownloadStreams, UnavailableServerIsNeverContactedAndReadsEnded) {
    StreamServerFixture server;
    DownloadTest::setFlag(true);
    // Creation clears the class flag even though it was raised just before.
    auto stream = DownloadTest::create(server.record(false), 1, false);
    EXPECT_FALSE(DownloadTest::globalStopFlag()) << "a new stream clears the class flag";
    // testStatus is already true after create, before startTest runs.
    EXPECT_TRUE(stream->testStatus());
    streams_.push_back(stream);
    stream->startTest();
    EXPECT_TRUE(waitFor([&] { return !stream->testStatus(); }, 5s));
    // The pause leaves time for a late connect to show in the accept count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.stats().accepted, 0u);
}

TEST_F(DownloadStreams, KeepsItsOwnCopyOfTheServerRecord) {
    StreamServerFixture server;
    auto record = server.record();
    auto stream = DownloadTest::create(record, 1, false);
    // Changing the caller's record after create must not reach the stream's own copy.
    record->host = "changed.invalid";
    EXPECT_NE(stream->host(), record);
    EXPECT_EQ(stream->host()->host, "127.0.0.1");
    // A null record still gives a non-null host record, with an empty host name.
    auto empty = DownloadTest::create(nullptr, 2, false);
    ASSERT_NE(empty->host(), nullptr);
    EXPECT_EQ(empty->host()->host, "");
}

TEST_F(DownloadStreams, SecondInterfaceBindsOrRefuses) {
    StreamServerFixture server;
    // The refused case prints exactly this text followed by a newline, with nothing after the
    // port.
    const std::string line = "download ERROR host: 127.0.0.1:" + std::to_string(server.port());

    // No second default route: a stream meant for it is refused at once with the short line.
    HostSources::install(
        std::make_shared<RouteSources>(R"([{"dst":"default","dev":"eth0","metric":100}])"));
    // The global switch asks for the second interface while the route source lists only one
    // default route.
    ProgramGlobalVars::sharedInstance().useSecondInterface = true;
    ::testing::internal::CaptureStderr();
    auto refused = start(server.record(), true);
    bool ended = waitFor([&] { return !refused->testStatus(); }, 5s);
    std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    // The refusal prints the bare line, without the ERROR INFO detail that socket errors add.
    EXPECT_NE(console.find(line + "\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("ERROR INFO"), std::string::npos) << console;

    // Loopback as the second interface: the forced stream binds to it and runs.
    ProgramGlobalVars::sharedInstance().useSecondInterface = false;
    HostSources::install(std::make_shared<RouteSources>(
        R"([{"dst":"default","dev":"eth0","metric":100},{"dst":"default","dev":"lo","metric":200}])"));
    auto bound = start(server.record(), true);
    EXPECT_TRUE(waitFor([&] { return DownloadTest::getTestDataSize() > 0; }, 10s));
    // Still running after data was counted, so the bind worked; the raised flag then ends it.
    EXPECT_TRUE(bound->testStatus());
    DownloadTest::setFlag(true);
    EXPECT_TRUE(waitFor([&] { return !bound->testStatus(); }, 5s));
}

}  // namespace
}  // namespace ratemark
