// The start action, the run job's frame and its pretest.

#include <chrono>
#include <ctime>
#include <thread>

#include "history/ResultsDatabase.h"
#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/Dispatch.h"
#include "probes/DownloadTest.h"
#include "probes/InBandLatencyIcmp.h"
#include "probes/InBandRtr.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/InitDataItem.h"
#include "session/EnvironmentCheck.h"
#include "session/PhaseRunner.h"
#include "session/SessionController.h"
#include "session/SessionControllerRunValues.h"
#include "session/SessionView.h"
#include "session/TestErrorException.h"
#include "state/LogStore.h"

namespace ratemark {

namespace {

std::string text(const std::string& key) { return DeviceInfoHelper::getLanguageText(key); }

// "dd-MM-yyyy HH:mm" of the local time, the stamp at the head of the run's lines.
std::string runStamp() {
    // localtime_r fills a caller-owned struct, so concurrent calls do not share a buffer. The
    // 32-byte buffer easily holds the 16 characters this format produces.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d-%m-%Y %H:%M", &local);
    return buffer;
}

}  // namespace

// Asks the thread to stop through the shared flag before joining, so destruction waits for the
// thread instead of terminating the program.
SessionController::RunThread::~RunThread() {
    if (stop) stop->store(true);
    if (thread.joinable()) thread.join();
}

// An empty line also goes to the unformatted path.
void SessionController::runLog(const std::string& line) const {
    // Lines that end without a line break are entries the log stamps itself.
    if (!line.empty() && line.back() != '\n')
        LogStore::addTextToLog(logWindow.load(), line);
    else
        LogStore::addNotFormattedTextToLog(logWindow.load(), line);
}

// Only the first "%@" is replaced with the current runStamp. A format without one is logged
// unchanged, still unformatted.
void SessionController::runLogStamped(const std::string& format) const {
    std::string line = format;
    auto at = line.find("%@");
    if (at != std::string::npos) line.replace(at, 2, runStamp());
    LogStore::addNotFormattedTextToLog(logWindow.load(), line);
}

// Turns a force stop or a stop request into a TestErrorException, which runTest catches to cancel
// the run.
void SessionController::throwIfCancelled() const {
    if (ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP.load() || runStopRequested_.load())
        throw TestErrorException();
}

// Waits for the duration or until either stop flag is set, whichever comes first. Callers that
// only need the early wake ignore the result.
bool SessionController::waitUnlessCancelled(std::chrono::milliseconds duration) const {
    return dispatch::WaitFlag::waitAnyUntil(
        {&ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP, &runStopRequested_},
        std::chrono::steady_clock::now() + duration);
}

// Checks before and after the wait, so a stop raised during the sleep still throws at its end.
void SessionController::sleepChecked(std::chrono::milliseconds duration) const {
    throwIfCancelled();
    waitUnlessCancelled(duration);
    throwIfCancelled();
}

void SessionController::startTestAction() {
    dispatch::global()->async([this] { prepareTest(); });
}

// Refuses to start while initialisation runs, while a run is active, when the init data is missing
// or not "OK", or when no servers are listed. The first active-run check only avoids touching the
// view needlessly. The second, under the lock, claims the run, since another caller could have
// started one between the two.
bool SessionController::prepareTest() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    if (vars.isInitActive.load()) return false;
    {
        std::lock_guard lock(runMutex_);
        if (runActive_) return false;
    }
    postToView([](SessionView& v) {
        v.setInfoPanelValues(text("LaczenieZSystememPomiarowym"), text("ProszeCzekac"), -1);
        v.setDownloadResultLabel("-");
        v.setUploadResultLabel("-");
    });
    auto idi = vars.appIDI.get();
    auto servers = vars.serversToTest.get();
    if (!idi || idi->status.value_or("") != "OK") {
        postToView([](SessionView& v) { v.showWarning(text("Informacja"), text("ProblemPolaczenia")); });
        return false;
    }
    if (servers.empty()) {
        postToView([](SessionView& v) { v.showWarning(text("Informacja"), text("BrakAktywnychSerwerow")); });
        return false;
    }
    {
        std::lock_guard lock(runMutex_);
        if (runActive_) return false;
        runActive_ = true;
    }
    LogStore::clearDebugLogs();
    runLog("działające serwery: " + cfmt::d(static_cast<std::int64_t>(servers.size())));
    runLog("### ROZPOCZĘTO NOWY TEST ###\n");
    vars.testActiveInterfaceID.set("");
    serviceRoute_.reset();
    vars.testActiveInterfaceGateway.set("");
    vars.hostIcmpPingerDownload.set(nullptr);
    vars.hostIcmpPingerUpload.set(nullptr);
    InBandRtr::setFlag(false);
    InBandLatencyIcmp::setFlag(false);
    DownloadTest::setFlag(false);
    UploadTest::setFlag(false);
    vars.TEST_FORCE_STOP = false;
    vars.taskMaxServers = idi ? idi->multi : 1;
    vars.taskDual = DeviceInfoHelper::isDualAvailable(vars.niList.get());
    // A default threshold. runPretest replaces it with 90 % of the interface speed when that speed
    // is known.
    vars.taskDualSpeed = 900;
    dispatch::main()->async([this] {
        testMonitorTicks = 0;
        setTestOperationsTimerStatus(true);
        setTestMonitorTimerStatus(true);
    });
    // Started here, not from the main queue: an owner that waits for the run
    // to end then needs no event loop to get it going.
    beginTest();
    return true;
}

// Joining is needed because a std::thread that is still joinable cannot be assigned a new thread
// without terminating the program.
void SessionController::beginTest() {
    {
        std::lock_guard lock(runMutex_);
        runActive_ = true;  // also when a caller starts the job without the start action
    }
    // A previous job has ended (runActive_ was clear); collect its thread.
    if (runThread_.thread.joinable()) runThread_.thread.join();
    // Cleared before the thread starts so the new run does not see a stale stop request.
    runStopRequested_ = false;
    runThread_.thread = std::thread([this] { runTest(); });
}

bool SessionController::isRunActive() const {
    std::lock_guard lock(runMutex_);
    return runActive_;
}

// Returns true if the run ended within the timeout. The predicate guards against spurious wakeups
// and a run that ended before the call.
bool SessionController::waitForRun(std::chrono::milliseconds timeout) {
    std::unique_lock lock(runMutex_);
    return runDone_.wait_for(lock, timeout, [this] { return !runActive_; });
}

RunOutcome SessionController::lastRunOutcome() const {
    std::lock_guard lock(runMutex_);
    return lastRunOutcome_;
}

// The outcome is stored under the same lock as the flag, so a waiter woken here reads this run's
// outcome.
void SessionController::endRun(const RunOutcome& outcome) {
    std::lock_guard lock(runMutex_);
    lastRunOutcome_ = outcome;
    runActive_ = false;
    runDone_.notify_all();
}

// Each phase runs only if the one before returned true. On both success and failure, streams are
// released before endRun, so waiters see a finished run with no live streams.
void SessionController::runTest() {
    RunValues v;
    try {
        if (runPretest(v) && runDownloadPhase(v) && runUploadPhase(v)) finaliseRun(v);
    } catch (const TestErrorException&) {
        cancelRun(v);
    } catch (const std::exception& e) {
        // Anything else is a fault of ours; the run still ends like a cancelled one.
        std::fprintf(stderr, "run job error: %s\n", e.what());
        cancelRun(v);
    }
    releaseStreams(v);
    endRun(v.outcome);
}

// Raises both stop flags, then waits at most 5 s for every stream opened this run to end. The
// lists are cleared even if some have not ended by then.
void SessionController::releaseStreams(RunValues& v) {
    DownloadTest::setFlag(true);
    UploadTest::setFlag(true);
    // Streams end at their next completion; a stalled one is ended by its watchdog.
    dispatch::WaitFlag::waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(5), [&] {
        return PhaseRunner::allEnded(v.downloads) && PhaseRunner::allEnded(v.uploads);
    });
    v.phaseDownloads.clear();
    v.phaseUploads.clear();
    v.downloads.clear();
    v.uploads.clear();
}

// Returns false and records pretestFailed unless both pretest speeds are positive and the latency
// is at least 1 ms. A cancellation throws instead.
bool SessionController::runPretest(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    postToView([](SessionView& view) { view.setMinimizeBtnEnabled(false); });
    LogStore::clearDebugLogsInWindow(logWindow.load());

    // 2. The environment check again, on this thread.
    v.cdi = environmentCheck().monitorBeforeStart(false);
    // Falls back to the stored check result. If there is none, both interface names stay empty.
    if (!v.cdi) v.cdi = vars.appCDI.get();
    if (v.cdi) {
        v.interface1 = v.cdi->interfaceID;
        v.interface2 = v.cdi->interfaceIDSecond;
    }
    LogStore::clearAppLogInWindow(logWindow.load());

    // 3. Reset the run state.
    vars.totalDownloadThreadsCountFirstInterface = 0;
    vars.totalUploadThreadsCountFirstInterface = 0;
    vars.totalDownloadThreadsCountSecondInterface = 0;
    vars.totalUploadThreadsCountSecondInterface = 0;
    vars.downloadStartFinished = false;
    vars.uploadStartFinished = false;
    vars.resultSetDownload = false;
    vars.resultSetUpload = false;
    // The 3-second limits do not reach the pretests, which set their own 15000 limits first.
    DownloadTest::setMaxTestTime(3000);
    DownloadTest::setMaxTestTimeInSeconds(3);
    UploadTest::setMaxTestTime(3000);
    UploadTest::setMaxTestTimeInSeconds(3);
    vars.preDownloadResult = 0;
    vars.preUploadResult = 0;
    v.memoryBeforeTest = DeviceInfoHelper::getMemoryPercentage();

    // 4.
    postToView([](SessionView& view) {
        view.showScreen(SessionScreen::environmentCheck);
        view.setInfoPanelValues(text("SzacowaniePrzepustowosciLacza"), text("ProszeCzekac"), 0);
        view.speak(text("TrwaSzacowaniePrzepustowosciProszeCzekac"));
        view.clearGraphs();
        view.setPingLabel("", false);
    });
    runLog("ROZPOCZĘTO PRETEST");
    auto progress = [this](int percent) {
        postToView([percent](SessionView& view) { view.setInfoPanelValues(std::nullopt, std::nullopt, percent); });
    };
    progress(5);

    // 5.
    auto servers = vars.serversToTest.get();
    // -1 marks that there is no server to take an IP version from.
    v.firstHostIpVersion = servers.empty() ? -1 : DeviceInfoHelper::firstHostIpVersion(servers);
    throwIfCancelled();

    // 6.
    v.mtu = DeviceInfoHelper::getNetworkInterfaceMTU(v.interface1, vars.niList.get());
    v.mss = RunMath::mss(v.mtu, v.firstHostIpVersion);
    progress(10);
    runLogStamped("%@ ------ WYNIKI PRETESTU\n");
    runLogStamped("%@        CURRENT MTU: " + cfmt::d(v.mtu) + " B\n");
    runLogStamped("%@        TCP MSS: " + cfmt::d(v.mss) + " B\n");

    // 7. Idle latency.
    for (int i = 0; i < 10; ++i) {
        throwIfCancelled();
        auto server = vars.getTestServer(0);
        std::int64_t rtt = DeviceInfoHelper::doRTT(*server, 3000);
        if (rtt >= 0) v.rtts.push_back(rtt);
        if (vars.debugMode) std::fprintf(stderr, "RTT (%d): %ld ms\n", i, static_cast<long>(rtt));
        waitUnlessCancelled(std::chrono::milliseconds(10));
    }
    v.latency = RunMath::latency(v.rtts);
    v.jitter = RunMath::jitter(v.rtts);
    v.outcome.latency = v.latency;
    v.outcome.jitter = v.jitter;
    progress(20);
    std::string ping = cfmt::d(v.latency) + " ms";
    postToView([ping](SessionView& view) { view.setPingLabel(ping, true); });
    runLogStamped("%@        RTT: " + cfmt::d(v.latency) + " ms\n");

    // 8.
    if (v.cdi && v.cdi->interfaceSpeed >= 1)
        vars.taskDualSpeed = static_cast<std::int32_t>(static_cast<double>(v.cdi->interfaceSpeed / 1000000) * 0.9);

    // 9.
    runDownloadPretest(v);
    progress(40);
    runLog("\r\n" + runStamp() + "        szacowana prędkość download: " + cfmt::f(v.pretestDownload, 2) + " kb/s\n");
    runLog("\r\n" + runStamp() + "        szacowana prędkość download (interfejs 1): " +
           cfmt::f(v.downloadPretestRates[0], 2) + " kb/s\n");
    runLog("\r\n" + runStamp() + "        szacowana prędkość download (interfejs 2): " +
           cfmt::f(v.downloadPretestRates[2], 2) + " kb/s\n");
    sleepChecked(runTimings.pause);
    progress(60);

    // 10.
    runUploadPretest(v);
    progress(80);
    runLog("\r\n" + runStamp() + "        szacowana prędkość upload: " + cfmt::f(v.pretestUpload, 2) + " kb/s\n");
    runLogStamped("%@        szacowana prędkość upload (interfejs 1): " + cfmt::f(v.uploadPretestRates[1], 2) + " kb/s\n");
    runLogStamped("%@        szacowana prędkość upload (interfejs 2): " + cfmt::f(v.uploadPretestRates[3], 2) + " kb/s\n");

    // 11.
    v.cpuPretest = DeviceInfoHelper::getCPUAverageLoadFromList(vars.cpuLoadList.get(), 5);
    v.memPretest = DeviceInfoHelper::getMemoryPercentage();
    progress(100);

    // 12.
    throwIfCancelled();
    // The negated > 0 comparisons also reject a NaN speed, not just zero or negative ones.
    if (!(v.pretestDownload > 0) || !(v.pretestUpload > 0) || v.latency < 1) {
        runLogStamped("%@ ------ PRETEST ZAKOŃCZONY NIEPOWODZENIEM\n");
        failRun(v, RunOutcome::End::pretestFailed);
        return false;
    }
    return true;
}

}  // namespace ratemark
