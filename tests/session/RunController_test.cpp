/*
 * Tests SessionController: the start guard that warns and refuses, its monitor and operations
 * timers, the monitor tick that turns the download and upload test state into RunSnapshots for the
 * view, the operations check that pins the test interface, and the static checks for finished
 * streams. Controller calls that touch timers or ticks run inside dispatch::main()->sync, and
 * mainBarrier then flushes the view updates they posted. ProgramGlobalVars and the DownloadTest
 * and UploadTest flags are process-wide, so the fixture puts them in a known state before and
 * after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingView.h"
#include "SessionFixtures.h"
#include "fixtures.h"
#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "probes/DownloadTest.h"
#include "probes/HostIcmpPinger.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "records/InitDataItem.h"
#include "session/SessionController.h"
#include "state/ProgramGlobalVars.h"

namespace ratemark {
namespace {

using testing::mainBarrier;

// Records what the monitor tick shows.
class MonitorView final : public SessionView {
public:
    // MonitorView records calls directly, with no main-queue check, so tests read it after
    // mainBarrier.
    void runPhaseStarted(RunPhase phase) override { phases.push_back(phase); }
    void runProgress(const RunSnapshot& snapshot) override { snapshots.push_back(snapshot); }
    // The snapshots of the ticks that showed the phase's figures.
    std::vector<RunSnapshot> measured() const {
        std::vector<RunSnapshot> out;
        for (const auto& s : snapshots)
            if (s.measuring) out.push_back(s);
        return out;
    }
    // Keeps the graph points of one direction only, matching each snapshot's phase through
    // isDownloadPhase.
    std::vector<double> points(bool download) const {
        std::vector<double> out;
        for (const auto& s : snapshots)
            if (s.graphPoint && isDownloadPhase(s.phase) == download) out.push_back(*s.graphPoint);
        return out;
    }

    std::vector<RunPhase> phases;
    std::vector<RunSnapshot> snapshots;
};

class RunControllerTest : public ::testing::Test {
protected:
    // Raised DownloadTest and UploadTest flags mean that no phase runs, which the first ticks of
    // the monitor test rely on; the global stop and result flags are cleared because they outlive
    // each test.
    void SetUp() override {
        dispatch::useOwnMainLoop();
        DownloadTest::setFlag(true);
        UploadTest::setFlag(true);
        auto& g = ProgramGlobalVars::sharedInstance();
        g.TEST_FORCE_STOP = false;
        g.downloadStartFinished = false;
        g.uploadStartFinished = false;
        g.resultSetDownload = false;
        g.resultSetUpload = false;
    }
    // Restores the flags and drops the pinned interface and both pingers, which the
    // operations-check test sets.
    void TearDown() override {
        DownloadTest::setFlag(true);
        UploadTest::setFlag(true);
        auto& g = ProgramGlobalVars::sharedInstance();
        g.TEST_FORCE_STOP = false;
        g.testActiveInterfaceID.set("");
        g.hostIcmpPingerDownload.set(nullptr);
        g.hostIcmpPingerUpload.set(nullptr);
    }
    testing::CleanSessionState clean;
};

// Three refusals in turn: no init answer, status ERROR and status OK with no server. The first two
// give ProblemPolaczenia and the last gives BrakAktywnychSerwerow, each titled Informacja. idi is
// changed after being stored through the shared pointer, so the stored answer changes with it.
TEST_F(RunControllerTest, StartActionRefusesWithoutInitAnswerOrServers) {
    testing::RecordingView view;
    SessionController controller(view);
    auto& g = ProgramGlobalVars::sharedInstance();

    EXPECT_FALSE(controller.prepareTest());  // no init answer at all
    auto idi = std::make_shared<InitDataItem>();
    idi->status = "ERROR";
    g.appIDI.set(idi);
    EXPECT_FALSE(controller.prepareTest());
    idi->status = "OK";
    EXPECT_FALSE(controller.prepareTest());  // answer fine, but no server left
    mainBarrier();

    const std::string info = DeviceInfoHelper::getLanguageText("Informacja");
    EXPECT_EQ(view.warnings, (std::vector<std::string>{
                                 info + "|" + DeviceInfoHelper::getLanguageText("ProblemPolaczenia"),
                                 info + "|" + DeviceInfoHelper::getLanguageText("ProblemPolaczenia"),
                                 info + "|" + DeviceInfoHelper::getLanguageText("BrakAktywnychSerwerow")}));
    EXPECT_FALSE(controller.isRunActive());
    EXPECT_FALSE(view.offMainQueue);
    mainBarrier();
    dispatch::main()->sync([&] {
        EXPECT_FALSE(controller.isTestOperationsTimerActive());
        EXPECT_FALSE(controller.isTestMonitorTimerActive());
    });
}

// Waits up to 5 s for three ticks, stops the timer on the main queue, then checks that the count
// stays unchanged over 300 ms.
TEST_F(RunControllerTest, TimersStartOnceAndStop) {
    testing::RecordingView view;
    SessionController controller(view);
    dispatch::main()->sync([&] {
        controller.setTestMonitorTimerStatus(true);
        controller.setTestMonitorTimerStatus(true);  // a second start keeps the running timer
        controller.setTestOperationsTimerStatus(false);
        EXPECT_TRUE(controller.isTestMonitorTimerActive());
        EXPECT_FALSE(controller.isTestOperationsTimerActive());
    });
    controller.testMonitorTicks = 0;
    EXPECT_TRUE(testing::waitFor([&] { return controller.testMonitorTicks.load() >= 3; }, std::chrono::seconds(5)));
    dispatch::main()->sync([&] { controller.setTestMonitorTimerStatus(false); });
    mainBarrier();
    auto ticks = controller.testMonitorTicks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(controller.testMonitorTicks.load(), ticks);  // no tick after the stop
}

TEST_F(RunControllerTest, MonitorTickShowsTheRunningPhaseAndPlotsEveryFourthTick) {
    MonitorView view;
    SessionController controller(view);
    auto& g = ProgramGlobalVars::sharedInstance();

    // Each tick runs the elapsed event on the main queue, as the timer would, and the barrier
    // flushes whatever it posted.
    auto tick = [&](int times) {
        for (int i = 0; i < times; ++i) dispatch::main()->sync([&] { controller.testMonitorElapsedEvent(); });
        mainBarrier();
    };

    // Stop flags up (before or after a phase): ticks count but show nothing.
    tick(4);
    EXPECT_EQ(controller.testMonitorTicks.load(), 4);
    EXPECT_TRUE(view.measured().empty());
    EXPECT_TRUE(view.phases.empty());
    ASSERT_EQ(view.snapshots.size(), 4u);
    EXPECT_EQ(view.snapshots.back().phase, RunPhase::none);

    // The pretest: streams bounded far beyond a phase, sampled but not shown on the gauge.
    controller.setPretestRunning(true);
    DownloadTest::setMaxTestTime(15000000);
    DownloadTest::setMaxTestTimeInSeconds(15000);
    DownloadTest::setFlag(false);
    DownloadTest::cleanData();
    DownloadTest::setCurrentSpeed(42.0);
    g.totalDownloadThreadsCountFirstInterface = 3;
    g.totalDownloadThreadsCountSecondInterface = 1;
    view.snapshots.clear();
    tick(2);
    EXPECT_EQ(view.phases, (std::vector<RunPhase>{RunPhase::pretestDownload}));  // once, not per tick
    ASSERT_EQ(view.snapshots.size(), 2u);
    EXPECT_EQ(view.snapshots[0].progressPercent, 0);
    EXPECT_EQ(view.snapshots[0].currentSpeed, 42.0);
    EXPECT_EQ(view.snapshots[0].streams, 4);
    EXPECT_TRUE(view.measured().empty());

    // Download phase running, but before its first sample with a current speed.
    controller.setPretestRunning(false);
    // Back to a 15 s phase with the data cleared: the phase switches to download, but no tick is
    // measuring until a sample gives a current speed.
    DownloadTest::setMaxTestTime(15000);
    DownloadTest::setMaxTestTimeInSeconds(15);
    DownloadTest::cleanData();
    tick(4);
    EXPECT_EQ(view.phases.back(), RunPhase::download);
    EXPECT_TRUE(view.measured().empty());

    g.downloadStartFinished = true;
    DownloadTest::setAverageSpeed(100.0);
    DownloadTest::setTestDataSize(1000);
    g.downloadResult = 100000.0;
    // The tick count is reset so that the ticks of this run are numbered from 1; with a 15 s phase
    // a graph point falls on every fourth tick, giving points at ticks 4 and 8.
    controller.testMonitorTicks = 0;
    view.snapshots.clear();
    tick(8);
    ASSERT_EQ(view.measured().size(), 8u);
    for (const auto& s : view.measured()) {
        EXPECT_TRUE(s.shownSpeed == 100.0 || s.shownSpeed == 100.01) << s.shownSpeed;
        EXPECT_EQ(s.phase, RunPhase::download);
        EXPECT_EQ(s.downloadResult, 100000.0);
        EXPECT_GE(s.progressPercent, 0);
        EXPECT_LE(s.progressPercent, 100);
    }
    EXPECT_EQ(view.points(true), (std::vector<double>{100000.0, 100000.0}));  // ticks 4 and 8
    EXPECT_TRUE(view.points(false).empty());

    // Upload phase: the download flag is up again.
    DownloadTest::setFlag(true);
    UploadTest::setMaxTestTime(15000);
    UploadTest::setMaxTestTimeInSeconds(15);
    UploadTest::setFlag(false);
    UploadTest::cleanData();
    g.uploadStartFinished = true;
    UploadTest::setAverageSpeed(20.0);
    UploadTest::setTestDataSize(1000);
    g.uploadResult = 20000.0;
    view.snapshots.clear();
    controller.testMonitorTicks = 0;
    tick(4);
    EXPECT_EQ(view.phases.back(), RunPhase::upload);
    ASSERT_EQ(view.measured().size(), 4u);
    EXPECT_EQ(view.points(false), (std::vector<double>{20000.0}));
    // The thread counts are globals that SetUp does not clear, so they are reset here.
    g.totalDownloadThreadsCountFirstInterface = 0;
    g.totalDownloadThreadsCountSecondInterface = 0;
}

// The route lookup for the API host is answered by the fake host: the first check pins eth0 and
// aims both pingers at the pinned gateway, the same answer keeps the same pinger object, an empty
// answer is not a change, and a different device raises the stop flag while eth0 stays pinned.
TEST_F(RunControllerTest, OperationsCheckPinsTheInterfaceAndCancelsWhenItChanges) {
    auto host = testing::desktopHost("127.0.0.1");
    host->answer("ip -j route get 127.0.0.1", R"([{"dst":"127.0.0.1","dev":"eth0","prefsrc":"192.168.1.20"}])");
    testing::ScopedEnv api("RATEMARK_API_URL", "http://127.0.0.1:9/api/macos/");
    testing::ScopedHostSources sources(host);
    testing::RecordingView view;
    SessionController controller(view);
    auto& g = ProgramGlobalVars::sharedInstance();
    g.testActiveInterfaceID.set("");

    controller.testOperationsCheck();
    EXPECT_EQ(g.testActiveInterfaceID.get(), "eth0");
    EXPECT_FALSE(g.TEST_FORCE_STOP.load());
    auto pinger = g.hostIcmpPingerDownload.get();
    ASSERT_TRUE(pinger);
    EXPECT_EQ(pinger->host, g.testActiveInterfaceGateway.get());
    EXPECT_FALSE(pinger->host.empty());
    ASSERT_TRUE(g.hostIcmpPingerUpload.get());

    controller.testOperationsCheck();  // same interface: nothing changes
    EXPECT_FALSE(g.TEST_FORCE_STOP.load());
    EXPECT_EQ(g.hostIcmpPingerDownload.get(), pinger);

    // A lookup that fails (the tool, or the resolver under load) is no change of interface.
    host->answer("ip -j route get 127.0.0.1", "");
    controller.testOperationsCheck();
    EXPECT_FALSE(g.TEST_FORCE_STOP.load());

    host->answer("ip -j route get 127.0.0.1", R"([{"dst":"127.0.0.1","dev":"wlan0"}])");
    controller.testOperationsCheck();
    EXPECT_TRUE(g.TEST_FORCE_STOP.load());
    EXPECT_EQ(g.testActiveInterfaceID.get(), "eth0");  // stays pinned
}

// An empty list counts as finished, and a list only counts once every stream's test status is set
// to false.
TEST(RunStreams, AllFinishedOnlyWhenNoStreamStillRuns) {
    auto server = std::make_shared<ApiServerItem>();
    auto a = DownloadTest::create(server, 1, false);
    auto b = DownloadTest::create(server, 2, false);
    DownloadTest::setFlag(true);
    EXPECT_TRUE(SessionController::checkIfAllDownloadTestsFinished({}));
    a->setTestStatus(false);
    EXPECT_FALSE(SessionController::checkIfAllDownloadTestsFinished({a, b}));
    b->setTestStatus(false);
    EXPECT_TRUE(SessionController::checkIfAllDownloadTestsFinished({a, b}));

    auto u = UploadTest::create(server, 1, 0, false);
    UploadTest::setFlag(true);
    EXPECT_FALSE(SessionController::checkIfAllUploadTestsFinished({u}));
    u->setTestStatus(false);
    EXPECT_TRUE(SessionController::checkIfAllUploadTestsFinished({u}));
}

}  // namespace
}  // namespace ratemark
