// Stream opening and scaling, phase windows, and the two pretests.

#include <chrono>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "session/SessionController.h"
#include "session/SessionControllerRunValues.h"

namespace ratemark {

namespace {

// Reads received and sent byte totals for both interfaces at one moment. openWindow and
// closeWindow difference two such snapshots.
RunMath::Counters readCounters(const std::string& interface1, const std::string& interface2) {
    RunMath::Counters c;
    c.received1 = DeviceInfoHelper::getInterfaceReceivedBytes(interface1);
    c.sent1 = DeviceInfoHelper::getInterfaceSentBytes(interface1);
    c.received2 = DeviceInfoHelper::getInterfaceReceivedBytes(interface2);
    c.sent2 = DeviceInfoHelper::getInterfaceSentBytes(interface2);
    return c;
}

// The pretest has no time limit of its own (its phase time is 15000 s); this
// bounds it for a link whose average keeps growing by 5 % a sample.
constexpr auto kPretestSamplingLimit = std::chrono::seconds(15);

}  // namespace

// Logs a server choice only within a quota. Without a custom task ID (custom < 0), the first
// taskMaxServers choices of a pretest are logged; with one, only the first. For example, with
// taskMaxServers 3 and custom -1, the fourth call logs nothing. Each pretest resets serversLogged
// to 0.
void SessionController::logServerChoice(RunValues& v, const ApiServerItemPtr& server) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    std::int64_t custom = vars.taskCustomID.load();
    if ((v.serversLogged < vars.taskMaxServers.load() && custom < 0) || (v.serversLogged == 0 && custom >= 0)) {
        runLog("Wybrano serwer: " + server->description() + "\n");
        ++v.serversLogged;
    }
}

// The sum of both interfaces' totals is the number of download streams opened so far. It picks the
// server and, plus one, numbers the stream, so the first stream uses server 0 and is numbered 1.
// The stream joins both the run-wide list, which releaseStreams drains, and the phase list, which
// waitForPhaseStreams watches.
std::shared_ptr<DownloadTest> SessionController::openDownloadStream(RunValues& v, bool secondCount, bool logChoice) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    std::int32_t index = vars.totalDownloadThreadsCountFirstInterface + vars.totalDownloadThreadsCountSecondInterface;
    auto server = vars.getTestServer(index);
    auto stream = DownloadTest::create(server, index + 1, secondCount);
    v.downloads.push_back(stream);
    v.phaseDownloads.push_back(stream);
    // dualDownload records that at least one stream ran on the second interface.
    if (secondCount) {
        ++vars.totalDownloadThreadsCountSecondInterface;
        v.dualDownload = true;
    } else {
        ++vars.totalDownloadThreadsCountFirstInterface;
    }
    if (logChoice) logServerChoice(v, server);
    return stream;
}

// Same indexing and bookkeeping as openDownloadStream, with upload's own totals. It passes 0 as
// the third create argument.
std::shared_ptr<UploadTest> SessionController::openUploadStream(RunValues& v, bool secondCount, bool logChoice) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    std::int32_t index = vars.totalUploadThreadsCountFirstInterface + vars.totalUploadThreadsCountSecondInterface;
    auto server = vars.getTestServer(index);
    auto stream = UploadTest::create(server, index + 1, 0, secondCount);
    v.uploads.push_back(stream);
    v.phaseUploads.push_back(stream);
    if (secondCount) {
        ++vars.totalUploadThreadsCountSecondInterface;
        v.dualUpload = true;
    } else {
        ++vars.totalUploadThreadsCountFirstInterface;
    }
    if (logChoice) logServerChoice(v, server);
    return stream;
}

// Sizes the stream count to the current speed times the idle latency. The product is stored as the
// first interface's queue, and RunMath::scalingTarget turns it into a target capped by the
// configured maximum. Only the shortfall is opened and started, never closed. For example, a
// target of 6 with 4 streams open adds 2, and a target of 3 adds none.
void SessionController::scaleDownloadStreams(RunValues& v, double currentSpeed) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    const auto latency = static_cast<double>(v.latency);
    const std::int32_t maxThreads = DownloadTest::CONFIG_MAX_THREADS_COUNT();

    double queue1 = currentSpeed * latency;
    DownloadTest::setQBdpFirstInterface(queue1);
    std::int32_t target1 = RunMath::scalingTarget(queue1, DownloadTest::getQBdpFactor(), maxThreads);
    DownloadTest::setTargetThreadsFirstInterface(target1);
    std::int32_t added1 = std::max(0, target1 - vars.totalDownloadThreadsCountFirstInterface.load());
    DownloadTest::setNewThreadsFirstInterface(added1);
    for (std::int32_t i = 0; i < added1; ++i) openDownloadStream(v, false, false)->startTest();
    if (added1 > 0) runLog("\r\n### Dodano nowe połączenia, liczba: " + cfmt::d(added1) + " \r\n\r\n");

    if (!vars.useSecondInterface.load()) return;
    // The second interface's queue counts only the speed above taskDualSpeed. For example, 950
    // against 900 at 20 ms latency gives 50 × 20 = 1000. A speed below the threshold makes the
    // product negative.
    double queue2 = (currentSpeed - vars.taskDualSpeed.load()) * latency;
    DownloadTest::setQBdpSecondInterface(queue2);
    std::int32_t target2 = RunMath::scalingTarget(queue2, DownloadTest::getQBdpFactor(), maxThreads);
    DownloadTest::setTargetThreadsSecondInterface(target2);
    std::int32_t added2 = std::max(0, target2 - vars.totalDownloadThreadsCountSecondInterface.load());
    DownloadTest::setNewThreadsSecondInterface(added2);
    for (std::int32_t i = 0; i < added2; ++i) openDownloadStream(v, true, false)->startTest();
    if (added2 > 0) runLog("\r\n### Dodano nowe połączenia (interfejs 2), liczba: " + cfmt::d(added2) + " \r\n\r\n");
}

// Pauses for the settle time, then polls every 100 ms until the counted data size is nonzero or
// firstDataWait has passed. It returns whether any data arrived. Upload sizes are recounted from
// acknowledged bytes before each read.
bool SessionController::waitForFirstData(bool upload) {
    auto dataSize = [upload] {
        if (!upload) return DownloadTest::getTestDataSize();
        UploadTest::countAcknowledgedBytes();
        return UploadTest::getTestDataSize();
    };
    sleepChecked(runTimings.settle);
    auto until = std::chrono::steady_clock::now() + runTimings.firstDataWait;
    while (dataSize() == 0 && std::chrono::steady_clock::now() < until) {
        // Data is cleared on each empty round so a late first arrival is not measured against
        // stale totals.
        if (upload)
            UploadTest::cleanData();
        else
            DownloadTest::cleanData();
        sleepChecked(std::chrono::milliseconds(100));
    }
    return dataSize() > 0;
}

void SessionController::openWindow(RunValues& v) const {
    v.windowStart = readCounters(v.interface1, v.interface2);
    v.windowStartNs = clock::getNanoTime();
}

std::array<double, 4> SessionController::closeWindow(const RunValues& v) const {
    RunMath::Counters end = readCounters(v.interface1, v.interface2);
    // The nanosecond difference is truncated to whole milliseconds, so 2.5e9 ns gives 2500.
    // runPretest reads entries 0 and 2 as the download rates of the two interfaces, and entries 1
    // and 3 as the upload rates.
    const auto elapsedMs = static_cast<std::int64_t>((clock::getNanoTime() - v.windowStartNs) / 1'000'000);
    return RunMath::windowRates(v.windowStart, end, elapsedMs);
}

// Blocks until every stream in the current phase list has ended. Each wait round lasts at most one
// second. A cancellation that arrives before the streams have ended leaves through
// throwIfCancelled's exception.
void SessionController::waitForPhaseStreams(RunValues& v, bool upload) {
    auto& forceStop = ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP;
    auto allEnded = [&] {
        return upload ? checkIfAllUploadTestsFinished(v.phaseUploads)
                      : checkIfAllDownloadTestsFinished(v.phaseDownloads);
    };
    // A stream's end and a cancellation both wake the wait; the deadline only
    // bounds each round, streams end through their own watchdog.
    for (;;) {
        dispatch::WaitFlag::waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1), [&] {
            return forceStop.load() || runStopRequested_.load() || allEnded();
        });
        if (allEnded()) return;
        throwIfCancelled();
    }
}

// Opens four first-interface streams and samples every 250 ms. Each sample may add streams through
// scaleDownloadStreams, and the loop stops once the average settles or 15 s pass. Returns whether
// any data came. Leaves the pretest speed in kb/s and the final first-interface stream count in
// RunValues.
bool SessionController::runDownloadPretest(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    DownloadTest::setMaxTestTime(15000);
    DownloadTest::setMaxTestTimeInSeconds(15000);
    vars.preDownloadResult = 0;
    // Each pretest decides anew whether the second interface is used.
    vars.useSecondInterface = false;
    DownloadTest::setFlag(false);
    // Clears the download data totals before any stream starts.
    DownloadTest::cleanData();
    runLog("\n");

    v.serversLogged = 0;
    v.phaseDownloads.clear();
    for (int i = 0; i < 4; ++i) openDownloadStream(v, false, true);
    runLog("\n");
    for (const auto& stream : v.phaseDownloads) stream->startTest();
    runLog("\r\nPRETEST DOWNLOAD: Połączenia nawiązane, liczba: " +
           cfmt::d(static_cast<std::int64_t>(v.phaseDownloads.size())) + " \r\n\r\n");

    bool gotData = waitForFirstData(false);
    if (gotData) {
        DownloadTest::cleanData();
        // Counters are snapshotted after data is cleared, so the window covers the same span as
        // the speed samples.
        openWindow(v);
        auto samplingEnd = std::chrono::steady_clock::now() + kPretestSamplingLimit;
        std::int32_t k = 0;
        while (DownloadTest::checkStopCondition()) {
            sleepChecked(std::chrono::milliseconds(250));
            auto now = static_cast<double>(ProgramGlobalVars::getNanoTime());
            auto size = static_cast<double>(DownloadTest::getTestDataSize());
            // The instantaneous speed needs a previous sample. On the first pass only the average
            // is computed, and scaling waits for the next.
            if (DownloadTest::getPrevTime() >= 1 && DownloadTest::getPrevDataSize() > 0) {
                double current = RunMath::speedMbps(size - DownloadTest::getPrevDataSize(),
                                                    now - static_cast<double>(DownloadTest::getPrevTime()));
                DownloadTest::setCurrentSpeed(current);
                DownloadTest::addToSpeedArray(current);
                scaleDownloadStreams(v, current);
            } else {
                DownloadTest::setCurrentSpeed(0);
            }
            double before = DownloadTest::getAverageSpeed();
            // The average is taken over everything received since the test's start time, not just
            // this sample.
            double average = RunMath::speedMbps(size, now - DownloadTest::getTestStartTime());
            DownloadTest::setAverageSpeed(average);
            DownloadTest::setPrevTime(static_cast<std::int64_t>(now));
            DownloadTest::setPrevDataSize(size);
            // Stored scaled by 1000, the unit the log calls kb/s. Once it exceeds taskDualSpeed
            // scaled the same way and dual use is available, the second interface is switched on.
            // scaleDownloadStreams then starts sizing streams for it on later samples.
            vars.preDownloadResult = average * 1000.0;
            if (vars.preDownloadResult > vars.taskDualSpeed * 1000.0 && vars.taskDual) vars.useSecondInterface = true;

            if (vars.preDownloadResult > 0) {
                std::string counts = cfmt::d(vars.totalDownloadThreadsCountFirstInterface);
                if (vars.useSecondInterface) counts += "/" + cfmt::d(vars.totalDownloadThreadsCountSecondInterface);
                runLog("iteracja: " + cfmt::d(k) + ", download: " + cfmt::f(vars.preDownloadResult, 2) +
                       " kb/s, liczba połączeń: " + counts + "\r\n");
                // k counts only samples with a positive result, so empty samples do not bring
                // settling closer.
                ++k;
            }
            if (RunMath::pretestSettled(k, before, average) || std::chrono::steady_clock::now() >= samplingEnd)
                DownloadTest::setFlag(true);
        }
    }
    // Without data nothing else would end the streams.
    DownloadTest::setFlag(true);
    waitForPhaseStreams(v, false);
    // Without data the rates are all zero.
    v.downloadPretestRates = gotData ? closeWindow(v) : std::array<double, 4>{};
    if (vars.debugMode && gotData) std::fprintf(stderr, "DOWNLOAD: %f\n", vars.preDownloadResult.load());
    DownloadTest::setFlag(true);
    v.pretestDownload = vars.preDownloadResult;
    // Only the first interface's count carries over. runDownloadPhase opens this many streams.
    v.pretestStreamCount = vars.totalDownloadThreadsCountFirstInterface;
    return gotData;
}

// Differs from the download pretest in three ways. It starts the configured maximum stream count
// at once, it never rescales to speed, and it adds a full second set of streams the first time the
// result passes the dual threshold.
bool SessionController::runUploadPretest(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    UploadTest::setMaxTestTime(15000);
    UploadTest::setMaxTestTimeInSeconds(15000);
    vars.preUploadResult = 0;
    vars.useSecondInterface = false;
    UploadTest::setFlag(false);
    UploadTest::cleanData();

    v.serversLogged = 0;
    v.phaseUploads.clear();
    for (std::int32_t i = 0; i < UploadTest::CONFIG_MAX_THREADS_COUNT(); ++i) openUploadStream(v, false, true);
    runLog("\n");
    for (const auto& stream : v.phaseUploads) stream->startTest();
    runLog("\r\nPRETEST UPLOAD: Połączenia nawiązane, liczba: " +
           cfmt::d(static_cast<std::int64_t>(v.phaseUploads.size())) + " \r\n\r\n");

    bool gotData = waitForFirstData(true);
    if (gotData) {
        UploadTest::cleanData();
        openWindow(v);
        auto samplingEnd = std::chrono::steady_clock::now() + kPretestSamplingLimit;
        std::int32_t k = 0;
        while (UploadTest::checkStopCondition()) {
            sleepChecked(std::chrono::milliseconds(250));
            // Upload sizes come from acknowledged bytes, so they are recounted before each sample
            // is read.
            UploadTest::countAcknowledgedBytes();
            auto now = static_cast<double>(ProgramGlobalVars::getNanoTime());
            auto size = static_cast<double>(UploadTest::getTestDataSize());
            if (UploadTest::getPrevTime() >= 1 && UploadTest::getPrevDataSize() > 0) {
                double current = RunMath::speedMbps(size - UploadTest::getPrevDataSize(),
                                                    now - static_cast<double>(UploadTest::getPrevTime()));
                UploadTest::setCurrentSpeed(current);
                UploadTest::addToSpeedArray(current);
            } else {
                UploadTest::setCurrentSpeed(0);
            }
            double before = UploadTest::getAverageSpeed();
            double average = RunMath::speedMbps(size, now - UploadTest::getTestStartTime());
            UploadTest::setAverageSpeed(average);
            UploadTest::setPrevTime(static_cast<std::int64_t>(now));
            UploadTest::setPrevDataSize(size);
            vars.preUploadResult = average * 1000.0;
            // The !useSecondInterface test makes the second set open only once per pretest.
            if (vars.preUploadResult > vars.taskDualSpeed * 1000.0 && vars.taskDual && !vars.useSecondInterface) {
                vars.useSecondInterface = true;
                std::int32_t added = UploadTest::CONFIG_MAX_THREADS_COUNT();
                for (std::int32_t i = 0; i < added; ++i) openUploadStream(v, true, false)->startTest();
                runLog("\r\nPRETEST UPLOAD: Połączenia nawiązane, liczba: " + cfmt::d(added) + " (interfejs 2)\r\n\r\n");
            }

            if (vars.preUploadResult > 0) {
                std::string counts = cfmt::d(vars.totalUploadThreadsCountFirstInterface);
                if (vars.useSecondInterface) counts += "/" + cfmt::d(vars.totalUploadThreadsCountSecondInterface);
                runLog("iteracja: " + cfmt::d(k) + ", upload: " + cfmt::f(vars.preUploadResult, 2) +
                       " kb/s, liczba połączeń: " + counts + "\r\n");
                ++k;
            }
            if (RunMath::pretestSettled(k, before, average) || std::chrono::steady_clock::now() >= samplingEnd)
                UploadTest::setFlag(true);
        }
    }
    UploadTest::setFlag(true);
    waitForPhaseStreams(v, true);
    // Rates are zero when no data arrived.
    v.uploadPretestRates = gotData ? closeWindow(v) : std::array<double, 4>{};
    if (vars.debugMode && gotData) std::fprintf(stderr, "UPLOAD: %f\n", vars.preUploadResult.load());
    UploadTest::setFlag(true);
    v.pretestUpload = vars.preUploadResult;
    return gotData;
}

}  // namespace ratemark
