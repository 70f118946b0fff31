// The main window through its real widgets: first screen, menu, the
// measurement screen's layout, the session's updates and the title bar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "fixtures.h"
#include "platform/UserDefaults.h"
#include "records/CertificationDataItem.h"
#include "session/BeforeTestViewModel.h"
#include "session/EnvironmentCheck.h"
#include "session/SessionController.h"
#include "session/SessionFixtures.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"
#include "ui/DebugWindowController.h"
#include "ui/LoadingViewController.h"
#include "ui/MainTabViewController.h"
#include "ui/ScreenLayout.h"
#include "ui/SpeedGraph.h"
#include "ui/SpeedIndicator.h"
#include "ui/UiText.h"
#include "ui/WebPages.h"

namespace ratemark::ui {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testsupport::child;
using testsupport::settle;
using testsupport::waitWithEvents;
using Window = ui::MainTabViewController;

// Seconds in one day. The restart cases multiply it by the days since the answer, so 179 days
// moves the stored timestamp 15,465,600 seconds before now.
constexpr double kDay = 86400.0;

// Wall-clock time as fractional seconds since the epoch. The location timestamp is written and
// read on this scale, so a test can bracket a stored value between two readings.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A window in a private home: persisted answers, history and Documents live
// in a fresh folder, and no web page reaches a browser.
class MainWindowTest : public ::testing::Test {
  protected:
    // Every test starts with the consent answers reset and the start-up flag cleared. A fresh
    // window therefore opens on the privacy screen unless the test writes answers first. If the
    // reset fails, the ASSERT ends the test there.
    void SetUp() override {
        ASSERT_TRUE(testsupport::resetConsentAnswers());
        // Cleared because the history and server menu handlers ignore clicks while it is set, and
        // an earlier test may have left it true.
        ProgramGlobalVars::sharedInstance().isInitActive = false;
        // Every page the window opens is recorded in `opened` instead of reaching a browser. The
        // opener that was installed before is kept so TearDown can put it back.
        previousOpener = setWebPageOpener([this](const QUrl& url) { opened.push_back(url); });
    }
    // Restores the opener that SetUp replaced, so the next test starts with the same handler.
    void TearDown() override { setWebPageOpener(previousOpener); }

    // The answers of a user who has seen both consent screens. "Not now" for
    // the location, so that no screen asks the system for a position.
    static void consented() {
        // 1 is the value the privacy screen's OK button writes, as the first-start test checks.
        ProgramGlobalVars::writePrivacyPolicyShown(1);
        // 2 is the value the location screen's "not now" writes. With a recent timestamp, the
        // restart cases show that the window then opens on tab 0.
        ProgramGlobalVars::writeLocationScreenShown(2);
        // A timestamp of now keeps this "not now" answer well inside the 179-day case, which does
        // not ask again.
        ProgramGlobalVars::writeLocationScreenTimestamp(nowSeconds());
    }

    // The event loop is settled after construction so the window's choice of first screen, and any
    // queued updates, have run before a test reads selectedTab.
    std::unique_ptr<Window> makeWindow() {
        auto window = std::make_unique<Window>();
        settle();
        return window;
    }

    // The ScopedEnv members below are built after this folder in declaration order, so home.str()
    // is already valid when they read it. They last as long as the test, so answers, history and
    // the debug marker file stay inside this folder.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (home / "config").string()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", (home / "data").string()};
    ScopedEnv documentsEnv{"XDG_DOCUMENTS_DIR", (home / "Documents").string()};
    // URLs the window asked to open, in order. Tests compare its size to count how many pages were
    // opened.
    std::vector<QUrl> opened;
    // The opener that setWebPageOpener returned in SetUp.
    WebPageOpener previousOpener;
};

TEST_F(MainWindowTest, FirstStartAsksForPrivacyThenLocationThenInforms) {
    auto window = makeWindow();
    // No answers are stored after SetUp, so the window starts on the privacy screen (tab 11) with
    // no menu entry selected (-1) and the menu off.
    ASSERT_EQ(window->selectedTab(), 11);
    EXPECT_EQ(window->menuTab(), -1);
    EXPECT_FALSE(window->menuActive());

    // OK stores 1 for the privacy answer and moves on to the location screen, tab 12.
    child<QAbstractButton>(window->screen(11), "okBtn")->click();
    EXPECT_EQ(window->selectedTab(), 12);
    EXPECT_EQ(ProgramGlobalVars::readPrivacyPolicyShown(), 1);

    // Taken before the click so the stored timestamp can be bracketed. The one-second slack on
    // each side allows for rounding.
    const double before = nowSeconds();
    child<QAbstractButton>(window->screen(12), "notNowLbl")->click();
    // Lets the work queued by the click finish before the tab is checked.
    settle();
    EXPECT_EQ(window->selectedTab(), 0);
    EXPECT_EQ(ProgramGlobalVars::readLocationScreenShown(), 2);
    EXPECT_GE(ProgramGlobalVars::readLocationScreenTimestamp(), before - 1);
    EXPECT_LE(ProgramGlobalVars::readLocationScreenTimestamp(), nowSeconds() + 1);
    // The information screen still leaves the menu off.
    EXPECT_FALSE(window->menuActive());
}

// Each case writes the three answers and then builds a fresh window. The window's first tab
// depends only on those stored values.
TEST_F(MainWindowTest, RestartOpensTheScreenThePersistedAnswersCallFor) {
    struct Case {
        long long privacy, location;
        double answeredDaysAgo;
        int tab;
        const char* what;
    };
    // The "not now" cases place the re-ask limit somewhere between 179 and 181 days: at 179 days
    // the window opens on information (tab 0), at 181 days it opens on location again. A
    // "continue" answer (1) is not asked again even after 1000 days.
    const Case cases[] = {
        {0, 0, 0, 11, "nothing answered"},
        {1, 0, 0, 12, "privacy accepted, location never asked"},
        {1, 2, 179, 0, "\"not now\" 179 days ago"},
        {1, 2, 181, 12, "\"not now\" 181 days ago: asked again"},
        {1, 1, 1000, 0, "continue pressed long ago: never asked again"},
    };
    for (const auto& c : cases) {
        ProgramGlobalVars::writePrivacyPolicyShown(c.privacy);
        ProgramGlobalVars::writeLocationScreenShown(c.location);
        // For the 181-day case this stores now minus 15,638,400 seconds.
        ProgramGlobalVars::writeLocationScreenTimestamp(nowSeconds() - c.answeredDaysAgo * kDay);
        auto window = makeWindow();
        EXPECT_EQ(window->selectedTab(), c.tab) << c.what;
    }
}

TEST_F(MainWindowTest, EveryScreenSetsTheMenuWhenItAppears) {
    consented();
    auto window = makeWindow();
    // startReady marks the start-up as finished. menuTab is the entry expected to be highlighted
    // (-1 for none), and active is whether the menu should be enabled.
    struct Case {
        int screen;
        bool startReady;  // start-up finished (before-test screen only)
        int menuTab;
        bool active;
    };
    // Reading the rows: screen 2 turns the menu on with entry 0 only when the start-up is ready.
    // Screen 3 highlights entry 0 but turns the menu off. Screens 5, 9 and 10 highlight entries 3,
    // 2 and 1 and turn the menu on.
    const Case cases[] = {
        {0, true, -1, false}, {1, true, -1, false}, {2, true, 0, true},    {2, false, 0, false},
        {3, true, 0, false},  {5, true, 3, true},   {6, true, -1, false},  {8, true, -1, false},
        {9, true, 2, true},   {10, true, 1, true},  {11, true, -1, false}, {12, true, -1, false},
    };
    // The button order matches menuTab, so names[i] is entry i and only names[c.menuTab] should
    // carry menuSelected.
    const char* names[] = {"startMenuBtn", "resultsMenuBtn", "selectServerMenuBtn",
                           "forIspMenuBtn"};
    for (const auto& c : cases) {
        // Start from the opposite state so that a screen that sets nothing shows;
        // a start-up in flight has switched the menu off itself.
        window->setMenuTab(c.menuTab == 1 ? 2 : 1);
        // For instance, the case {2, true, 0, true} starts with entry 1 selected and the menu off,
        // so it passes only if screen 2 itself sets both values.
        window->setMenuActive(c.startReady ? !c.active : false);
        window->setStartButtonReady(c.startReady);
        // The tab is selected after the presets, so the screen's own handling when it appears is
        // what the checks see.
        window->selectTab(c.screen);
        settle();
        const std::string what =
            "screen " + std::to_string(c.screen) + (c.startReady ? "" : " while loading");
        EXPECT_EQ(window->menuTab(), c.menuTab) << what;
        EXPECT_EQ(window->menuActive(), c.active) << what;
        // All four menu buttons must match the active flag in both enabled state and cursor shape,
        // and exactly one of them, or none, is marked as selected.
        for (int i = 0; i < 4; ++i) {
            auto* button = child<QPushButton>(window.get(), names[i]);
            EXPECT_EQ(button->isEnabled(), c.active) << what << " " << names[i];
            EXPECT_EQ(button->cursor().shape(), c.active ? Qt::PointingHandCursor : Qt::ArrowCursor)
                << what;
            EXPECT_EQ(button->property("menuSelected").toBool(), i == c.menuTab)
                << what << " " << names[i];
        }
    }
}

// While isInitActive is set, the results and server menus leave the window on tab 2, but the
// for-ISP menu still reaches tab 5. Once the flag is cleared, the results and server menus reach
// tabs 10 and 9.
TEST_F(MainWindowTest, HistoryAndServerMenusWaitForTheStartUp) {
    consented();
    auto window = makeWindow();
    window->selectTab(2);
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Set directly to act like a start-up in progress without starting one.
    vars.isInitActive = true;
    window->resultsMenuBtnClicked();
    window->selectServerMenuBtnClicked();
    EXPECT_EQ(window->selectedTab(), 2);
    window->forIspMenuBtnClicked();
    EXPECT_EQ(window->selectedTab(), 5);
    vars.isInitActive = false;
    window->resultsMenuBtnClicked();
    EXPECT_EQ(window->selectedTab(), 10);
    window->selectServerMenuBtnClicked();
    EXPECT_EQ(window->selectedTab(), 9);
}

// The before/after rearrangement runs twice to show that rearrangeViewsBeforeTests undoes the
// after-test layout, not only that the first pass is right.
TEST_F(MainWindowTest, ResultColumnsMoveUpAfterARunAndBackForTheNext) {
    consented();
    auto window = makeWindow();
    QWidget* screen = window->screen(3);
    struct Case {
        const char* name;
        int before;  // origin from the screen's bottom; -1 = hidden
        int after;
    };
    // Every result column sits 190 higher after a run: 158 becomes 348, 140 becomes 330 and 103
    // becomes 293.
    const Case cases[] = {
        {"pingHeaderLbl", 158, 348},        {"downloadHeaderLbl", 158, 348},
        {"uploadHeaderLbl", 158, 348},      {"pingSubHeaderLbl", 140, 330},
        {"downloadSubHeaderLbl", 140, 330}, {"uploadSubHeaderLbl", 140, 330},
        {"downloadLbl", 103, 293},          {"uploadLbl", 103, 293},
        {"testAgainBtn", -1, 167},          {"largeLogo", -1, 500},
        {"afterTestLbl1", -1, 448},
    };
    // Positions are compared in the units ScreenLayout::originFromTop returns for a widget's y and
    // height, which are the units of the table.
    auto origin = [](QWidget* w) { return ScreenLayout::originFromTop(w->y(), w->height()); };
    for (int round = 0; round < 2; ++round) {
        window->selectTab(3);
        // Before tests, the widgets marked -1 must be hidden, and the gauge and the server button
        // must be shown.
        window->rearrangeViewsBeforeTests();
        for (const auto& c : cases) {
            QWidget* w = child(screen, c.name);
            ASSERT_NE(w, nullptr) << c.name;
            if (c.before < 0)
                EXPECT_TRUE(w->isHidden()) << c.name << " round " << round;
            else
                EXPECT_EQ(origin(w), c.before) << c.name << " round " << round;
        }
        EXPECT_FALSE(child(screen, "speedIndicator")->isHidden());
        EXPECT_FALSE(child(screen, "testServerBtn")->isHidden());

        // After tests, every listed widget is visible at its new place, while the gauge, the
        // server button and the small logo are hidden.
        window->rearrangeViewsAfterTests();
        for (const auto& c : cases) {
            QWidget* w = child(screen, c.name);
            EXPECT_EQ(origin(w), c.after) << c.name << " round " << round;
            EXPECT_FALSE(w->isHidden()) << c.name << " round " << round;
        }
        EXPECT_TRUE(child(screen, "speedIndicator")->isHidden());
        EXPECT_TRUE(child(screen, "testServerBtn")->isHidden());
        EXPECT_TRUE(child(screen, "smallLogo")->isHidden());
        // The second line tells the truth about the history.
        auto* saved = child<QLabel>(screen, "afterTestLbl2");
        // The saved-history text is the default after a rearrangement. setHistorySaved switches
        // between the two language keys in both directions.
        EXPECT_EQ(saved->text(), languageText("PoTescie2"));
        window->setHistorySaved(false);
        EXPECT_EQ(saved->text(), languageText("PoTescieNieZapisano"));
        EXPECT_NE(saved->text(), languageText("PoTescie2"));
        window->setHistorySaved(true);
        EXPECT_EQ(saved->text(), languageText("PoTescie2"));
        // The other after-test texts stay between the first one and the columns.
        const int headersTop = child(screen, "pingHeaderLbl")->y();
        for (const char* name : {"afterTestLbl2", "afterTestLbl3", "resultLinkLbl"}) {
            QWidget* w = child(screen, name);
            EXPECT_GT(w->y(), child(screen, "afterTestLbl1")->y()) << name;
            EXPECT_LE(w->y() + w->height(), headersTop) << name;
        }
    }
}

// A nullopt text keeps what the label showed, while an empty string replaces it. A progress value
// outside 0..100 keeps the previous progress.
TEST_F(MainWindowTest, InfoPanelKeepsWhatANullTextOrAnOutOfRangeProgressLeaves) {
    consented();
    auto window = makeWindow();
    // Screen 1 is used as the LoadingViewController so its progress value can be read back.
    auto* loading = static_cast<LoadingViewController*>(window->screen(1));
    auto* top = child<QLabel>(loading, "infoPanelTopLbl");
    auto* bottom = child<QLabel>(loading, "infoPanelBottomLbl");
    struct Step {
        std::optional<std::string> top, bottom;
        int progress;
        const char *wantTop, *wantBottom;
        int wantProgress;
    };
    // Tracing the steps: step 3 sets top to C but its 101 keeps the progress at 60, and step 4's
    // -1 also keeps 60. Step 5 shows that both 0 and "" are accepted. In step 7, 2147483647 is
    // rejected and 100 stays.
    const Step steps[] = {
        {"A", "B", 40, "A", "B", 40},
        {std::nullopt, std::nullopt, 60, "A", "B", 60},
        {"C", std::nullopt, 101, "C", "B", 60},
        {std::nullopt, "D", -1, "C", "D", 60},
        {"", std::nullopt, 0, "", "D", 0},
        {std::nullopt, std::nullopt, 100, "", "D", 100},
        {std::nullopt, std::nullopt, 2147483647, "", "D", 100},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        window->setInfoPanelValues(s.top, s.bottom, s.progress);
        EXPECT_EQ(top->text().toStdString(), s.wantTop) << "step " << i;
        EXPECT_EQ(bottom->text().toStdString(), s.wantBottom) << "step " << i;
        EXPECT_EQ(loading->getInfoPanelProgress(), s.wantProgress) << "step " << i;
    }
}

TEST_F(MainWindowTest, HintRowsComeFromTheConditionsAndDetailsExplainThem) {
    consented();
    auto window = makeWindow();
    auto& vars = ProgramGlobalVars::sharedInstance();
    // The shared item is saved so it can be put back at the end, because other tests read the same
    // singleton.
    const auto saved = vars.appCDI.get();

    auto wifi = std::make_shared<CertificationDataItem>();
    wifi->interfaceType = 71;
    wifi->interfaceSpeed = 300000000;
    wifi->avgCpuUsage = 5.0;
    wifi->vpnActive = 0;
    wifi->avgBackgroundTrafficDown = 0;
    wifi->avgBackgroundTrafficUp = 0;
    // Set before the tab is selected, so the before-test screen reads it when it appears.
    vars.appCDI.set(wifi);
    window->selectTab(2);
    QWidget* screen = window->screen(2);
    // The expected rows come from the same view model, so the test checks the wiring rather than
    // the wording. Row i goes to hintLbl and hintIcon numbered i+1.
    const auto rows = BeforeTestViewModel::userHintRows(*wifi);
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(child<QLabel>(screen, ("hintLbl" + n).c_str())->text().toStdString(),
                  rows[i].text);
        EXPECT_EQ(child(screen, ("hintIcon" + n).c_str())->property("good").toBool(), rows[i].good)
            << n;
    }
    // While there are hints, the details button opens tab 7 with the view model's explanation.
    child<QAbstractButton>(screen, "userHintsDetailsBtn")->click();
    EXPECT_EQ(window->selectedTab(), 7);
    EXPECT_EQ(child<QLabel>(window->screen(7), "descriptionLbl")->text().toStdString(),
              BeforeTestViewModel::userHintsDetailsText(*wifi));

    // A correct measurement has nothing to explain.
    auto wired = std::make_shared<CertificationDataItem>(*wifi);
    wired->interfaceType = 6;
    wired->interfaceSpeed = 1000000000;
    wired->fullDuplex = true;
    ASSERT_TRUE(wired->isCorrectMeasurement());
    vars.appCDI.set(wired);
    window->selectTab(2);
    child<QAbstractButton>(screen, "userHintsDetailsBtn")->click();
    // With nothing to explain, the details button leaves the window on tab 2.
    EXPECT_EQ(window->selectedTab(), 2);
    vars.appCDI.set(saved);
}

TEST_F(MainWindowTest, SessionUpdatesReachTheMeasurementScreen) {
    consented();
    auto window = makeWindow();
    QWidget* screen = window->screen(3);
    auto* gauge = child<SpeedIndicator>(screen, "speedIndicator");
    auto* downloadGraph = child<SpeedGraph>(screen, "downloadSpeedGraph");
    auto* uploadGraph = child<SpeedGraph>(screen, "uploadSpeedGraph");

    window->clearGraphs();
    window->selectTab(3);
    window->setTestStatusText("Preparing");
    window->rearrangeViewsBeforeTests();
    // Before a run, the gauge waits and shows the status text, and the download graph is hidden.
    EXPECT_EQ(gauge->modeValue(), SpeedIndicator::MODE_WAITING());
    EXPECT_EQ(gauge->value(), QStringLiteral("Preparing"));
    EXPECT_TRUE(downloadGraph->isHidden());

    // false shows the download graph and hides the upload graph. The call with true below shows
    // the upload graph.
    window->showTestPart(false);
    window->setTestStatus(40, 45.0, "75.00", "Mb/s", SpeedIndicator::MODE_TESTING());
    // Graph points arrive in kbit/s and are drawn divided by 1000, so 75000 becomes 75.0 and 20000
    // becomes 20.0.
    window->addDownloadGraphValue(75000.0);
    window->setPingLabel("12 ms", true);
    window->setDownloadResultLabel("75.00 Mb/s");
    EXPECT_FALSE(downloadGraph->isHidden());
    EXPECT_TRUE(uploadGraph->isHidden());
    EXPECT_EQ(gauge->progressValue(), 40);
    EXPECT_FLOAT_EQ(gauge->speedAngleValue(), 45.0f);
    EXPECT_EQ(gauge->value(), QStringLiteral("75.00"));
    EXPECT_EQ(gauge->unit(), QStringLiteral("Mb/s"));
    EXPECT_EQ(gauge->modeValue(), SpeedIndicator::MODE_TESTING());
    EXPECT_EQ(downloadGraph->values(), std::vector<double>{75.0});  // kbit/s in, Mb/s drawn
    EXPECT_EQ(child<QLabel>(screen, "pingLbl")->text(), QStringLiteral("12 ms"));
    EXPECT_EQ(child<QLabel>(screen, "downloadLbl")->text(), QStringLiteral("75.00 Mb/s"));

    window->showTestPart(true);
    window->addUploadGraphValue(20000.0);
    EXPECT_FALSE(uploadGraph->isHidden());
    EXPECT_EQ(uploadGraph->values(), std::vector<double>{20.0});
    window->clearGraphs();
    EXPECT_TRUE(downloadGraph->values().empty());
    EXPECT_TRUE(uploadGraph->values().empty());

    // The error text is set before tab 4 is shown and is still there when it appears. "Try again"
    // returns to the before-test tab 2.
    window->showError("failed here");
    window->selectTab(4);
    EXPECT_EQ(child<QLabel>(window->screen(4), "errorLbl")->text(), QStringLiteral("failed here"));
    child<QAbstractButton>(window->screen(4), "tryAgainBtn")->click();
    EXPECT_EQ(window->selectedTab(), 2);

    // The after-test link opens the detailed results page.
    window->rearrangeViewsAfterTests();
    auto* link = child<QLabel>(screen, "resultLinkLbl");
    // Emits the label's signal directly. The link text "x" does not decide the page: the opened
    // URL is the result-details page in the current language.
    QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, QStringLiteral("x")));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              webPageUrl(WebPage::resultDetails, ProgramGlobalVars::sharedInstance().lang.get()));
}

// The session names screens; the window knows where they sit in its stack.
TEST_F(MainWindowTest, SessionScreensMapToTheirPlaceInTheStack) {
    consented();
    auto window = makeWindow();
    const std::pair<SessionScreen, int> cases[] = {
        {SessionScreen::information, 0}, {SessionScreen::environmentCheck, 1},
        {SessionScreen::beforeTest, 2},  {SessionScreen::measurement, 3},
        {SessionScreen::error, 4},       {SessionScreen::update, 6},
        {SessionScreen::privacy, 11},    {SessionScreen::location, 12},
    };
    // Each session screen selects its fixed tab, checked one case at a time.
    for (const auto& [screen, tab] : cases) {
        window->showScreen(screen);
        EXPECT_EQ(window->selectedTab(), tab) << static_cast<int>(screen);
    }
}

// The window, not the session, turns the run's snapshot into the needle and the graphs.
TEST_F(MainWindowTest, RunSnapshotsDriveTheGaugeAndTheGraphs) {
    consented();
    auto window = makeWindow();
    QWidget* screen = window->screen(3);
    auto* gauge = child<SpeedIndicator>(screen, "speedIndicator");
    auto* downloadGraph = child<SpeedGraph>(screen, "downloadSpeedGraph");
    auto* uploadGraph = child<SpeedGraph>(screen, "uploadSpeedGraph");
    window->clearGraphs();
    window->selectTab(3);
    window->setTestStatusText("Preparing");

    RunSnapshot snapshot;
    snapshot.phase = RunPhase::download;
    snapshot.progressPercent = 30;
    snapshot.shownSpeed = 75.0;
    // measuring is still false, so the gauge stays in waiting mode with the status text even
    // though speed and progress are given.
    window->runProgress(snapshot);  // before the phase's first sample
    EXPECT_EQ(gauge->modeValue(), SpeedIndicator::MODE_WAITING());
    EXPECT_EQ(gauge->value(), QStringLiteral("Preparing"));

    snapshot.measuring = true;
    snapshot.graphPoint = 75000.0;
    // With measuring set, the mode, the progress, and a value formatted to two decimals ("75.00")
    // all reach the gauge.
    window->runProgress(snapshot);
    EXPECT_EQ(gauge->modeValue(), SpeedIndicator::MODE_TESTING());
    EXPECT_EQ(gauge->progressValue(), 30);
    // The needle angle comes from getSpeedAngle applied to the graph point in kbit/s, not from
    // shownSpeed.
    EXPECT_FLOAT_EQ(gauge->speedAngleValue(),
                    static_cast<float>(ProgramGlobalVars::getSpeedAngle(75000.0)));
    EXPECT_EQ(gauge->value(), QStringLiteral("75.00"));
    EXPECT_EQ(gauge->unit(), QStringLiteral("Mb/s"));
    EXPECT_EQ(downloadGraph->values(), std::vector<double>{75.0});

    snapshot.phase = RunPhase::upload;
    snapshot.shownSpeed = 3000.0;  // past the scale: the needle stops at its end
    snapshot.graphPoint = 3000000.0;
    window->runProgress(snapshot);
    EXPECT_FLOAT_EQ(gauge->speedAngleValue(), 240.0f);
    EXPECT_EQ(gauge->value(), QStringLiteral("3000.00"));
    // An upload point goes only to the upload graph: 3,000,000 kbit/s is drawn as 3000.0 and the
    // download graph keeps its 75.0.
    EXPECT_EQ(uploadGraph->values(), std::vector<double>{3000.0});
    EXPECT_EQ(downloadGraph->values(), std::vector<double>{75.0});
}

// Names and addresses from the service are shown, never interpreted as markup.
TEST_F(MainWindowTest, TextFromTheServiceIsShownAsItIs) {
    consented();
    auto window = makeWindow();
    // Text containing markup tags, used to show that labels and message boxes display it as plain
    // text.
    const std::string hostile = "<b>Operator</b><img src=\"x\"><a href=\"http://198.18.0.1/\">click</a>";
    // Every label of every screen and the title bar; only the result link is rich.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Skipped because it is the one label expected to hold a link.
        if (label->objectName() == QStringLiteral("resultLinkLbl")) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    window->setConnectionInfo(hostile);
    // Creates a message box that the window owns; after the settle it is found through
    // findChildren.
    window->showWarning("<i>title</i>", hostile);
    settle();
    // The label keeps the string exactly as given.
    EXPECT_EQ(child<QLabel>(window.get(), "connectionInfoLbl")->text(), QString::fromStdString(hostile));
    auto boxes = window->findChildren<QMessageBox*>();
    ASSERT_FALSE(boxes.empty());
    for (auto* box : boxes) EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

TEST_F(MainWindowTest, WebPagesHaveOneAddressEachAndLocalisedOnesWherePolishDiffers) {
    // Polish gets its own product and result-details pages. Other languages, such as de, use the
    // en page, and the operator site has a single address.
    EXPECT_NE(webPageUrl(WebPage::productSite, "pl"), webPageUrl(WebPage::productSite, "en"));
    EXPECT_NE(webPageUrl(WebPage::resultDetails, "pl"), webPageUrl(WebPage::resultDetails, "en"));
    EXPECT_EQ(webPageUrl(WebPage::resultDetails, "de"), webPageUrl(WebPage::resultDetails, "en"));
    EXPECT_EQ(webPageUrl(WebPage::operatorSite, "pl"), webPageUrl(WebPage::operatorSite, "en"));
    for (WebPage page : {WebPage::productSite, WebPage::operatorSite, WebPage::privacyPolicy,
                         WebPage::resultDetails, WebPage::installerDownload}) {
        // Every page is a valid https URL.
        const QUrl url = webPageUrl(page, "pl");
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    }
    // A fresh cache-busting suffix of 16 letters and digits each time.
    const QUrl first = webPageUrl(WebPage::installerDownload, "en");
    const QUrl second = webPageUrl(WebPage::installerDownload, "en");
    // The cache-busting value is everything after the first '=' of the query, which must start
    // with nc=.
    const QString nc = first.query().section(QLatin1Char('='), 1);
    EXPECT_TRUE(first.query().startsWith(QStringLiteral("nc=")));
    EXPECT_EQ(nc.size(), 16);
    for (QChar ch : nc)
        EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 128) << nc.toStdString();
    // Two calls in a row must give different suffixes.
    EXPECT_NE(first, second);

    auto window = makeWindow();
    // The website menu opens the product site in the current language.
    window->websiteMenuBtnClicked();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              webPageUrl(WebPage::productSite, ProgramGlobalVars::sharedInstance().lang.get()));
}

TEST_F(MainWindowTest, DebugButtonOnlyWithTheMarkerFileAndOneLogWindowAtATime) {
    consented();
    {
        // Built and destroyed before the marker file exists, so the button is hidden.
        auto window = makeWindow();
        EXPECT_TRUE(child(window.get(), "proBtn")->isHidden());
    }
    std::filesystem::create_directories(home / "Documents");
    // Only the file's existence matters here; it is written empty.
    std::ofstream(home / "Documents" / "debug_mode.txt") << "";
    auto window = makeWindow();
    EXPECT_FALSE(child(window.get(), "proBtn")->isHidden());

    child<QAbstractButton>(window.get(), "proBtn")->click();
    DebugWindowController* first = window->debugWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The same window pointer is handed to both the session and the environment check.
    EXPECT_EQ(window->session().logWindow.load(), first);
    EXPECT_EQ(window->session().environmentCheck().logWindow(), first);
    child<QAbstractButton>(window.get(), "proBtn")->click();
    EXPECT_EQ(window->debugWindow(), first);  // still open: no second window

    // After the log window is closed, a click gives a visible window that the session again points
    // to.
    first->close();
    child<QAbstractButton>(window.get(), "proBtn")->click();
    EXPECT_TRUE(window->debugWindow()->isVisible());
    EXPECT_EQ(window->session().logWindow.load(), window->debugWindow());
}

TEST_F(MainWindowTest, OnlyPressesOnTheTitleBarDragTheWindow) {
    consented();
    auto window = makeWindow();
    window->move(100, 100);
    // Presses at x=300 and the given y in window coordinates, moves by (30, 40) and releases. It
    // returns how far the window moved. The global points are the window position plus the local
    // point, as in a real press.
    auto drag = [&](int pressY) {
        const QPoint start = window->pos();
        const QPointF local(300, pressY);
        const QPointF global = QPointF(start) + local;
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(window.get(), &press);
        QMouseEvent move(QEvent::MouseMove, local + QPointF(30, 40), global + QPointF(30, 40),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(30, 40),
                            global + QPointF(30, 40), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &release);
        return window->pos() - start;
    };
    // Rows from 0 to kTitleBarHeight-1 drag the window; row kTitleBarHeight is the first row of
    // the screens and does not.
    EXPECT_EQ(drag(10), QPoint(30, 40));
    EXPECT_EQ(drag(ScreenLayout::kTitleBarHeight - 1), QPoint(30, 40));
    EXPECT_EQ(drag(ScreenLayout::kTitleBarHeight), QPoint(0, 0));  // first row of the screens
    EXPECT_EQ(drag(400), QPoint(0, 0));
}

// Start-ups below talk only to loopback: a fake host (no tool runs, no sweep)
// and a service address where nothing listens.
class MainWindowStartUpTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so this check stops the derived
        // setup too.
        if (HasFatalFailure()) return;
        consented();
        // Nothing listens on this port, so start-up requests to the service fail.
        closedPort = testing::closedLoopbackPort();
        api = std::make_unique<ScopedEnv>(
            "RATEMARK_API_URL", "http://127.0.0.1:" + std::to_string(closedPort) + "/api/macos/");
    }
    // After the window exists: its start resets these settings.
    void useLoopbackServerOnly() {
        // Custom server set to loopback on the closed port, with the environment check turned off.
        ratemark::LogStore::setUseCustomServer(true);
        ratemark::LogStore::setDontCheckEnvironment(true);
        ratemark::LogStore::setHost("127.0.0.1");
        ratemark::LogStore::setPort(std::to_string(closedPort));
    }

    // Session state, sweep recording and fake host sources for the start-up, scoped to the test.
    testing::CleanSessionState clean;
    testing::SweepRecorder sweep;
    testing::ScopedHostSources hosts{testing::desktopHost("127.0.0.1")};
    int closedPort = 0;
    std::unique_ptr<ScopedEnv> api;
};

TEST_F(MainWindowStartUpTest, TestujAfterARunPressesTestAgainAndAFailedInitWarns) {
    auto window = makeWindow();
    useLoopbackServerOnly();
    // As a finished run leaves the window.
    window->selectTab(3);
    window->rearrangeViewsAfterTests();
    window->setMenuTab(0);
    window->setMenuActive(true);
    child<QAbstractButton>(window.get(), "startMenuBtn")->click();
    // The start menu button after a finished run begins a start-up at once.
    EXPECT_TRUE(ProgramGlobalVars::sharedInstance().isInitActive);

    // waitForInit(0) polls without blocking, while waitWithEvents keeps the event loop running
    // with its default timeout.
    ASSERT_TRUE(waitWithEvents(
        [&] { return window->session().startup().waitForInit(std::chrono::milliseconds(0)); }));
    settle();
    EXPECT_EQ(window->selectedTab(), 0);
    QMessageBox* sheet = nullptr;
    // The last visible message box found is taken as the warning.
    for (auto* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible()) sheet = box;
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), languageText("Informacja"));
    EXPECT_EQ(sheet->text(), languageText("ProblemPolaczenia"));
    // A failed start-up ends on tab 0 with the connection-problem warning and the flag cleared.
    EXPECT_FALSE(ProgramGlobalVars::sharedInstance().isInitActive);
}

TEST_F(MainWindowStartUpTest, TestujWithoutAFinishedRunShowsTheBeforeTestScreen) {
    auto window = makeWindow();
    window->selectTab(3);
    window->rearrangeViewsBeforeTests();
    // Without the after-test layout, the start menu shows the before-test screen and starts no
    // start-up.
    window->startMenuBtnClicked();
    EXPECT_EQ(window->selectedTab(), 2);
    EXPECT_FALSE(ProgramGlobalVars::sharedInstance().isInitActive);
}

TEST_F(MainWindowStartUpTest, SpaceBarOnTheStartButtonStartsAndAMissingInitAnswerWarns) {
    // A null identity answer makes the start fail into the connection warning.
    ProgramGlobalVars::sharedInstance().appIDI.set(nullptr);
    auto window = makeWindow();
    window->show();
    window->selectTab(2);
    auto* start = child<QAbstractButton>(window->screen(2), "startBtn");
    // A Space press followed by a release on a focused button clicks it, as a user's key would.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(start, &press);
    QApplication::sendEvent(start, &release);
    ASSERT_TRUE(waitWithEvents(
        [&] {
            for (auto* box : window->findChildren<QMessageBox*>())
                if (box->isVisible() && box->text() == languageText("ProblemPolaczenia"))
                    return true;
            return false;
        },
        std::chrono::seconds(5)));
}

TEST_F(MainWindowStartUpTest, ClosingDuringAStartUpWaitsForItWithoutHanging) {
    auto window = makeWindow();
    useLoopbackServerOnly();
    // Starts the start-up directly, which sets isInitActive before the window is destroyed.
    window->session().startup().initApplication();
    ASSERT_TRUE(ProgramGlobalVars::sharedInstance().isInitActive);
    // The start-up waits on jobs of this event loop; the window must keep it
    // running while it waits.
    window.reset();
    // Destruction returns only after the start-up has finished and cleared the flag.
    EXPECT_FALSE(ProgramGlobalVars::sharedInstance().isInitActive);
}

}  // namespace
}  // namespace ratemark::ui
