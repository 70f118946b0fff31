// The run's two timers: the operations check (1 s) and the monitor tick (0.1 s).

#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "platform/Dispatch.h"
#include "platform/Random.h"
#include "probes/DownloadTest.h"
#include "probes/HostIcmpPinger.h"
#include "probes/UploadTest.h"
#include "session/SessionController.h"
#include "session/RunMath.h"
#include "session/SessionView.h"

namespace ratemark {

namespace {

constexpr int kModeTesting = 1;  // gauge mode with the value and unit in the middle

}  // namespace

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

void SessionController::setTestMonitorTimerStatus(bool status) {
    if (status) {
        if (testMonitorTimer_ && testMonitorTimer_->isValid()) return;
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

void SessionController::testOperationsElapsedEvent() {
    dispatch::global()->async([this] { testOperationsCheck(); });
}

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
    vars.testActiveInterfaceID.set(current);
    // No gateway probers while a VPN carries the traffic.
    if (DeviceInfoHelper::isVpnActive(current, nullptr, nullptr)) return;
    std::string gateway = DeviceInfoHelper::getGatewayIP();
    vars.testActiveInterfaceGateway.set(gateway);
    if (!vars.hostIcmpPingerDownload.get()) vars.hostIcmpPingerDownload.set(std::make_shared<HostIcmpPinger>(gateway, 500));
    if (!vars.hostIcmpPingerUpload.get()) vars.hostIcmpPingerUpload.set(std::make_shared<HostIcmpPinger>(gateway, 500));
}

void SessionController::testMonitorElapsedEvent() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    std::int32_t ticks = ++testMonitorTicks;

    auto show = [this, ticks](int progress, double average, std::int32_t maxTestTime, bool hasData, bool upload) {
        double shown = average + (rnd::random32() % 2 == 0 ? 0.01 : 0.0);
        double angle = ProgramGlobalVars::getSpeedAngle(shown * 1000.0);
        std::string value = cfmt::f(shown, 2);
        double point = upload ? ProgramGlobalVars::sharedInstance().uploadResult.load()
                              : ProgramGlobalVars::sharedInstance().downloadResult.load();
        bool addPoint = hasData && ticks % RunMath::graphTickInterval(maxTestTime) == 0;
        postToView([=](SessionView& view) {
            view.setTestStatus(progress, angle, value, "Mb/s", kModeTesting);
            if (!addPoint) return;
            if (upload)
                view.addUploadGraphValue(point);
            else
                view.addDownloadGraphValue(point);
        });
    };

    if (!DownloadTest::globalStopFlag() && !vars.resultSetDownload) {
        if (DownloadTest::checkStopCondition() && vars.downloadStartFinished)
            show(DownloadTest::getProgressPercent(), DownloadTest::getAverageSpeed(), DownloadTest::CONFIG_MAX_TEST_TIME(),
                 DownloadTest::getTestDataSize() > 0, false);
    } else if (!UploadTest::globalStopFlag() && !vars.resultSetUpload && UploadTest::checkStopCondition() &&
               vars.uploadStartFinished) {
        show(UploadTest::getProgressPercent(), UploadTest::getAverageSpeed(), UploadTest::CONFIG_MAX_TEST_TIME(),
             UploadTest::getTestDataSize() > 0, true);
    }
}

}  // namespace ratemark
