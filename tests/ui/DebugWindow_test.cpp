// The log window mirroring the two logs, and location fixes reaching the
// shared state and the certification log.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "fixtures.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"
#include "ui/DebugWindowController.h"
#include "ui/LocationService.h"

namespace ratemark::ui {
namespace {

using Logs = ratemark::LogStore;

// Runs the main queue (the Qt event loop) until `done` or a few seconds pass.
bool pumpUntil(const std::function<bool()>& done) {
    // The log views are filled by work posted to the event loop, so checks poll while processing
    // events instead of looking once. A false result means the expected text never appeared within
    // five seconds.
    return testsupport::waitWithEvents(done, std::chrono::seconds(5));
}

using testsupport::settle;

std::string text(const QPlainTextEdit* view) {
    return view->toPlainText().toStdString();
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Wraps each test in Logs::reset, so that what one test logs does not reach the next.
class DebugWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { Logs::reset(); }
    void TearDown() override { Logs::reset(); }
};

// Constructing the window empties both stored logs, and only lines logged while the window exists
// reach its views. Expected forms: addTextToLog prefixes " ------ " and ends the line,
// addNotFormattedTextToLog appends its text as given, and the cert log puts a dashed rule before
// the line and a blank line after it.
TEST_F(DebugWindowTest, MirrorsOnlyLinesLoggedAfterItOpened) {
    Logs::addTextToLog(nullptr, "before opening");
    Logs::addTextToCertLog(nullptr, "cert before opening");
    // Lets any work posted for the early lines finish before the window exists, so none of it can
    // arrive in the new views.
    settle();

    DebugWindowController window;
    // Opening the window starts both logs afresh.
    EXPECT_EQ(ProgramGlobalVars::sharedInstance().appLog.get(), "");
    EXPECT_EQ(ProgramGlobalVars::sharedInstance().certLog.get(), "");
    window.show();
    auto* appView = window.findChild<QPlainTextEdit*>(QStringLiteral("logTextView"));
    auto* certView = window.findChild<QPlainTextEdit*>(QStringLiteral("certLogTextView"));
    ASSERT_NE(appView, nullptr);
    ASSERT_NE(certView, nullptr);
    EXPECT_TRUE(appView->isReadOnly());

    Logs::addTextToLog(&window, "Faza pobierania");
    Logs::addNotFormattedTextToLog(&window, "05-03-2026 14:07        RTT: 12 ms\n");
    Logs::addTextToCertLog(&window, "VPN: 0");
    ASSERT_TRUE(pumpUntil([&] { return contains(text(certView), "VPN: 0"); }));
    ASSERT_TRUE(pumpUntil([&] { return contains(text(appView), "RTT: 12 ms"); }));

    const std::string app = text(appView);
    EXPECT_FALSE(contains(app, "before opening"));
    EXPECT_TRUE(contains(app, " ------ Faza pobierania\n05-03-2026 14:07        RTT: 12 ms\n"))
        << app;
    EXPECT_TRUE(
        contains(text(certView), "\n-------------------------------------------\nVPN: 0\n\n"));
    EXPECT_FALSE(contains(text(certView), "cert before opening"));
    // The view shows the end of what it holds.
    EXPECT_EQ(appView->verticalScrollBar()->value(), appView->verticalScrollBar()->maximum());
}

// The clear button empties only what the two views show. After it, a new line appears alone in the
// app view, while the stored logs still hold the lines from before.
TEST_F(DebugWindowTest, ClearButtonEmptiesTheViewsButNotTheStoredLogs) {
    DebugWindowController window;
    window.show();
    auto* appView = window.findChild<QPlainTextEdit*>(QStringLiteral("logTextView"));
    auto* certView = window.findChild<QPlainTextEdit*>(QStringLiteral("certLogTextView"));
    Logs::addTextToLog(&window, "first");
    Logs::addTextToCertLog(&window, "cert first");
    ASSERT_TRUE(pumpUntil([&] { return !text(appView).empty() && !text(certView).empty(); }));

    // The views are checked straight after click(), with no event pumping, so clearing is expected
    // to happen inside the click itself.
    window.findChild<QAbstractButton*>(QStringLiteral("clearLogBtn"))->click();
    EXPECT_EQ(text(appView), "");
    EXPECT_EQ(text(certView), "");

    Logs::addTextToLog(&window, "second");
    ASSERT_TRUE(pumpUntil([&] { return contains(text(appView), "second"); }));
    EXPECT_FALSE(contains(text(appView), "first"));
    const std::string stored = ProgramGlobalVars::sharedInstance().appLog.get();
    EXPECT_TRUE(contains(stored, "first") && contains(stored, "second")) << stored;
    EXPECT_TRUE(contains(ProgramGlobalVars::sharedInstance().certLog.get(), "cert first"));
}

// Logging to a window that was never shown stores the line but leaves the view empty. Logging just
// before the window is destroyed must not touch it when the queued update runs later.
TEST_F(DebugWindowTest, HiddenWindowAndClosedWindowOnlyStoreTheLine) {
    auto window = std::make_unique<DebugWindowController>();
    auto* appView = window->findChild<QPlainTextEdit*>(QStringLiteral("logTextView"));
    Logs::addTextToLog(window.get(), "while hidden");
    settle();
    EXPECT_EQ(text(appView), "");

    Logs::addTextToLog(window.get(), "window goes away");
    window.reset();
    settle();  // the posted update must find the window gone, not touch it
    EXPECT_TRUE(contains(ProgramGlobalVars::sharedInstance().appLog.get(), "window goes away"));
}

// The custom-server row starts hidden and gives back its room, so the clear button sits near the
// top, the window is 570 high and the log font is 11 points. Typing in the fields and ticking the
// boxes is expected to reach the LogStore settings at once, with no event pumping. Unticking the
// server box turns that setting back off.
TEST_F(DebugWindowTest, CustomServerControlsAreHiddenAndDriveTheSettings) {
    DebugWindowController window;
    const char* controls[] = {"hostLbl",       "hostTextField",      "portLbl",
                              "portTextField", "userServerCheckBox", "environmentCheckBox"};
    for (const char* name : controls) {
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isHidden()) << name;
    }
    // The room of the hidden row is given back: nothing sits in it.
    auto* clearBtn = window.findChild<QWidget*>(QStringLiteral("clearLogBtn"));
    EXPECT_LT(clearBtn->y(), 20);
    EXPECT_EQ(window.height(), 570);
    EXPECT_EQ(window.findChild<QPlainTextEdit*>(QStringLiteral("logTextView"))->font().pointSize(),
              11);

    window.findChild<QLineEdit*>(QStringLiteral("hostTextField"))
        ->setText(QStringLiteral("198.18.0.2"));
    window.findChild<QLineEdit*>(QStringLiteral("portTextField"))->setText(QStringLiteral("8080"));
    window.findChild<QCheckBox*>(QStringLiteral("userServerCheckBox"))->setChecked(true);
    window.findChild<QCheckBox*>(QStringLiteral("environmentCheckBox"))->setChecked(true);
    EXPECT_EQ(Logs::getHost(), "198.18.0.2");
    EXPECT_EQ(Logs::getPort(), "8080");
    EXPECT_TRUE(Logs::getUseCustomServer());
    EXPECT_TRUE(Logs::getDontCheckEnvironment());
    window.findChild<QCheckBox*>(QStringLiteral("userServerCheckBox"))->setChecked(false);
    EXPECT_FALSE(Logs::getUseCustomServer());
}

// The six location fields, put back after each test.
class LocationTest : public DebugWindowTest {
  protected:
    // Restores the unknown marks, each outside its valid range: latitude 91, longitude 181, course
    // 361 degrees, and -1 for accuracy, altitude and speed. It then runs the base TearDown, so the
    // logs are reset too.
    void TearDown() override {
        auto& vars = ProgramGlobalVars::sharedInstance();
        vars.userLat = 91.0;
        vars.userLon = 181.0;
        vars.userCoordinatesAccuracy = -1.0;
        vars.userAltitude = -1.0;
        vars.userSpeed = -1.0;
        vars.userCourse = 361.0;
        DebugWindowTest::TearDown();
    }
};

// applyFix copies the coordinate's latitude, longitude and altitude, plus the accuracy, speed and
// direction attributes, into the shared fields. It writes all six values to the cert log with six
// decimals, followed by a blank line. A true result means the fix was taken.
TEST_F(LocationTest, AFixFillsThePositionAndLogsIt) {
    QGeoPositionInfo info(QGeoCoordinate(52.2297, 21.0122, 100.0), QDateTime::currentDateTimeUtc());
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 15.0);
    info.setAttribute(QGeoPositionInfo::GroundSpeed, 0.5);
    info.setAttribute(QGeoPositionInfo::Direction, 90.0);
    ASSERT_TRUE(LocationService::applyFix(info));

    auto& vars = ProgramGlobalVars::sharedInstance();
    EXPECT_DOUBLE_EQ(vars.userLat, 52.2297);
    EXPECT_DOUBLE_EQ(vars.userLon, 21.0122);
    EXPECT_DOUBLE_EQ(vars.userCoordinatesAccuracy, 15.0);
    EXPECT_DOUBLE_EQ(vars.userAltitude, 100.0);
    EXPECT_DOUBLE_EQ(vars.userSpeed, 0.5);
    EXPECT_DOUBLE_EQ(vars.userCourse, 90.0);
    EXPECT_TRUE(contains(vars.certLog.get(),
                         "geolocation lat: 52.229700, lon: 21.012200, acc: 15.000000, "
                         "alt: 100.000000, speed: 0.500000, course: 90.000000\n\n"))
        << vars.certLog.get();
}

// A fix that lacks attributes and altitude still counts, and its missing values stay at their
// unknown marks and are logged that way. A default-built fix and one at latitude 95 are rejected
// with false; they leave the stored position unchanged and write nothing to the cert log.
TEST_F(LocationTest, MissingValuesKeepTheirUnknownMarksAndAnInvalidFixIsIgnored) {
    // A 2-D fix without accuracy, speed or course.
    QGeoPositionInfo bare(QGeoCoordinate(50.06, 19.94), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(LocationService::applyFix(bare));
    auto& vars = ProgramGlobalVars::sharedInstance();
    EXPECT_DOUBLE_EQ(vars.userLat, 50.06);
    EXPECT_DOUBLE_EQ(vars.userCoordinatesAccuracy, -1.0);
    EXPECT_DOUBLE_EQ(vars.userAltitude, -1.0);
    EXPECT_DOUBLE_EQ(vars.userSpeed, -1.0);
    EXPECT_DOUBLE_EQ(vars.userCourse, 361.0);
    EXPECT_TRUE(contains(vars.certLog.get(),
                         "acc: -1.000000, alt: -1.000000, speed: -1.000000, "
                         "course: 361.000000"));

    // Empties the stored logs so the last check sees only what the rejected fixes would have
    // written.
    Logs::clearDebugLogs();
    EXPECT_FALSE(LocationService::applyFix(QGeoPositionInfo()));
    EXPECT_FALSE(LocationService::applyFix(
        QGeoPositionInfo(QGeoCoordinate(95.0, 10.0), QDateTime::currentDateTimeUtc())));
    EXPECT_DOUBLE_EQ(vars.userLat, 50.06);
    EXPECT_EQ(vars.certLog.get(), "");
}

}  // namespace
}  // namespace ratemark::ui
