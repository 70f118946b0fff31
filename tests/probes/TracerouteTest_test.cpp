/*
 * Tests traceroute output parsing, the per-hop probe and the assembly of a route list.
 * ScriptedHops replaces the probe's data source through setDataSource with scripted token lists
 * per hop, so no tool is run and each call's hop can be counted. A hop line shows an address with
 * whole milliseconds, or "TTL = N zablokowany" for a silent hop, or "TTL = N brak informacji" when
 * the tokens cannot be used. A "*" time triggers retries whose times are averaged. getTraceRoute
 * walks hops from 1 to 29 and ends the list at the first line containing the target's address, and
 * the class-wide stop flag and timer are shared by all instances.
 */
#include "probes/TracerouteTest.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "WallClockStep.h"
#include "host/DeviceInfoHelper.h"
#include "probes/ToolOutputParser.h"
#include "records/MiscItem.h"

namespace ratemark {
namespace {

using Tokens = std::optional<std::vector<std::string>>;

TEST(TracerouteTokens, LastLineWithoutBlanksAndUnit) {
    struct Case {
        const char* output;
        Tokens want;
    };
    for (const auto& c : {
             Case{" 3  198.18.2.2  12.345 ms\n", std::vector<std::string>{"3", "198.18.2.2", "12.345"}},
             Case{" 4  *\n", std::vector<std::string>{"4", "*"}},
             Case{"traceroute to x\n 5  198.18.2.2  1.2 ms !H\n",
                  std::vector<std::string>{"5", "198.18.2.2", "1.2", "!H"}},
             Case{"", std::nullopt},
             Case{" 3  198.18.2.2  1 ms", std::nullopt},  // no line break: one piece
             Case{" 3  198.18.2.2\n\n", std::nullopt},    // the line before the last is empty
         }) {
        // The expected tokens come from the line before the final newline, with the "ms" unit
        // dropped and trailing marks such as "!H" kept. Output without a newline, or whose last
        // line is empty, gives no tokens.
        EXPECT_EQ(ToolOutputParser::tracerouteTokens(c.output), c.want) << c.output;
    }
}

// Replays scripted tool answers per hop; every call takes the next one (the last repeats).
class ScriptedHops {
public:
    explicit ScriptedHops(std::map<std::int32_t, std::deque<Tokens>> script) : script_(std::move(script)) {
        // Runs under a mutex, since hops may be probed from several threads at once.
        TracerouteTest::setDataSource([this](const std::string&, std::int32_t, std::int32_t wait, std::int32_t hop) {
            std::lock_guard lock(mutex_);
            // Every call is expected to pass a wait of 1.
            EXPECT_EQ(wait, 1);
            ++calls_[hop];
            auto& answers = script_[hop];
            // A hop without a script yields no tokens.
            if (answers.empty()) return Tokens{};
            Tokens next = answers.front();
            // The last answer is never removed, so it repeats for every later call.
            if (answers.size() > 1) answers.pop_front();
            return next;
        });
    }
    ~ScriptedHops() { TracerouteTest::setDataSource(nullptr); }
    int calls(std::int32_t hop) {
        std::lock_guard lock(mutex_);
        return calls_[hop];
    }

private:
    std::mutex mutex_;
    std::map<std::int32_t, std::deque<Tokens>> script_;
    std::map<std::int32_t, int> calls_;
};

Tokens answered(int hop, const std::string& address, const std::string& time) {
    return std::vector<std::string>{std::to_string(hop), address, time};
}

TEST(TracerouteTest, HopLinesFromTokens) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::deque<Tokens> answers;
        std::string line;
        std::int64_t count, totalTime;
    };
    // Times are truncated to whole milliseconds: 12.9 shows as 12. In the retry case, 10.5 and
    // 12.9 become 10 and 12, so count is 2, totalTime 22 and the average 22/2 is 11. The fourth
    // answer "*" adds nothing.
    const Case cases[] = {
        {"answered", {answered(3, "198.18.1.1", "12.9")}, "3: 198.18.1.1 (12 ms)", 0, 0},
        {"silent", {V{"3", "*"}}, "3: TTL = 3 zablokowany", 0, 0},
        {"two tokens without a star", {V{"3", "x"}}, "3: TTL = 3 brak informacji", 0, 0},
        {"no output", {std::nullopt}, "3: TTL = 3 brak informacji", 0, 0},
        {"annotated", {V{"3", "198.18.1.1", "1.0", "!H"}}, "3: TTL = 3 brak informacji", 0, 0},
        {"retries 10.5, 12.9, nothing",
         {answered(3, "198.18.1.1", "*"), answered(3, "198.18.1.1", "10.5"), answered(3, "198.18.1.1", "12.9"),
          V{"3", "*"}},
         "3: 198.18.1.1 (11 ms)", 2, 22},
        {"retries without an answer",
         {answered(3, "198.18.1.1", "*"), std::nullopt},
         "3: 198.18.1.1 (brak odpowiedzi)", 0, 0},
    };
    for (const auto& c : cases) {
        ScriptedHops hops({{3, c.answers}});
        TracerouteTest test("198.18.2.2", 4, 3);
        test.checkTraceRoute();
        // Every case must leave testStatus false, whatever the line.
        EXPECT_EQ(test.traceFinishedString.get(), c.line) << c.name;
        EXPECT_EQ(test.count, c.count) << c.name;
        EXPECT_EQ(test.totalTime, c.totalTime) << c.name;
        EXPECT_FALSE(test.testStatus) << c.name;
    }
}

TEST(TracerouteTest, RetriesAreExactlyThree) {
    ScriptedHops hops({{2, {answered(2, "198.18.1.1", "*"), std::nullopt}}});
    TracerouteTest test("198.18.2.2", 4, 2);
    test.checkTraceRoute();
    // A "*" time leads to CONFIG_RETRIES more calls; with no tokens from any of them, the hop
    // reads "brak odpowiedzi".
    EXPECT_EQ(hops.calls(2), 1 + TracerouteTest::CONFIG_RETRIES());
    EXPECT_EQ(test.traceFinishedString.get(), "2: 198.18.1.1 (brak odpowiedzi)");
}

TEST(TracerouteTest, ClassValuesFollowInstances) {
    TracerouteTest::setFlag(true);
    auto before = TracerouteTest::numberOfInstances();
    {
        // Constructing an instance clears the stop flag raised above, and a null address is kept
        // as an empty string.
        TracerouteTest a(std::nullopt, 4, 1);
        EXPECT_EQ(a.ipAddress, "");
        EXPECT_FALSE(TracerouteTest::globalStopFlag());
        EXPECT_EQ(TracerouteTest::numberOfInstances(), before + 1);
    }
    EXPECT_EQ(TracerouteTest::numberOfInstances(), before);
    // cleanData restarts the class timer, whose elapsed time reads at least 1 ms right away.
    TracerouteTest::cleanData();
    EXPECT_GE(TracerouteTest::getTimeDifference(), 1);
    EXPECT_TRUE(TracerouteTest::checkStopCondition());
}

TEST(TracerouteTest, TheTimeLimitIgnoresStepsOfTheWallClock) {
    using namespace std::chrono_literals;
    for (auto step : {-1h, 1h}) {
        SCOPED_TRACE(step.count());
        TracerouteTest::cleanData();
        testing::ScopedWallClockStep stepped(step);
        // Wall-clock steps of an hour either way must not move the elapsed time below 1 ms or past
        // 60 s, while real time still counts: 20 ms of sleep shows as at least 20.
        EXPECT_GE(TracerouteTest::getTimeDifference(), 1);
        EXPECT_LT(TracerouteTest::getTimeDifference(), 60'000);
        EXPECT_TRUE(TracerouteTest::checkStopCondition());
        std::this_thread::sleep_for(20ms);
        EXPECT_GE(TracerouteTest::getTimeDifference(), 20);
    }
}

TEST(TracerouteRoute, CheckIfAllFinished) {
    auto a = std::make_shared<TracerouteTest>("198.18.2.2", 4, 1);
    auto b = std::make_shared<TracerouteTest>("198.18.2.2", 4, 2);
    // An empty list counts as all finished; otherwise every test's testStatus must be false.
    EXPECT_TRUE(DeviceInfoHelper::checkIfAllTracerouteTestsFinished({}));
    EXPECT_FALSE(DeviceInfoHelper::checkIfAllTracerouteTestsFinished({a, b}));
    a->testStatus = false;
    EXPECT_FALSE(DeviceInfoHelper::checkIfAllTracerouteTestsFinished({a, b}));
    b->testStatus = false;
    EXPECT_TRUE(DeviceInfoHelper::checkIfAllTracerouteTestsFinished({a, b}));
}

TEST(TracerouteRoute, ListEndsAtTheHopWhereTheTargetAnswered) {
    using V = std::vector<std::string>;
    // Four hops away, hop 2 silent; every farther hop would name the target too.
    std::map<std::int32_t, std::deque<Tokens>> script{{1, {answered(1, "198.18.1.1", "1.5")}},
                                                      {2, {V{"2", "*"}}},
                                                      {3, {answered(3, "198.18.3.1", "7.2")}}};
    // Hops 4 to 29 would all name the target, but the list must end at hop 4.
    for (int hop = 4; hop < 30; ++hop) script[hop] = {answered(hop, "198.18.4.4", "9.9")};
    ScriptedHops hops(script);
    MiscItem mi;
    DeviceInfoHelper::getTraceRoute("198.18.4.4", &mi);
    EXPECT_EQ(mi.traceRouteList, (std::vector<std::string>{"1: 198.18.1.1 (1 ms)", "2: TTL = 2 zablokowany",
                                                           "3: 198.18.3.1 (7 ms)", "4: 198.18.4.4 (9 ms)"}));
    // Ending the route raises the class-wide stop flag.
    EXPECT_TRUE(TracerouteTest::globalStopFlag());
}

TEST(TracerouteRoute, EndTestIsAPlainSubstring) {
    std::map<std::int32_t, std::deque<Tokens>> script{{1, {answered(1, "198.18.0.15", "2")}}};
    ScriptedHops hops(script);
    MiscItem mi;
    DeviceInfoHelper::getTraceRoute("198.18.0.1", &mi);
    EXPECT_EQ(mi.traceRouteList, (std::vector<std::string>{"1: 198.18.0.15 (2 ms)"}));
}

TEST(TracerouteRoute, TargetThatNeverAnswersGivesAllHops) {
    ScriptedHops hops({});
    MiscItem mi;
    DeviceInfoHelper::getTraceRoute("198.18.0.1", &mi);
    // Without any scripted answer, each of hops 1 to 29 gets a "brak informacji" line.
    ASSERT_EQ(mi.traceRouteList.size(), 29u);
    EXPECT_EQ(mi.traceRouteList.front(), "1: TTL = 1 brak informacji");
    EXPECT_EQ(mi.traceRouteList.back(), "29: TTL = 29 brak informacji");
}

TEST(TracerouteRoute, UnresolvedHostEndsNothingEarly) {
    // An empty target is contained in no line (a naive substring test would stop at hop 1).
    TracerouteTest::setDataSource([&](const std::string& address, std::int32_t, std::int32_t, std::int32_t) {
        // The name fails to resolve, so the probe is called with an empty address and must never
        // see any other.
        if (!address.empty()) ADD_FAILURE() << "probed " << address;
        return Tokens{};
    });
    MiscItem mi;
    // A DNS label over 63 characters is refused by the resolver before any query is sent.
    DeviceInfoHelper::getTraceRoute(std::string(64, 'a') + ".invalid", &mi);
    TracerouteTest::setDataSource(nullptr);
    EXPECT_EQ(mi.traceRouteList.size(), 29u);
}

TEST(TracerouteRoute, StopFlagRaisedMeanwhileAppendsNothing) {
    TracerouteTest::setDataSource([](const std::string&, std::int32_t, std::int32_t, std::int32_t hop) {
        // Raising the flag while the last hop is probed must leave the list empty.
        if (hop == 29) TracerouteTest::setFlag(true);
        return Tokens{};
    });
    MiscItem mi;
    DeviceInfoHelper::getTraceRoute("198.18.0.1", &mi);
    TracerouteTest::setDataSource(nullptr);
    EXPECT_TRUE(mi.traceRouteList.empty());
}

}  // namespace
}  // namespace ratemark
