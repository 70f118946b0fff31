// Start-up: catalogue order, ranking, and the whole init sequence against a
// service and stream servers on loopback (the environment check runs against
// a fixture host, its sweep recorded, so no traffic leaves loopback).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "RecordingView.h"
#include "SessionFixtures.h"
#include "host/DeviceInfoHelper.h"
#include "probes/StreamServerFixture.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/InitDataItem.h"
#include "service/ApiHelper.h"
#include "session/BeforeTestViewModel.h"
#include "session/SessionController.h"
#include "session/StartupSequence.h"

namespace ratemark {
namespace {

using namespace testing;
using C = StartupSequence;

// Builds a catalogue record; the default ping of 9999 is the value a server keeps when it is never
// probed.
ApiServerItemPtr server(std::int64_t id, std::int64_t assign, double km, std::int64_t icmp = 9999) {
    auto s = std::make_shared<ApiServerItem>();
    s->serverID = id;
    s->assign = assign;
    s->distanceFromUserInKm = km;
    s->icmpPing = icmp;
    return s;
}

// Reduces a list to its ids in order, so a whole ordering is checked with one comparison.
std::vector<std::int64_t> ids(const std::vector<ApiServerItemPtr>& list) {
    std::vector<std::int64_t> out;
    for (const auto& s : list) out.push_back(s->serverID);
    return out;
}

// Higher assign comes first and distance breaks ties: assign 2 gives 4; assign 1 gives 3 (20 km)
// then 2 (500 km); assign 0 gives 5 (5 km) then 1 (10 km).
TEST(ServerOrder, CatalogueByAssignThenDistance) {
    std::vector<ApiServerItemPtr> list = {server(1, 0, 10), server(2, 1, 500), server(3, 1, 20),
                                          server(4, 2, 900), server(5, 0, 5)};
    C::sortCatalogue(list);
    EXPECT_EQ(ids(list), (std::vector<std::int64_t>{4, 3, 2, 5, 1}));
}

// In both modes assign still leads, so server 3 (assign 2) comes first; only the order inside
// assign 1 changes, from 10, 300, 300 km (1, 2, 4) to pings 5, 5, 40 (2, 4, 1).
TEST(ServerOrder, RankingByLatencyOnlyInTheLatencyMode) {
    // Equal assign: the nearer server is slower to answer.
    const auto make = [] {
        return std::vector<ApiServerItemPtr>{server(1, 1, 10, 40), server(2, 1, 300, 5), server(3, 2, 999, 90),
                                             server(4, 1, 300, 5)};
    };
    auto byDistance = make();
    C::rankServers(byDistance, false);
    EXPECT_EQ(ids(byDistance), (std::vector<std::int64_t>{3, 1, 2, 4}));
    auto byLatency = make();
    C::rankServers(byLatency, true);
    EXPECT_EQ(ids(byLatency), (std::vector<std::int64_t>{3, 2, 4, 1}));  // ties keep their order
}

// Longitude is sent as an integer of degrees × 1e7, so 19.01 becomes 190100000; latitude is the
// same fixed value for every entry.
nlohmann::json entry(int id, int port, int assign, double lonDeg, const std::string& host = "127.0.0.1") {
    return {{"id", id},
            {"host", host},
            {"port", port},
            {"name", "S" + std::to_string(id)},
            {"city", "C"},
            {"longitude", static_cast<long long>(lonDeg * 1e7)},
            {"latitude", 500000000},
            {"assign", assign}};
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        // Start-up probes servers with ICMP, so the fixture skips where loopback cannot be pinged;
        // TearDown sets the request timeout back to 10 s.
        if (DeviceInfoHelper::pingIPAddress("127.0.0.1", 1000, 1) < 0)
            GTEST_SKIP() << "no ICMP echo on loopback here (no ICMP socket and no ping tool)";
        ApiHelper::setRequestTimeout(5.0);
    }
    void TearDown() override { ApiHelper::setRequestTimeout(10.0); }

    // Runs one whole start-up against `answer`; the service on loopback.
    // `probes`: how many probes to let finish before the count is read.
    InitOutcome start(const nlohmann::json& answer, std::int32_t probes = 0) {
        env.reset();  // restores the variable before the next one is set
        hosts.reset();
        // The service comes first so the URL placed in the environment carries its bound port.
        service = std::make_unique<InitService>(answer);
        env = std::make_unique<ScopedEnv>("RATEMARK_API_URL", service->url());
        auto host = desktopHost("127.0.0.1");
        hosts = std::make_unique<ScopedHostSources>(host);
        SessionController controller(view);
        const InitOutcome outcome = controller.startup().runInitSequence();
        // Waits until the given number of probes have finished; with the default 0 it returns at
        // once.
        waitFor([&] { return controller.startup().serversTested() >= probes; });
        // Lets the view updates posted to the main queue run before the test reads the view.
        mainBarrier();
        tested = controller.startup().serversTested();
        return outcome;
    }

    // Members are built in this order and destroyed in reverse, so the host, environment and
    // service go first and the shared state is reset last, after the sweep hooks are removed.
    CleanSessionState clean;
    SweepRecorder sweep;
    RecordingView view;
    std::unique_ptr<InitService> service;
    std::unique_ptr<ScopedEnv> env;
    std::unique_ptr<ScopedHostSources> hosts;
    std::int32_t tested = 0;
};

TEST_F(Startup, TwentyServersFifteenProbedTheRestKept) {
    StreamServerFixture streams;
    const int closed = closedLoopbackPort();
    // Assign 5..1 puts servers 1-15 first; 16-20 (assign 0) are never probed.
    // Odd servers among the first 15 refuse TCP; 20 even does and is kept all the same.
    nlohmann::json servers = nlohmann::json::array();
    for (int id = 1; id <= 20; ++id) {
        // Ids 1-3 get assign 5, 4-6 get 4, down to 13-15 with 1; for id 7, 5 - 6/3 = 3. Ids 16-20
        // get 0.
        const int assign = id <= 15 ? 5 - (id - 1) / 3 : 0;
        const bool up = id > 15 || id % 2 == 0;
        // Down servers point at a closed port, so their TCP probe is refused; longitudes differ
        // slightly, so each server has its own distance.
        servers.push_back(entry(id, up ? streams.port() : closed, assign, 19.0 + id * 0.01));
    }
    servers.push_back({{"id", 99}, {"host", "bad host; rm -rf /"}, {"port", 1}});  // never a server
    const nlohmann::json answer = {{"status", "OK"}, {"ip", "192.0.2.1"}, {"isp", "Test ISP"},
                                   {"version", ProgramGlobalVars::sharedInstance().version.get()},
                                   {"sort", 0},     {"lon", 19.0},        {"lat", 50.0},
                                   {"servers", servers}};
    // Waits for all 15 probes before the count is read.
    ASSERT_EQ(start(answer, 15), InitOutcome::ready);

    auto& g = ProgramGlobalVars::sharedInstance();
    EXPECT_EQ(tested, 15);
    // Even ids among the first 15 passed both probes; 16-20 were never probed and are kept, so the
    // malformed entry 99 is the only one missing besides the refused odd ids.
    EXPECT_EQ(ids(g.serversToTest.get()),
              (std::vector<std::int64_t>{2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 20}));
    for (const auto& s : g.serversToTest.get()) {
        EXPECT_TRUE(s->icmpAvailable && s->tcpAvailable) << s->serverID;
        if (s->serverID <= 15) EXPECT_LT(s->icmpPing, 9999) << s->serverID;
        else EXPECT_EQ(s->icmpPing, 9999) << s->serverID;  // kept without a probe
    }
    EXPECT_EQ(view.connectionInfo, BeforeTestViewModel::connectionInfoText("192.0.2.1", "Test ISP"));
    // Start is disabled while init runs and enabled once it is done.
    EXPECT_EQ(view.startReady, (std::vector<bool>{false, true}));
    EXPECT_TRUE(view.warnings.empty());
    EXPECT_EQ(view.menuActive.back(), true);  // same version: no update screen
    EXPECT_FALSE(g.isInitActive);
    EXPECT_TRUE(g.appIDI.get());
    // The route fixture sends traffic through eth0, so that is the interface recorded.
    EXPECT_TRUE(g.appCDI.get()->interfaceID == "eth0");
    // Set by the recording view when it is touched off the main queue.
    EXPECT_FALSE(view.offMainQueue);
}

TEST_F(Startup, WrongInitStatusWarnsAndLeavesNoServers) {
    ProgramGlobalVars::sharedInstance().serversToTest.set({server(7, 1, 1)});  // from an earlier start-up
    // A status other than OK counts as no answer, even though a server list is sent.
    ASSERT_EQ(start({{"status", "ERROR"}, {"servers", nlohmann::json::array({entry(1, 1, 1, 19.0)})}}),
              InitOutcome::noInitAnswer);
    EXPECT_EQ(view.warnings, (std::vector<std::string>{DeviceInfoHelper::getLanguageText("Informacja") + "|" +
                                                        DeviceInfoHelper::getLanguageText("ProblemPolaczenia")}));
    // The list left by the earlier start-up is cleared, not kept.
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().serversToTest.get().empty());
    EXPECT_EQ(tested, 0);
    EXPECT_EQ(view.startReady.back(), true);  // the user may check again
    EXPECT_TRUE(std::find(view.screens.begin(), view.screens.end(), SessionScreen::information) != view.screens.end());
}

TEST_F(Startup, NoServiceAtAllWarnsToo) {
    // Points the service URL at a closed port, so the request gets no answer at all; no
    // InitService is started.
    ScopedEnv api("RATEMARK_API_URL", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/api/macos/");
    hosts = std::make_unique<ScopedHostSources>(desktopHost("127.0.0.1"));
    SessionController controller(view);
    EXPECT_EQ(controller.startup().runInitSequence(), InitOutcome::noInitAnswer);
    mainBarrier();
    EXPECT_EQ(view.warnings.size(), 1u);
    EXPECT_FALSE(ProgramGlobalVars::sharedInstance().appIDI.get());
    // The front ends can say more than the warning does.
    const std::string why = controller.startup().lastInitFailure();
    // A starts-with check on the failure text.
    EXPECT_EQ(why.rfind("no answer from the service (", 0), 0u) << why;
}

TEST_F(Startup, CustomServerMustAnswerBothProbes) {
    StreamServerFixture streams;
    const nlohmann::json answer = {{"status", "OK"}, {"ip", "192.0.2.1"}, {"isp", "I"},
                                   {"servers", nlohmann::json::array({entry(1, streams.port(), 1, 19.0)})}};
    LogStore::setUseCustomServer(true);
    LogStore::setDontCheckEnvironment(true);
    // Host surrounded by whitespace; the kept record shows it trimmed.
    LogStore::setHost("  127.0.0.1\n");
    // A closed port: ICMP to loopback answers but the TCP probe is refused.
    LogStore::setPort(std::to_string(closedLoopbackPort()));
    // Answers ICMP, refuses TCP: nothing to measure against, and the catalogue is not used.
    EXPECT_EQ(start(answer), InitOutcome::noServers);
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().serversToTest.get().empty());
    EXPECT_TRUE(sweep.addresses().empty());  // the environment check was skipped

    // Same host on the open stream port: the single kept record has id 0 and the custom host and
    // port, and the catalogue's server 1 is not used.
    LogStore::setPort(std::to_string(streams.port()));
    EXPECT_EQ(start(answer), InitOutcome::ready);
    const auto list = ProgramGlobalVars::sharedInstance().serversToTest.get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->serverID, 0);
    EXPECT_EQ(list[0]->host, "127.0.0.1");
    EXPECT_EQ(list[0]->port, streams.port());
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().useCustomServerBeforeStart);
}

TEST_F(Startup, NewerServiceVersionShowsTheUpdateScreenOnce) {
    const nlohmann::json answer = {{"status", "OK"}, {"version", "999.0"}, {"servers", nlohmann::json::array()}};
    // Built by hand instead of with start() so both runs share one controller.
    service = std::make_unique<InitService>(answer);
    env = std::make_unique<ScopedEnv>("RATEMARK_API_URL", service->url());
    hosts = std::make_unique<ScopedHostSources>(desktopHost("127.0.0.1"));
    SessionController controller(view);
    EXPECT_EQ(controller.startup().runInitSequence(), InitOutcome::noServers);
    EXPECT_EQ(controller.startup().runInitSequence(), InitOutcome::noServers);
    mainBarrier();
    // Two runs see the newer version, but the update screen is shown only on the first.
    EXPECT_EQ(std::count(view.screens.begin(), view.screens.end(), SessionScreen::update), 1);
    EXPECT_TRUE(controller.startup().updateScreenShown());
}

TEST_F(Startup, InitApplicationRunsInTheBackgroundOnce) {
    const nlohmann::json answer = {{"status", "OK"}, {"servers", nlohmann::json::array()}};
    service = std::make_unique<InitService>(answer);
    env = std::make_unique<ScopedEnv>("RATEMARK_API_URL", service->url());
    hosts = std::make_unique<ScopedHostSources>(desktopHost("127.0.0.1"));
    int timerCalls = 0;
    SessionController controller(view);
    // Counts only the calls that switch the timer on; one background init is expected to make two.
    controller.startup().setCpuLoadTimerControl([&](bool on) { timerCalls += on ? 1 : 0; });
    controller.startup().initApplication();
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().isInitActive);
    controller.startup().initApplication();  // ignored while the first runs
    // Bounded wait for the background init; false would mean it never finished.
    ASSERT_TRUE(controller.startup().waitForInit(std::chrono::seconds(60)));
    EXPECT_EQ(controller.startup().lastInitOutcome(), InitOutcome::noServers);
    EXPECT_FALSE(ProgramGlobalVars::sharedInstance().isInitActive);
    // One request to the service confirms the second call started nothing.
    EXPECT_EQ(service->requests(), 1);
    EXPECT_EQ(timerCalls, 2);
}

}  // namespace
}  // namespace ratemark
