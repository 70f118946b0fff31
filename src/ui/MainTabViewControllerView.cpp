// The session's view calls, each routed to the screen that shows it.
#include <QMessageBox>
#include <QStackedWidget>

#include "platform/CFormat.h"
#include "state/ProgramGlobalVars.h"
#include "ui/BeforeTestViewController.h"
#include "ui/ErrorViewController.h"
#include "ui/LoadingViewController.h"
#include "ui/MainTabViewController.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/SpeedIndicator.h"
#include "ui/TestViewController.h"

namespace ratemark::ui {

namespace {
// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

void MainTabViewController::setInfoPanelValues(const std::optional<std::string>& top,
                                               const std::optional<std::string>& bottom,
                                               int progress) {
    // An absent value stays std::nullopt rather than becoming an empty QString, so "not given" and
    // "empty" still differ for the loading screen.
    loading_->setInfoPanelValues(top ? std::optional<QString>(q(*top)) : std::nullopt,
                                 bottom ? std::optional<QString>(q(*bottom)) : std::nullopt,
                                 progress);
}

void MainTabViewController::showWarning(const std::string& title, const std::string& text) {
    // A sheet on the window, not a nested event loop: the session's jobs keep running.
    auto* sheet = new QMessageBox(QMessageBox::Warning, q(title), q(text), QMessageBox::Ok, this);
    sheet->setObjectName(QStringLiteral("warningSheet"));
    sheet->setTextFormat(Qt::PlainText);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void MainTabViewController::setStartButtonReady(bool ready) {
    beforeTest_->setStartButtonReady(ready);
}

void MainTabViewController::setConnectionInfo(const std::string& text) {
    beforeTest_->setConnectionInfo(q(text));
}

void MainTabViewController::setUserHints(const std::string& title,
                                         const std::vector<UserHintRow>& rows,
                                         bool detailsAvailable) {
    beforeTest_->setUserHints(q(title), rows, detailsAvailable);
}

void MainTabViewController::speak(const std::string& text) {
    // The announcement starts from the page currently in the stack, so whichever screen is showing
    // speaks the text.
    announceFromFocus(stack_->currentWidget(), q(text));
}

void MainTabViewController::setTestStatusText(const std::string& text) {
    test_->setTestStatusText(q(text));
}

void MainTabViewController::setTestStatus(int progressPercent, double angle,
                                          const std::string& value, const std::string& unit,
                                          int mode) {
    test_->setTestStatus(progressPercent, angle, q(value), q(unit), mode);
}

void MainTabViewController::runPhaseStarted(RunPhase phase) {
    // With no observer set, phase announcements are dropped here.
    if (runPhaseObserver_) runPhaseObserver_(phase);
}

void MainTabViewController::runProgress(const RunSnapshot& snapshot) {
    // Until the phase's first sample the gauge keeps its waiting text.
    if (!snapshot.measuring) return;
    // The speed is passed to the angle helper multiplied by 1000. The gauge shows it with two
    // decimals and "Mb/s": for example, 12.5 becomes an angle for 12500 and the text "12.50".
    const double speed = snapshot.shownSpeed;
    setTestStatus(snapshot.progressPercent, ProgramGlobalVars::getSpeedAngle(speed * 1000.0),
                  cfmt::f(speed, 2), "Mb/s", SpeedIndicator::MODE_TESTING());
    // A snapshot without a graph point updates the gauge only. One with a point adds it to the
    // download or upload graph, depending on the phase.
    if (!snapshot.graphPoint) return;
    if (isDownloadPhase(snapshot.phase))
        addDownloadGraphValue(*snapshot.graphPoint);
    else
        addUploadGraphValue(*snapshot.graphPoint);
}

void MainTabViewController::clearGraphs() {
    test_->clearGraphs();
}

void MainTabViewController::addDownloadGraphValue(double kbps) {
    test_->addDownloadGraphValue(kbps);
}

void MainTabViewController::addUploadGraphValue(double kbps) {
    test_->addUploadGraphValue(kbps);
}

void MainTabViewController::setPingLabel(const std::string& text, bool visible) {
    test_->setPingLabel(q(text), visible);
}

void MainTabViewController::setDownloadResultLabel(const std::string& text) {
    test_->setDownloadResultLabel(q(text));
}

void MainTabViewController::setUploadResultLabel(const std::string& text) {
    test_->setUploadResultLabel(q(text));
}

void MainTabViewController::rearrangeViewsBeforeTests() {
    test_->rearrangeViewsBeforeTests();
}

void MainTabViewController::showTestPart(bool upload) {
    test_->showTestPart(upload);
}

void MainTabViewController::setHistorySaved(bool saved) {
    test_->setHistorySaved(saved);
}

void MainTabViewController::rearrangeViewsAfterTests() {
    test_->rearrangeViewsAfterTests();
}

void MainTabViewController::showError(const std::string& message) {
    // The message is set on the error screen only; switching to that tab is left to a separate
    // showScreen call.
    error_->setErrorMessage(q(message));
}

}  // namespace ratemark::ui
