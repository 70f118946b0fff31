// A whole measurement driven through the window's widgets against a reference
// server. It runs only inside the private network namespace that
// tests/e2e/gui/run_gui_e2e.sh makes (the environment check and the run touch
// the host's network); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "fixtures.h"
#include "platform/UserDefaults.h"
#include "session/SessionController.h"
#include "session/RunOutcome.h"
#include "state/ProgramGlobalVars.h"
#include "ui/DebugWindowController.h"
#include "ui/MainTabViewController.h"
#include "ui/SpeedGraph.h"
#include "ui/UiText.h"
#include "ui/WebPages.h"

namespace ratemark::ui {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testsupport::child;
using testsupport::waitWithEvents;

// Saves what `widget` shows when a folder for pictures was given.
void shot(QWidget* widget, const char* name) {
    const char* folder = std::getenv("RATEMARK_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0' || widget == nullptr) return;
    QCoreApplication::processEvents();
    QDir().mkpath(QString::fromLocal8Bit(folder));
    const QString path =
        QString::fromLocal8Bit(folder) + QStringLiteral("/%1.png").arg(QString::fromLatin1(name));
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

double figure(const QLabel* label) {
    return label->text().section(QLatin1Char(' '), 0, 0).toDouble();
}

// A fresh home for each run; the wrapper script starts one process per test,
// since the defaults store keeps the folder of its first use.
class GuiEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* api = std::getenv("RATEMARK_GUI_E2E_API_URL");
        if (api == nullptr || *api == '\0')
            GTEST_SKIP() << "runs inside tests/e2e/gui/run_gui_e2e.sh";
        env.push_back(std::make_unique<ScopedEnv>("HOME", home.str()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (home / "config").string()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (home / "data").string()));
        env.push_back(
            std::make_unique<ScopedEnv>("XDG_DOCUMENTS_DIR", (home / "Documents").string()));
        env.push_back(std::make_unique<ScopedEnv>("RATEMARK_API_URL", api));
        ASSERT_EQ(UserDefaults::standard().filePath().rfind(home.str(), 0), 0u);
        std::filesystem::create_directories(home / "Documents");
        std::ofstream(home / "Documents" / "debug_mode.txt") << "";
        setWebPageOpener([](const QUrl&) {});
    }
    void TearDown() override { setWebPageOpener({}); }

    // First start up to the before-test screen with the start-up done, the
    // log window open.
    std::unique_ptr<MainTabViewController> openAndStartUp() {
        auto window = std::make_unique<MainTabViewController>();
        window->show();
        window->session().runTimings.phaseSeconds = 6;
        window->session().runTimings.pause = std::chrono::milliseconds(1000);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->selectedTab(), 11);
        shot(window.get(), "01-privacy");

        child<QAbstractButton>(window->screen(11), "okBtn")->click();
        child<QAbstractButton>(window->screen(12), "notNowLbl")->click();
        EXPECT_EQ(window->selectedTab(), 0);
        shot(window.get(), "02-information");

        child<QAbstractButton>(window.get(), "proBtn")->click();
        EXPECT_NE(window->debugWindow(), nullptr);

        child<QAbstractButton>(window->screen(0), "loadInfoBtn")->click();
        EXPECT_TRUE(
            waitWithEvents([&] { return window->selectedTab() == 1; }, std::chrono::seconds(30)));
        waitWithEvents([] { return false; }, std::chrono::seconds(2));  // let the bar move a little
        shot(window.get(), "03-environment-check");

        EXPECT_TRUE(waitWithEvents(
            [&] {
                return window->session().startup().waitForInit(std::chrono::milliseconds(0)) &&
                       window->menuActive() && window->selectedTab() == 2;
            },
            std::chrono::seconds(90)));
        EXPECT_FALSE(ProgramGlobalVars::sharedInstance().serversToTest.get().empty());
        shot(window.get(), "04-before-test");
        return window;
    }

    TempDir home;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

// The phases are shortened to keep the test short, so the window shows the
// figures but the result is neither submitted nor kept (the CLI's end-to-end
// runs check a full-length result in the history).
TEST_F(GuiEndToEnd, ShortenedMeasurementFromTheWindowIsShownButNotKept) {
    auto window = openAndStartUp();
    ASSERT_FALSE(HasFailure());

    child<QAbstractButton>(window->screen(2), "startBtn")->click();
    auto* downloadGraph = child<SpeedGraph>(window->screen(3), "downloadSpeedGraph");
    ASSERT_TRUE(waitWithEvents(
        [&] { return window->selectedTab() == 3 && downloadGraph->values().size() >= 3; },
        std::chrono::seconds(120)));
    shot(window.get(), "05-measurement-download");

    ASSERT_TRUE(waitWithEvents(
        [&] {
            return !window->session().isRunActive() &&
                   !child(window->screen(3), "testAgainBtn")->isHidden();
        },
        std::chrono::seconds(180)))
        << "tab " << window->selectedTab();
    QCoreApplication::processEvents();
    const RunOutcome outcome = window->session().lastRunOutcome();
    EXPECT_EQ(outcome.end, RunOutcome::End::finished);
    EXPECT_FALSE(outcome.historySaved);
    EXPECT_FALSE(outcome.submitted);
    EXPECT_TRUE(window->menuActive());
    EXPECT_EQ(window->menuTab(), 0);
    QWidget* test = window->screen(3);
    EXPECT_GT(figure(child<QLabel>(test, "downloadLbl")), 0.0)
        << child<QLabel>(test, "downloadLbl")->text().toStdString();
    EXPECT_GT(figure(child<QLabel>(test, "uploadLbl")), 0.0)
        << child<QLabel>(test, "uploadLbl")->text().toStdString();
    EXPECT_TRUE(child<QLabel>(test, "pingLbl")->text().endsWith(QStringLiteral("ms")));
    EXPECT_EQ(child<QLabel>(test, "afterTestLbl2")->text(), languageText("PoTescieNieZapisano"));
    shot(window.get(), "06-after-test");
    shot(window->debugWindow(), "08-log-window");

    child<QAbstractButton>(window.get(), "resultsMenuBtn")->click();
    ASSERT_EQ(window->selectedTab(), 10);
    auto* table = child<QTableWidget>(window->screen(10), "resultsTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 0);
    shot(window.get(), "07-history");

    window.reset();
}

TEST_F(GuiEndToEnd, ClosingTheWindowDuringARunCancelsItAndReturns) {
    auto window = openAndStartUp();
    ASSERT_FALSE(HasFailure());
    child<QAbstractButton>(window->screen(2), "startBtn")->click();
    ASSERT_TRUE(waitWithEvents(
        [&] { return window->selectedTab() == 3 && window->session().isRunActive(); },
        std::chrono::seconds(120)));
    // The run job, its timers and the streams' callbacks all use the window.
    window.reset();
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().TEST_FORCE_STOP);
    EXPECT_FALSE(ProgramGlobalVars::sharedInstance().isInitActive);
}

}  // namespace
}  // namespace ratemark::ui
