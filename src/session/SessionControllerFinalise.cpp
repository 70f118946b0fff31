// The end of a run: report, submission, history row, and the failure and
// cancellation paths.

#include <ctime>
#include <optional>

#include "history/ResultsDatabase.h"
#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "probes/DownloadTest.h"
#include "probes/HostIcmpPinger.h"
#include "probes/InBandLatencyIcmp.h"
#include "probes/InBandRtr.h"
#include "probes/UploadTest.h"
#include "records/ApiServerItem.h"
#include "records/CertificationDataItem.h"
#include "records/CustomItem.h"
#include "records/InitDataItem.h"
#include "records/MiscItem.h"
#include "records/ResultItem.h"
#include "records/ResultStatusDataItem.h"
#include "service/ApiHelper.h"
#include "service/ReportDocuments.h"
#include "session/EnvironmentReport.h"
#include "session/SessionController.h"
#include "session/SessionControllerRunValues.h"
#include "session/SessionView.h"

namespace ratemark {

namespace {

// Looks up the localised text for `key` through DeviceInfoHelper; used for the error screen and
// the spoken summary.
std::string text(const std::string& key) { return DeviceInfoHelper::getLanguageText(key); }

double r2(double value) { return DeviceInfoHelper::round(value, 2); }

// Current local time in `format`. localtime_r fills the caller's tm, so concurrent calls do not
// share the static result that std::localtime uses. The 48-byte buffer holds the 19 characters of
// the history stamp.
std::string localTime(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[48];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

}  // namespace

// Records the end and the error text in the run's outcome first, so they hold even when no screen
// is shown. The message is copied into the job, so the job never reads `v`, which may be gone by
// the time the main queue runs it.
void SessionController::failRun(RunValues& v, RunOutcome::End end) {
    v.outcome.end = end;
    v.outcome.errorText = text("WystapilBladPomiaru");
    std::string message = v.outcome.errorText;
    // An owner going away must not receive jobs that would outlive it.
    if (runStopRequested_) return;
    postToView([this, message](SessionView& view) {
        view.setMinimizeBtnEnabled(true);
        view.showScreen(SessionScreen::error);
        view.showError(message);
        // The error screen stops the run's timers when it appears.
        setTestOperationsTimerStatus(false);
        setTestMonitorTimerStatus(false);
    });
}

// Sets the class-wide flag of InBandRtr, InBandLatencyIcmp, DownloadTest and UploadTest before
// recording the cancellation, then shows the error screen through failRun.
void SessionController::cancelRun(RunValues& v) {
    InBandRtr::setFlag(true);
    InBandLatencyIcmp::setFlag(true);
    DownloadTest::setFlag(true);
    UploadTest::setFlag(true);
    failRun(v, RunOutcome::End::cancelled);
}

// Rounds the global speeds. With a conditions record it fills the shared MiscItem and CustomItem,
// writes the history row, submits the result and marks the run finished; without one the end is
// noConditions and none of that happens. Either way the idle screen is posted last, unless the
// owner is going away.
void SessionController::finaliseRun(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    auto servers = vars.serversToTest.get();
    auto idi = vars.appIDI.get();
    const std::int32_t download = RunMath::roundToInt(vars.downloadResult.load());
    const std::int32_t upload = RunMath::roundToInt(vars.uploadResult.load());
    v.outcome.download = download;
    v.outcome.upload = upload;
    // serverID stays -1 when the list is empty or its first entry is null.
    if (!servers.empty() && servers.front()) v.outcome.serverID = servers.front()->serverID;

    // The report fills in adapter and VPN facts; work on a copy and publish it
    // whole, so that a screen or probe reading the shared record never sees it
    // half-written.
    auto cdi = v.cdi ? std::make_shared<CertificationDataItem>(*v.cdi) : nullptr;
    if (!cdi) {
        v.outcome.end = RunOutcome::End::noConditions;
    } else {
        if (!vars.appMisc) vars.appMisc = std::make_shared<MiscItem>();
        if (!vars.appCustom) vars.appCustom = std::make_shared<CustomItem>();
        MiscItem& mi = *vars.appMisc;
        EnvironmentReport::populateMiscObject(&mi, DeviceInfoHelper::getFirstWorkingHost(servers), cdi.get());
        // Swaps in the copy only if the shared record is still the one this run started with, so a
        // record replaced in the meantime is kept.
        vars.appCDI.update([&](std::shared_ptr<CertificationDataItem>& shared) {
            if (shared == v.cdi) shared = cdi;
        });
        v.cdi = cdi;
        mi.avgMemoryUsageBeforeTest = r2(v.memoryBeforeTest);
        mi.avgMemoryUsagePretest = r2(v.memPretest);
        mi.avgMemoryUsageDownload = r2(v.memDownload);
        mi.avgMemoryUsageUpload = r2(v.memUpload);
        mi.avgCpuUsagePretest = r2(v.cpuPretest);
        mi.avgCpuUsageDownload = r2(v.cpuDownload);
        mi.avgCpuUsageUpload = r2(v.cpuUpload);
        // Score numbers follow the run's stretches: 1 is the download pretest, 2 the upload
        // pretest, 3 the download phase and 4 the upload phase. Index 0 (received) is the downlink
        // and index 1 (sent) the uplink of interface 1. Indexes 2 and 3 give the same for
        // interface 2 in the Second fields.
        mi.interfaceDownlinkScore1 = r2(v.downloadPretestRates[0]);
        mi.interfaceUplinkScore1 = r2(v.downloadPretestRates[1]);
        mi.interfaceDownlinkScore2 = r2(v.uploadPretestRates[0]);
        mi.interfaceUplinkScore2 = r2(v.uploadPretestRates[1]);
        mi.interfaceDownlinkScore3 = r2(v.downloadRates[0]);
        mi.interfaceUplinkScore3 = r2(v.downloadRates[1]);
        mi.interfaceDownlinkScore4 = r2(v.uploadRates[0]);
        mi.interfaceUplinkScore4 = r2(v.uploadRates[1]);
        mi.interfaceDownlinkScore1Second = r2(v.downloadPretestRates[2]);
        mi.interfaceUplinkScore1Second = r2(v.downloadPretestRates[3]);
        mi.interfaceDownlinkScore2Second = r2(v.uploadPretestRates[2]);
        mi.interfaceUplinkScore2Second = r2(v.uploadPretestRates[3]);
        mi.interfaceDownlinkScore3Second = r2(v.downloadRates[2]);
        mi.interfaceUplinkScore3Second = r2(v.downloadRates[3]);
        mi.interfaceDownlinkScore4Second = r2(v.uploadRates[2]);
        mi.interfaceUplinkScore4Second = r2(v.uploadRates[3]);
        mi.pretestDownload = r2(v.pretestDownload);
        mi.pretestUpload = r2(v.pretestUpload);
        // Example: 50 retransmissions over 10000 received packets gives 0.5 %.
        mi.downloadSegmentsResent = r2(RunMath::resentPercent(v.retransmissionsDown, v.receivedDown));
        mi.uploadSegmentsResent = r2(RunMath::resentPercent(v.retransmissionsUp, v.sentUp));
        mi.retransmissionsDown = v.retransmissionsDown;
        mi.retransmissionsUp = v.retransmissionsUp;
        // Totals add both interfaces; the SecondInterface fields below repeat the second
        // interface's share alone.
        mi.downloadThreads = vars.totalDownloadThreadsCountFirstInterface + vars.totalDownloadThreadsCountSecondInterface;
        mi.downloadBufferSize = vars.downloadBufferSizeFirstInterface + vars.downloadBufferSizeSecondInterface;
        mi.uploadThreads = vars.totalUploadThreadsCountFirstInterface + vars.totalUploadThreadsCountSecondInterface;
        mi.uploadBufferSize = vars.uploadBufferSizeFirstInterface + vars.uploadBufferSizeSecondInterface;
        mi.downloadThreadsSecondInterface = vars.totalDownloadThreadsCountSecondInterface;
        mi.downloadBufferSizeSecondInterface = vars.downloadBufferSizeSecondInterface;
        mi.uploadThreadsSecondInterface = vars.totalUploadThreadsCountSecondInterface;
        mi.uploadBufferSizeSecondInterface = vars.uploadBufferSizeSecondInterface;
        mi.bufferDelayDownload = static_cast<double>(v.bufferDelay.download);
        mi.bufferDelayUpload = static_cast<double>(v.bufferDelay.upload);
        mi.appVersion = vars.version.get();
        mi.tcpMss = v.mss;
        mi.currentMtu = v.mtu;
        mi.isCustomServer = vars.useCustomServerBeforeStart;
        mi.virtualization = DeviceInfoHelper::isSystemVirtualized();
        // Gateway latencies are set only when the phase's pinger exists.
        if (auto pinger = vars.hostIcmpPingerDownload.get()) mi.gatewayLatencyDownload = static_cast<double>(pinger->getRTT());
        if (auto pinger = vars.hostIcmpPingerUpload.get()) mi.gatewayLatencyUpload = static_cast<double>(pinger->getRTT());
        if (!servers.empty()) mi.firstHostIpVersion = DeviceInfoHelper::firstHostIpVersion(servers);
        mi.appID = vars.appIdentifier.get();
        mi.correctMeasurement = cdi->isCorrectMeasurement();
        mi.locationAltitude = vars.userAltitude;
        mi.locationSpeed = vars.userSpeed;
        mi.locationCourse = vars.userCourse;
        // Any value other than 1 from the stored flag counts as not accepted.
        mi.policyAccepted = ProgramGlobalVars::readPrivacyPolicyShown() == 1;
        v.outcome.correctMeasurement = mi.correctMeasurement;

        CustomItem& custom = *vars.appCustom;
        custom.maxServers = vars.taskMaxServers;
        custom.customServer = vars.taskCustomID;
        // An empty server list gives an empty string, without calling serversListToJsonArray.
        custom.servers = servers.empty() ? std::string() : ReportDocuments::serversListToJsonArray();
        custom.dual = vars.taskDual ? 1 : 0;
        custom.dualSpeed = vars.taskDualSpeed;
        custom.dualDownload = v.dualDownload ? 1 : 0;
        custom.dualUpload = v.dualUpload ? 1 : 0;
        if (idi) custom.sort = idi->sort;

        // Serialised after every field above is set; both texts go into the submission below.
        std::string misc = ReportDocuments::miscToJsonString();
        std::string customDoc = ReportDocuments::customToJsonString();

        runLogStamped("%@ ------ Segmenty retransmitowane\n\n");
        runLogStamped("%@        DOWNLOAD %: " + cfmt::f(mi.downloadSegmentsResent, 2) + "%\n");
        runLogStamped("%@        DOWNLOAD - liczba: " + cfmt::d(mi.retransmissionsDown) + "\n");
        runLogStamped("%@        UPLOAD %: " + cfmt::f(mi.uploadSegmentsResent, 2) + "%\n");
        runLogStamped("%@        UPLOAD - liczba: " + cfmt::d(mi.retransmissionsUp) + "\n");

        // Shortened phases give figures worth showing, not a measurement.
        const std::string shortened = runTimings.shortening();
        // Kept before it is submitted: a submission that hangs or is interrupted must not cost the row.
        if (shortened.empty()) {
            // The row's id is -1, and latency and jitter are narrowed to 32 bits; the stamp is
            // local time to the second.
            ResultItem row(-1, static_cast<std::int32_t>(v.latency), static_cast<std::int32_t>(v.jitter), download,
                           upload, cdi->interfaceType, localTime("%Y-%m-%d %H:%M:%S"));
            // The note is the database's notice on success and its error on failure, and it
            // reaches the log only when it is not empty.
            const auto write = ResultsDatabase::database().insertData(row);
            v.outcome.historySaved = write.written;
            v.outcome.historyNote = write.written ? write.notice : write.error;
            if (!v.outcome.historyNote.empty()) runLog("history: " + v.outcome.historyNote);
        } else {
            v.outcome.historyNote = "shortened run (" + shortened + ")";
        }

        // A result that is not sent at all says why the same way as one the service refused.
        using Answer = ApiHelper::ResultAnswer;
        // This default stands only for a shortened run, whose history note already names the
        // shortening.
        Answer submission = Answer::failed(ServiceFailure::notSent, v.outcome.historyNote);  // shortened
        if (!shortened.empty()) {
            // figures worth showing only
        } else if (vars.useCustomServerBeforeStart) {
            // A user-entered server or a missing init answer also skips the service, each with its
            // own reason. Only the last branch sends, and it needs the init answer's key.
            submission = Answer::failed(ServiceFailure::notSent, "user-entered server");
        } else if (!idi) {
            submission = Answer::failed(ServiceFailure::notSent, "no init answer");
        } else {
            ResultSubmission result;
            result.session = DeviceInfoHelper::getSessionID();
            result.latency = static_cast<std::int32_t>(v.latency);
            result.jitter = static_cast<std::int32_t>(v.jitter);
            result.download = download;
            result.upload = upload;
            // The server goes as text, and as "-1" when there is no usable first server.
            result.server =
                servers.empty() || !servers.front() ? std::string("-1") : cfmt::d(servers.front()->serverID);
            result.longitude = vars.userLon;
            result.latitude = vars.userLat;
            result.accuracy = vars.userCoordinatesAccuracy;
            result.misc = misc;
            result.custom = customDoc;
            result.key = idi->key;
            // Blocks this thread for at most the client's request time-out (10 s).
            submission = ApiHelper::postResult(result);
        }

        runLogStamped("%@ ------ ZAKOŃCZONO TEST\n\n");
        // A successful answer carries the result id that both the outcome and the log keep.
        if (submission) {
            v.outcome.submitted = true;
            v.outcome.resultId = submission.value().resultId;
            runLogStamped("%@        WYNIK WYSŁANO. ID: " + *submission.value().resultId + "\n");
        } else if (!shortened.empty()) {
            v.outcome.notSubmittedReason = submission.message();
            runLogStamped("%@        POMIAR SKRÓCONY (" + shortened +
                          "): WYNIKU NIE WYSŁANO I NIE ZAPISANO W HISTORII\n");
        } else {
            v.outcome.notSubmittedReason = submission.message();
            runLogStamped("%@        BŁĄD WYSYŁANIA WYNIKU\n");
            // Reasons of type notSent are already in notSubmittedReason; only a service failure is
            // logged with its message.
            if (submission.failure() != ServiceFailure::notSent)
                runLog("result not submitted: " + submission.message());
        }
        // finished means the run was measured and finalised, whether or not the result reached the
        // service.
        v.outcome.end = RunOutcome::End::finished;
    }

    // 8. Back to idle.
    const double downMbps = vars.downloadResult / 1000.0;
    const double upMbps = vars.uploadResult / 1000.0;
    const bool historySaved = v.outcome.historySaved;
    // The outcome is complete at this point; only the view job is skipped while the owner goes
    // away.
    if (runStopRequested_) return;
    // Stops both timers on the main queue, clears the status line, shows whether a history row was
    // kept and speaks both speeds.
    postToView([this, downMbps, upMbps, historySaved](SessionView& view) {
        view.setMinimizeBtnEnabled(true);
        view.highlightMenu(SessionMenu::measurement);
        view.setMenuActive(true);
        setTestOperationsTimerStatus(false);
        setTestMonitorTimerStatus(false);
        view.setTestStatus(0, 0.0, "", "", 0);
        view.setHistorySaved(historySaved);
        view.rearrangeViewsAfterTests();
        view.speak(text("ZakonczonoPomiarParametrowLacza") + " " + cfmt::f(downMbps, 2) + " " +
                   text("MegabitowNaSekunde") + ". " + text("ZmierzonaPredkoscWysylaniaTo") + " " +
                   cfmt::f(upMbps, 2) + " " + text("MegabitowNaSekunde") + ".");
    });
}

}  // namespace ratemark
