// The download and upload measurement phases.

#include <string>

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"
#include "session/PhaseRunner.h"
#include "session/SessionController.h"
#include "session/SessionControllerRunValues.h"
#include "session/SessionView.h"

namespace ratemark {

namespace {

std::string text(const std::string& key) { return DeviceInfoHelper::getLanguageText(key); }

}  // namespace

// Second step of runTest's chain, after runPretest. When the measurement yields nothing, it calls
// failRun and returns false, so runTest skips both the upload phase and finaliseRun.
bool SessionController::runDownloadPhase(RunValues& v) {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Transition from the pretest.
    vars.totalDownloadThreadsCountFirstInterface = 0;
    // All four totals are zeroed, upload included. openDownloadStream and openUploadStream take a
    // stream's server index from the sum of these totals, so the phases pick servers from index 0
    // again instead of carrying on after the pretest's streams.
    vars.totalUploadThreadsCountFirstInterface = 0;
    vars.totalDownloadThreadsCountSecondInterface = 0;
    vars.totalUploadThreadsCountSecondInterface = 0;
    postToView([](SessionView& view) {
        view.showScreen(SessionScreen::measurement);
        view.setTestStatusText(text("TrwaPrzygotowywaniePomiaru"));
        view.rearrangeViewsBeforeTests();
        view.speak(text("TrwaPomiarPobierania"));
    });
    sleepChecked(runTimings.pause);
    postToView([](SessionView& view) { view.showTestPart(false); });
    // The PhaseRunner borrows this controller and the RunValues for the phase's lifetime. Its
    // counters are marked and its clock started before any stream opens.
    PhaseRunner run(*this, v, Direction::download, PhaseRunner::Stage::phase);
    run.markPacketCounters();
    run.begin(runTimings.phaseSeconds * 1000, runTimings.phaseSeconds);
    runLogStamped("\n%@ ------ ROZPOCZĘTO TEST WŁAŚCIWY\n\n");
    // Opens the number of first-interface streams the download pretest ended with after scaling,
    // instead of the pretest's initial four.
    run.open(v.pretestStreamCount);
    const bool measured = run.measure();
    run.closePhaseFigures();
    run.logPhaseEnd();
    // Formatted before the success check, so even a failed phase updates the label. For example, a
    // downloadResult of 94321 reads "94.32 Mb/s".
    std::string label = cfmt::f(vars.downloadResult / 1000.0, 2) + " Mb/s";
    postToView([label](SessionView& view) { view.setDownloadResultLabel(label); });
    DownloadTest::setFlag(true);

    // failRun records the download failure in the outcome; returning false stops runTest's &&
    // chain here.
    if (!measured) {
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
    // Unlike download, the runner's clock starts here, before the pause, and the streams open only
    // after it.
    PhaseRunner run(*this, v, Direction::upload, PhaseRunner::Stage::phase);
    run.markPacketCounters();
    run.begin(runTimings.phaseSeconds * 1000, runTimings.phaseSeconds);
    sleepChecked(runTimings.pause);
    postToView([](SessionView& view) { view.showTestPart(true); });
    // Upload always opens the configured maximum stream count rather than a count carried over
    // from its pretest.
    run.open(UploadTest::CONFIG_MAX_THREADS_COUNT());
    const bool measured = run.measure();
    run.closePhaseFigures();

    // Takes the loaded-latency sums and sample counts held in RunValues for each direction,
    // together with the idle latency measured in runPretest. It must come after closePhaseFigures
    // so both directions' figures are complete.
    v.bufferDelay = RunMath::bufferDelay(v.loadedDownSum, v.loadedDownCount, v.loadedUpSum, v.loadedUpCount, v.latency);

    run.logPhaseEnd();
    runLogStamped("%@ ------ CZYNNIKI ŚRODOWISKOWE\n\n");
    runLogStamped("%@        BUFFER DELAY (Download / Upload): " +
                  cfmt::f(static_cast<double>(v.bufferDelay.download), 2) + " ms / " +
                  cfmt::f(static_cast<double>(v.bufferDelay.upload), 2) + " ms\n");
    // CPU and memory readings go out in run order: pretest, download, upload. Memory also has a
    // reading taken before the run began.
    runLogStamped("%@        CPU: " + cfmt::f(v.cpuPretest, 2) + "/" + cfmt::f(v.cpuDownload, 2) + "/" +
                  cfmt::f(v.cpuUpload, 2) + " %\n");
    runLogStamped("%@        MEM: " + cfmt::f(v.memoryBeforeTest, 2) + "/" + cfmt::f(v.memPretest, 2) + "/" +
                  cfmt::f(v.memDownload, 2) + "/" + cfmt::f(v.memUpload, 2) + " %\n");
    // Raised before the failure check, as in the download phase, so it is set on both outcomes.
    UploadTest::setFlag(true);

    if (!measured) {
        failRun(v, RunOutcome::End::uploadFailed);
        return false;
    }
    // Unlike the download label, this one and the finalising status are posted only when the
    // upload phase measured something.
    std::string label = cfmt::f(vars.uploadResult / 1000.0, 2) + " Mb/s";
    postToView([label](SessionView& view) {
        view.setUploadResultLabel(label);
        view.speak(text("TrwaFinalizowaniePomiaru"));
        view.setTestStatusText(text("TrwaFinalizowaniePomiaru"));
    });
    return true;
}

}  // namespace ratemark
