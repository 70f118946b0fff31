// The download and upload measurement phases.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "probes/DownloadTest.h"
#include "probes/HostIcmpPinger.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "session/SessionController.h"
#include "session/SessionControllerRunValues.h"
#include "session/SessionView.h"
#include "session/Tabs.h"

namespace ratemark {

namespace {

std::string text(const std::string& key) { return DeviceInfoHelper::getLanguageText(key); }

// One loaded RTT into a phase's sum and count: a failure counts nowhere, 0 ms only in the count.
void loadedRtt(std::int64_t& sum, std::int64_t& count) {
    auto server = ProgramGlobalVars::sharedInstance().getTestServer(0);
    std::int64_t rtt = DeviceInfoHelper::doRTT(*server, 1000);
    if (rtt > 0) sum += rtt;
    if (rtt >= 0) ++count;
}

// A phase whose streams have all ended while more than this is left of its
// time carried data for only part of it: its average would spread what came
// over time in which nothing could come. A smaller gap is the end-of-phase race
// between the streams and the phase timer (two samples), not a lost server.
constexpr double kLostServerMarginSeconds = 0.5;

// Seconds into the phase at which every stream had ended, when that came
// early enough to spoil the figure; nullopt while a stream still runs.
template <typename Test>
std::optional<double> streamsLostEarly(bool allEnded, std::int32_t phaseSeconds) {
    if (!allEnded) return std::nullopt;
    const double elapsed =
        (static_cast<double>(ProgramGlobalVars::getNanoTime()) - Test::getTestStartTime()) / 1e9;
    if (phaseSeconds - elapsed <= kLostServerMarginSeconds) return std::nullopt;
    return elapsed;
}

std::string lostServerLine(const char* phase, double at, std::int32_t phaseSeconds) {
    return std::string(phase) + " phase failed: every stream lost its server " + cfmt::f(at, 1) + " s into the " +
           cfmt::d(phaseSeconds) + " s phase, so its rate would average over time without data";
}

}  // namespace

bool SessionController::runDownloadPhase(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Transition from the pretest.
    vars.totalDownloadThreadsCountFirstInterface = 0;
    vars.totalUploadThreadsCountFirstInterface = 0;
    vars.totalDownloadThreadsCountSecondInterface = 0;
    vars.totalUploadThreadsCountSecondInterface = 0;
    postToView([](SessionView& view) {
        view.selectTab(testTab);
        view.setTestStatusText(text("TrwaPrzygotowywaniePomiaru"));
        view.rearrangeViewsBeforeTests();
        view.speak(text("TrwaPomiarPobierania"));
    });
    sleepChecked(runTimings.pause);
    postToView([](SessionView& view) { view.showTestPart(false); });
    v.resentBaseDown = DeviceInfoHelper::getInterfacePacketsResent(v.interface1);
    v.receivedBaseDown = DeviceInfoHelper::getInterfacePacketsReceived(v.interface1);
    DownloadTest::setMaxTestTime(runTimings.phaseSeconds * 1000);
    DownloadTest::setMaxTestTimeInSeconds(runTimings.phaseSeconds);
    vars.downloadResult = 0;
    vars.useSecondInterface = false;
    runLogStamped("\n%@ ------ ROZPOCZĘTO TEST WŁAŚCIWY\n\n");

    // 1-2.
    DownloadTest::setFlag(false);
    DownloadTest::cleanData();
    runLog("\n");
    v.serversLogged = 0;
    v.phaseDownloads.clear();
    for (std::int32_t i = 0; i < v.pretestStreamCount; ++i) openDownloadStream(v, false, true);
    runLog("\n");
    for (const auto& stream : v.phaseDownloads) stream->startTest();

    // 3-5.
    std::optional<double> lostAt;
    bool gotData = waitForFirstData(false);
    if (gotData) {
        DownloadTest::cleanData();
        openWindow(v);
        v.loadedDownSum = v.loadedDownCount = 0;
        std::int32_t k = 0;
        while (DownloadTest::checkStopCondition()) {
            sleepChecked(std::chrono::milliseconds(250));
            auto now = static_cast<double>(ProgramGlobalVars::getNanoTime());
            auto size = static_cast<double>(DownloadTest::getTestDataSize());
            double current = 0;
            if (DownloadTest::getPrevTime() >= 1 && DownloadTest::getPrevDataSize() > 0) {
                current = RunMath::speedMbps(size - DownloadTest::getPrevDataSize(),
                                             now - static_cast<double>(DownloadTest::getPrevTime()));
                DownloadTest::setCurrentSpeed(current);
                DownloadTest::addToSpeedArray(current);
                scaleDownloadStreams(v, current);
                vars.downloadStartFinished = true;
            } else {
                DownloadTest::setCurrentSpeed(0);
            }
            double average = RunMath::speedMbps(size, now - DownloadTest::getTestStartTime());
            DownloadTest::setAverageSpeed(average);
            DownloadTest::setPrevTime(static_cast<std::int64_t>(now));
            DownloadTest::setPrevDataSize(size);
            vars.downloadResult = average * 1000.0;
            if (vars.debugMode)
                std::fprintf(stderr, ">>> Download speed - avg: %.2f Mb/s, last: %.2f Mb/s, threads: %d, target threads: %d\n",
                             average, current, vars.totalDownloadThreadsCountFirstInterface.load(),
                             DownloadTest::getTargetThreadsFirstInterface());
            if (vars.downloadResult > vars.taskDualSpeed * 1000.0 && vars.taskDual) vars.useSecondInterface = true;
            ++k;
            if (k % 20 == 0) loadedRtt(v.loadedDownSum, v.loadedDownCount);
            if (k % 4 == 0)
                if (auto pinger = vars.hostIcmpPingerDownload.get()) pinger->ping();
            lostAt = streamsLostEarly<DownloadTest>(checkIfAllDownloadTestsFinished(v.phaseDownloads),
                                                    runTimings.phaseSeconds);
            if (lostAt) break;
        }
    } else {
        DownloadTest::setFlag(true);  // nothing else ends streams that never moved data
    }

    // 6.
    waitForPhaseStreams(v, false);
    v.downloadRates = gotData ? closeWindow(v) : std::array<double, 4>{};
    v.retransmissionsDown = DeviceInfoHelper::getInterfacePacketsResent(v.interface1) - v.resentBaseDown;
    v.receivedDown = DeviceInfoHelper::getInterfacePacketsReceived(v.interface1) - v.receivedBaseDown;
    v.cpuDownload = DeviceInfoHelper::getCPUAverageLoadFromList(vars.cpuLoadList.get(), 15);
    v.memDownload = DeviceInfoHelper::getMemoryPercentage();

    // 7.
    if (gotData && !lostAt) {
        if (vars.debugMode) std::fprintf(stderr, "DOWNLOAD: %.2f\n", vars.downloadResult.load());
    } else {
        runLogStamped("%@ ------ DOWNLOAD ZAKOŃCZONY NIEPOWODZENIEM\n");
        if (lostAt) {
            v.outcome.failureReason = lostServerLine("download", *lostAt, runTimings.phaseSeconds);
            runLog(v.outcome.failureReason);
        }
    }
    runLogStamped("%@        prędkość download: " + cfmt::f(vars.downloadResult, 2) + " kb/s\n");
    runLogStamped("%@        prędkość download (interfejs 1): " + cfmt::f(v.downloadRates[0], 2) + " kb/s\n");
    runLogStamped("%@        prędkość download (interfejs 2): " + cfmt::f(v.downloadRates[2], 2) + " kb/s\n");
    std::string label = cfmt::f(vars.downloadResult / 1000.0, 2) + " Mb/s";
    postToView([label](SessionView& view) { view.setDownloadResultLabel(label); });
    DownloadTest::setFlag(true);

    // 8.
    if (!gotData || lostAt) {
        failRun(v, RunOutcome::End::downloadFailed);
        return false;
    }
    return true;
}

bool SessionController::runUploadPhase(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Transition from download.
    postToView([](SessionView& view) {
        view.speak(text("TrwaPomiarWysylania"));
        view.setTestStatusText(text("TrwaPrzygotowywaniePomiaru"));
    });
    v.resentBaseUp = DeviceInfoHelper::getInterfacePacketsResent(v.interface1);
    v.sentBaseUp = DeviceInfoHelper::getInterfacePacketsSent(v.interface1);
    UploadTest::setMaxTestTime(runTimings.phaseSeconds * 1000);
    UploadTest::setMaxTestTimeInSeconds(runTimings.phaseSeconds);
    vars.uploadResult = 0;
    sleepChecked(runTimings.pause);
    vars.useSecondInterface = false;
    postToView([](SessionView& view) { view.showTestPart(true); });

    // 1-2.
    UploadTest::setFlag(false);
    UploadTest::cleanData();
    runLog("\n");
    v.serversLogged = 0;
    v.phaseUploads.clear();
    for (std::int32_t i = 0; i < UploadTest::CONFIG_MAX_THREADS_COUNT(); ++i) openUploadStream(v, false, true);
    runLog("\n");
    for (const auto& stream : v.phaseUploads) stream->startTest();

    // 3-5.
    std::optional<double> lostAt;
    bool gotData = waitForFirstData(true);
    if (gotData) {
        UploadTest::cleanData();
        openWindow(v);
        v.loadedUpSum = v.loadedUpCount = 0;
        std::int32_t k = 0;
        while (UploadTest::checkStopCondition()) {
            sleepChecked(std::chrono::milliseconds(250));
            UploadTest::countAcknowledgedBytes();
            auto now = static_cast<double>(ProgramGlobalVars::getNanoTime());
            auto size = static_cast<double>(UploadTest::getTestDataSize());
            double current = 0;
            if (UploadTest::getPrevTime() >= 1 && UploadTest::getPrevDataSize() > 0) {
                current = RunMath::speedMbps(size - UploadTest::getPrevDataSize(),
                                             now - static_cast<double>(UploadTest::getPrevTime()));
                UploadTest::setCurrentSpeed(current);
                UploadTest::addToSpeedArray(current);
            } else {
                UploadTest::setCurrentSpeed(0);
            }
            double average = RunMath::speedMbps(size, now - UploadTest::getTestStartTime());
            UploadTest::setAverageSpeed(average);
            UploadTest::setPrevTime(static_cast<std::int64_t>(now));
            UploadTest::setPrevDataSize(size);
            vars.uploadResult = average * 1000.0;
            if (vars.uploadResult > vars.taskDualSpeed * 1000.0 && vars.taskDual && !vars.useSecondInterface) {
                vars.useSecondInterface = true;
                for (std::int32_t i = 0; i < UploadTest::CONFIG_MAX_THREADS_COUNT(); ++i)
                    openUploadStream(v, true, false)->startTest();
            }
            vars.uploadStartFinished = true;
            if (vars.debugMode)
                std::fprintf(stderr, ">>> Upload speed - avg: %.2f Mb/s, last: %.2f Mb/s, threads: %d\n", average,
                             current, vars.totalUploadThreadsCountFirstInterface.load());
            ++k;
            if (k % 20 == 0) loadedRtt(v.loadedUpSum, v.loadedUpCount);
            if (k % 4 == 0)
                if (auto pinger = vars.hostIcmpPingerUpload.get()) pinger->ping();
            lostAt = streamsLostEarly<UploadTest>(checkIfAllUploadTestsFinished(v.phaseUploads),
                                                  runTimings.phaseSeconds);
            if (lostAt) break;
        }
    } else {
        UploadTest::setFlag(true);
    }

    // The window the figure covers, on the monotonic clock, for comparing it
    // with what the server received.
    if (vars.debugMode && gotData)
        std::fprintf(stderr, "UPLOAD WINDOW: start %.0f ns, end %lld ns, bytes %.0f\n", UploadTest::getTestStartTime(),
                     static_cast<long long>(UploadTest::getPrevTime()), UploadTest::getPrevDataSize());

    // 6.
    waitForPhaseStreams(v, true);
    v.uploadRates = gotData ? closeWindow(v) : std::array<double, 4>{};
    v.retransmissionsUp = DeviceInfoHelper::getInterfacePacketsResent(v.interface1) - v.resentBaseUp;
    v.sentUp = DeviceInfoHelper::getInterfacePacketsSent(v.interface1) - v.sentBaseUp;
    v.cpuUpload = DeviceInfoHelper::getCPUAverageLoadFromList(vars.cpuLoadList.get(), 15);
    v.memUpload = DeviceInfoHelper::getMemoryPercentage();

    // 7.
    v.bufferDelay = RunMath::bufferDelay(v.loadedDownSum, v.loadedDownCount, v.loadedUpSum, v.loadedUpCount, v.latency);

    // 8.
    if (gotData && !lostAt) {
        if (vars.debugMode) std::fprintf(stderr, "UPLOAD: %.2f\n", vars.uploadResult.load());
    } else {
        runLogStamped("%@ ------ UPLOAD ZAKOŃCZONY NIEPOWODZENIEM\n");
        if (lostAt) {
            v.outcome.failureReason = lostServerLine("upload", *lostAt, runTimings.phaseSeconds);
            runLog(v.outcome.failureReason);
        }
    }
    runLogStamped("%@        prędkość upload: " + cfmt::f(vars.uploadResult, 2) + " kb/s\n");
    runLogStamped("%@        prędkość upload (interfejs 1): " + cfmt::f(v.uploadRates[1], 2) + " kb/s\n\n\n");
    runLogStamped("%@        prędkość upload (interfejs 2): " + cfmt::f(v.uploadRates[3], 2) + " kb/s\n\n\n");
    runLogStamped("%@ ------ CZYNNIKI ŚRODOWISKOWE\n\n");
    runLogStamped("%@        BUFFER DELAY (Download / Upload): " +
                  cfmt::f(static_cast<double>(v.bufferDelay.download), 2) + " ms / " +
                  cfmt::f(static_cast<double>(v.bufferDelay.upload), 2) + " ms\n");
    runLogStamped("%@        CPU: " + cfmt::f(v.cpuPretest, 2) + "/" + cfmt::f(v.cpuDownload, 2) + "/" +
                  cfmt::f(v.cpuUpload, 2) + " %\n");
    runLogStamped("%@        MEM: " + cfmt::f(v.memoryBeforeTest, 2) + "/" + cfmt::f(v.memPretest, 2) + "/" +
                  cfmt::f(v.memDownload, 2) + "/" + cfmt::f(v.memUpload, 2) + " %\n");
    UploadTest::setFlag(true);

    // 9.
    if (!gotData || lostAt) {
        failRun(v, RunOutcome::End::uploadFailed);
        return false;
    }
    std::string label = cfmt::f(vars.uploadResult / 1000.0, 2) + " Mb/s";
    postToView([label](SessionView& view) {
        view.setUploadResultLabel(label);
        view.speak(text("TrwaFinalizowaniePomiaru"));
        view.setTestStatusText(text("TrwaFinalizowaniePomiaru"));
    });
    return true;
}

}  // namespace ratemark
