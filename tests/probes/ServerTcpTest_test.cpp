/*
 * Tests the server reachability check against an in-process stream server whose answer and answer
 * delay are configured per case. Checks of a run share a class-wide budget in milliseconds, set by
 * setMaxTestTime and counted from the latest probe creation with a clock that ignores wall-clock
 * steps, and a class-wide stop flag that ends pending waits. A check writes tcpAvailable and
 * tcpPing into the caller's ApiServerItem, with ping 9999 when the server is not counted as
 * available. The connection stays open until the probe object is released.
 */
#include "probes/ServerTcpTest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "StreamServerFixture.h"
#include "WallClockStep.h"
#include "fixtures.h"

namespace ratemark {
namespace {

using namespace std::chrono_literals;
using testing::StreamServerFixture;
using testing::waitFor;

class ServerCheck : public ::testing::Test {
  protected:
    // Each test starts from a 1000 ms budget; some cases shorten it later.
    void SetUp() override { ServerTcpTest::setMaxTestTime(1000); }
    // Raises the class-wide stop flag after every test.
    void TearDown() override { ServerTcpTest::setFlag(true); }
};

TEST_F(ServerCheck, AnswerDecidesAvailabilityWithinTheBudget) {
    struct Case {
        const char* answer;
        std::chrono::milliseconds delay;
        bool available;
        bool leftOpen;  // connection still open once the check has ended
    };
    // Only the answer "A" within the budget counts as available. "OK" is refused even when it
    // comes at once, and "A" after 1200 ms exceeds the 1000 ms budget.
    const Case cases[] = {
        {"A", 30ms, true, true},
        {"OK", 0ms, false, true},
        {"A", 1200ms, false, false},  // late: read, ignored, closed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " after " + std::to_string(c.delay.count()) + " ms");
        StreamServerFixture server([&](auto& cfg) {
            cfg.probeAnswer = c.answer;
            cfg.probeDelay = c.delay;
        });
        auto record = server.record(false);
        auto probe = ServerTcpTest::create(record);
        probe->startTest();
        ASSERT_TRUE(waitFor([&] { return !probe->testStatus(); }, 5s));

        EXPECT_EQ(record->tcpAvailable.load(), c.available);
        if (c.available) {
            // The ping is at least the server's delay and below the budget.
            EXPECT_GE(record->tcpPing.load(), c.delay.count());
            EXPECT_LT(record->tcpPing.load(), 1000);
        } else {
            EXPECT_EQ(record->tcpPing.load(), 9999);
        }
        if (c.leftOpen) {
            std::this_thread::sleep_for(100ms);
            // The check has ended but the socket is held by the probe, so the server still counts
            // one active connection until probe.reset().
            EXPECT_EQ(server.stats().active, 1u) << "open until the probe is released";
            probe.reset();
        }
        EXPECT_TRUE(waitFor([&] { return server.stats().active == 0; }, 5s));
    }
}

TEST_F(ServerCheck, RaisedFlagMakesAnswersInFlightLate) {
    StreamServerFixture server([](auto& cfg) { cfg.probeDelay = 300ms; });
    auto record = server.record(false);
    auto probe = ServerTcpTest::create(record);
    EXPECT_FALSE(ServerTcpTest::globalStopFlag());
    probe->startTest();
    ASSERT_TRUE(waitFor([&] { return server.stats().accepted == 1; }, 5s));
    // Raising the flag while the server holds back its 300 ms answer makes the check end with the
    // defaults, unavailable and ping 9999.
    ServerTcpTest::setFlag(true);  // another caller's wait has ended
    ASSERT_TRUE(waitFor([&] { return !probe->testStatus(); }, 5s));
    EXPECT_FALSE(record->tcpAvailable);
    EXPECT_EQ(record->tcpPing, 9999);
}

TEST_F(ServerCheck, FifteenChecksInParallelShareOneBudget) {
    StreamServerFixture server([](auto& cfg) { cfg.probeDelay = 50ms; });
    std::vector<std::shared_ptr<ApiServerItem>> records;
    std::vector<std::chrono::steady_clock::duration> waited(15);
    std::vector<std::thread> callers;
    for (int i = 0; i < 15; ++i) records.push_back(server.record(false));
    for (int i = 0; i < 15; ++i) {
        // The 15 callers start 10 ms apart, each passing a 20 ms value to runCheck. The 50 ms
        // answers all arrive, yet each caller returns only when the shared budget runs out.
        callers.emplace_back([&, i] {
            auto t0 = std::chrono::steady_clock::now();
            ServerTcpTest::runCheck(records[i], 20ms);
            waited[i] = std::chrono::steady_clock::now() - t0;
        });
        std::this_thread::sleep_for(10ms);
    }
    for (auto& t : callers) t.join();

    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(records[i]->tcpAvailable);
        EXPECT_GE(records[i]->tcpPing, 50);
        // Every caller waits out the whole budget, counted from a creation no earlier than its own.
        EXPECT_GE(waited[i], 990ms);
    }
    EXPECT_TRUE(ServerTcpTest::globalStopFlag());
    // The last creation restarted the budget: the first caller waited longer than one budget.
    EXPECT_GT(waited[0], waited[14]);
}

TEST_F(ServerCheck, TimeDifferenceIsNeverBelowOne) {
    for (int i = 0; i < 200; ++i) {
        auto probe = ServerTcpTest::create(nullptr);
        // Even right after creation the elapsed time reads at least 1 ms, and with a 1000 ms
        // budget the stop condition still holds.
        ASSERT_GE(ServerTcpTest::getTimeDifference(), 1);
    }
    EXPECT_TRUE(ServerTcpTest::checkStopCondition());
    // With a 1 ms budget the condition must turn false within 2 s.
    ServerTcpTest::setMaxTestTime(1);
    EXPECT_TRUE(waitFor([] { return !ServerTcpTest::checkStopCondition(); }, 2s));
}

TEST_F(ServerCheck, TheBudgetIgnoresStepsOfTheWallClock) {
    // Back an hour must not keep the check waiting for an hour; ahead must not end it at once.
    for (auto step : {-1h, 1h}) {
        SCOPED_TRACE(step.count());
        ServerTcpTest::setMaxTestTime(200);
        auto probe = ServerTcpTest::create(nullptr);
        testing::ScopedWallClockStep stepped(step);
        // After a step of an hour either way, the elapsed time still stays below the 200 ms
        // budget.
        EXPECT_LT(ServerTcpTest::getTimeDifference(), 200);
        EXPECT_TRUE(waitFor([] { return !ServerTcpTest::checkStopCondition(); }, 5s));
    }
}

TEST_F(ServerCheck, EmptyHostEndsAtOnce) {
    auto record = std::make_shared<ApiServerItem>();
    auto probe = ServerTcpTest::create(record);
    // A default record has no host, so run() returns at once on the calling thread.
    probe->run();  // on this thread: the refusal is immediate
    EXPECT_FALSE(probe->testStatus());
    EXPECT_FALSE(record->tcpAvailable);
    EXPECT_EQ(probe->host(), record) << "the probe writes into the caller's record";
}

}  // namespace
}  // namespace ratemark
