// The run's two timers: the operations check (1 s) and the monitor tick (0.1 s).

#include "host/DeviceInfoHelper.h"
#include "platform/Dispatch.h"
#include "platform/Random.h"
#include "probes/DownloadTest.h"
#include "probes/HostIcmpPinger.h"
#include "probes/UploadTest.h"
#include "session/RunMath.h"
#include "session/SessionController.h"
#include "session/SessionView.h"

namespace ratemark {

// Turning on does nothing while a valid timer already exists, so repeated calls never stack
// timers. Otherwise it schedules a one-second repeating timer on the main queue. Turning off
// invalidates the timer and drops it. Turning off with no timer is a no-op.
void SessionController::setTestOperationsTimerStatus(bool status) {
    if (status) {
        if (testOperationsTimer_ && testOperationsTimer_->isValid()) return;
        testOperationsTimer_ = dispatch::RepeatingTimer::schedule(std::chrono::seconds(1), dispatch::main(),
                                                                  [this] { testOperationsElapsedEvent(); });
    } else if (testOperationsTimer_) {
        testOperationsTimer_->invalidate();
        testOperationsTimer_.reset();
    }
}

// This works like the operations timer, but it also resets monitorPhase_ on each real start.
// Because of that reset, the first tick that finds a phase under way reports it through
// runPhaseStarted. A first tick in RunPhase::none reports no start.
void SessionController::setTestMonitorTimerStatus(bool status) {
    if (status) {
        if (testMonitorTimer_ && testMonitorTimer_->isValid()) return;
        monitorPhase_ = RunPhase::none;
        testMonitorTimer_ = dispatch::RepeatingTimer::schedule(std::chrono::milliseconds(100), dispatch::main(),
                                                               [this] { testMonitorElapsedEvent(); });
    } else if (testMonitorTimer_) {
        testMonitorTimer_->invalidate();
        testMonitorTimer_.reset();
    }
}

bool SessionController::isTestOperationsTimerActive() const {
    return testOperationsTimer_ && testOperationsTimer_->isValid();
}

bool SessionController::isTestMonitorTimerActive() const {
    return testMonitorTimer_ && testMonitorTimer_->isValid();
}

// The timer fires on the main queue. The interface and gateway queries run on the global queue
// instead, so the main queue does not wait for them.
void SessionController::testOperationsElapsedEvent() {
    dispatch::global()->async([this] { testOperationsCheck(); });
}

// The first call, while no active interface is stored, records the current interface. Unless a VPN
// carries the traffic, it also records the gateway and creates the gateway pingers. Each later
// call only compares interfaces.
void SessionController::testOperationsCheck() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    vars.niList.set(DeviceInfoHelper::getNetworkInterfacesList());
    std::string active = vars.testActiveInterfaceID.get();
    std::string current = serviceRoute_.interfaceID();
    if (!active.empty()) {
        // An empty answer is "unknown" (a failed tool, no route for a moment),
        // not a change: only another interface cancels the run.
        if (!current.empty() && active != current) vars.TEST_FORCE_STOP = true;
        return;
    }
    // An empty current interface is stored as it is. The next tick then finds the stored value
    // empty and takes this first-call path again.
    vars.testActiveInterfaceID.set(current);
    // No gateway probers while a VPN carries the traffic.
    if (DeviceInfoHelper::isVpnActive(current, nullptr, nullptr)) return;
    std::string gateway = DeviceInfoHelper::getGatewayIP();
    vars.testActiveInterfaceGateway.set(gateway);
    // Each pinger is created only when its slot is empty, so repeated first-call passes keep the
    // existing ones.
    if (!vars.hostIcmpPingerDownload.get()) vars.hostIcmpPingerDownload.set(std::make_shared<HostIcmpPinger>(gateway, 500));
    if (!vars.hostIcmpPingerUpload.get()) vars.hostIcmpPingerUpload.set(std::make_shared<HostIcmpPinger>(gateway, 500));
}

namespace {

// The figures of one direction's phase; `Stream` is DownloadTest or UploadTest.
template <class Stream>
void fillPhase(RunSnapshot& s, bool upload, bool pretest, bool startFinished, double result, std::int32_t streams,
               std::int32_t ticks) {
    // The pretest and main phase of a direction differ only by pretestRunning_.
    if (upload)
        s.phase = pretest ? RunPhase::pretestUpload : RunPhase::upload;
    else
        s.phase = pretest ? RunPhase::pretestDownload : RunPhase::download;
    s.currentSpeed = Stream::getCurrentSpeed();
    s.streams = streams;
    s.progressPercent = pretest ? 0 : Stream::getProgressPercent();
    // When measuring is false, shownSpeed stays 0 and graphPoint stays empty in the snapshot.
    s.measuring = Stream::checkStopCondition() && startFinished;
    if (!s.measuring) return;
    // The gauge's last digit flickers while a phase runs.
    s.shownSpeed = Stream::getAverageSpeed() + (rnd::random32() % 2 == 0 ? 0.01 : 0.0);
    // A point is added only once data has moved and the tick count is a multiple of the interval
    // derived from the phase's maximum time. With an interval of 5, ticks 5, 10 and 15 add points.
    if (Stream::getTestDataSize() > 0 &&
        ticks % RunMath::graphTickInterval(Stream::CONFIG_MAX_TEST_TIME()) == 0)
        s.graphPoint = result;
}

}  // namespace

// Download is checked first, and upload is considered only after download has stopped or set its
// result. When both are done, the snapshot carries just the two results, with the phase left at
// none.
RunSnapshot SessionController::runSnapshot(std::int32_t ticks) const {
    auto& vars = ProgramGlobalVars::sharedInstance();
    RunSnapshot s;
    s.downloadResult = vars.downloadResult.load();
    s.uploadResult = vars.uploadResult.load();
    if (!DownloadTest::globalStopFlag() && !vars.resultSetDownload) {
        fillPhase<DownloadTest>(s, false, pretestRunning_, vars.downloadStartFinished, s.downloadResult,
                                vars.totalDownloadThreadsCountFirstInterface +
                                    vars.totalDownloadThreadsCountSecondInterface,
                                ticks);
    } else if (!UploadTest::globalStopFlag() && !vars.resultSetUpload) {
        fillPhase<UploadTest>(s, true, pretestRunning_, vars.uploadStartFinished, s.uploadResult,
                              vars.totalUploadThreadsCountFirstInterface +
                                  vars.totalUploadThreadsCountSecondInterface,
                              ticks);
    }
    return s;
}

void SessionController::testMonitorElapsedEvent() {
    // The counter rises by one on every tick. The snapshot is copied into the posted job, so the
    // view sees this tick's values even though it runs after this handler returns.
    RunSnapshot snapshot = runSnapshot(++testMonitorTicks);
    const bool started = snapshot.phase != monitorPhase_;
    monitorPhase_ = snapshot.phase;
    postToView([snapshot, started](SessionView& view) {
        if (started) view.runPhaseStarted(snapshot.phase);
        view.runProgress(snapshot);
    });
}

}  // namespace ratemark
