// The information, consent, offer, update, hints, server-choice, history and
// authorisation screens on their own, hosted by a recording fake window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "fixtures.h"
#include "history/ResultsDatabase.h"
#include "host/DeviceInfoHelper.h"
#include "platform/UserDefaults.h"
#include "records/ApiServerItem.h"
#include "session/FirstScreen.h"
#include "session/SessionController.h"
#include "session/SessionView.h"
#include "state/ProgramGlobalVars.h"
#include "ui/AuthorizationViewController.h"
#include "ui/ForIspViewController.h"
#include "ui/LoadInfoViewController.h"
#include "ui/LocationViewController.h"
#include "ui/PrivacyViewController.h"
#include "ui/ResultsViewController.h"
#include "ui/SelectServerViewController.h"
#include "ui/UiText.h"
#include "ui/UpdateViewController.h"
#include "ui/UserHintsInfoViewController.h"

namespace ratemark::ui {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testsupport::child;
using testsupport::settle;

// Wall-clock seconds since the epoch, as a double. The "not now" timestamp is checked to lie
// between a reading taken before the click and one taken after it, with one second of slack on
// each side.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Session updates are not what these tests look at.
class SilentView final : public SessionView {};

// Records what the screens ask of the window.
class RecordingHost final : public ScreenHost {
  public:
    // Keeps the whole history of requested tabs, which the tests compare as a vector. It also
    // keeps the latest tab, so selectedTab reports back the tab a screen last switched to.
    void selectTab(int index) override {
        selected.push_back(index);
        current = index;
    }
    int selectedTab() const override { return current; }
    void setMenuTab(int tab) override { menuTab = tab; }
    void setMenuActive(bool active) override { menuActive = active; }
    void setMinimizeBtnEnabled(bool enabled) override { minimizeEnabled = enabled; }
    // The controller is built on first request and bound to the silent view, so a screen that
    // never asks for the session creates none.
    SessionController& session() override {
        if (!session_) session_ = std::make_unique<SessionController>(view_);
        return *session_;
    }
    void openWebPage(WebPage page) override { opened.push_back(page); }

    std::vector<int> selected;
    int current = -1;
    // The menu-state test resets this sentinel before each screen, so a value still at 99 means
    // the screen never called setMenuTab.
    int menuTab = 99;  // neither a menu button nor "none"
    bool menuActive = true;
    bool minimizeEnabled = true;
    std::vector<WebPage> opened;

  private:
    // Declared before session_, so it is constructed before the controller that receives it and
    // destroyed after it.
    SilentView view_;
    std::unique_ptr<SessionController> session_;
};

// Every test gets a private home; the persisted answers start unanswered.
class ScreensTest : public ::testing::Test {
  protected:
    // Fails before any screen is built if the defaults store lies outside the temp folder.
    // Otherwise it clears the privacy and location answers, so each test starts from "never
    // answered".
    void SetUp() override {
        ASSERT_TRUE(testsupport::resetConsentAnswers());
        // Texts compared below would all be empty without the tables.
        ASSERT_EQ(languageText("Wyniki").isEmpty(), false) << "no language tables found";
    }

    // Members are constructed in declaration order, so this temp folder exists before the
    // environment values built from its path are set.
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (home / "config").string()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", (home / "data").string()};
    ScopedEnv documentsEnv{"XDG_DOCUMENTS_DIR", (home / "Documents").string()};
    RecordingHost host;
};

// Privacy OK stores answer 1 and asks for tab 12. The policy link opens a page without selecting
// another tab. Location "not now" stores 2 plus a time and returns to tab 0. Continue stores 1.
TEST_F(ScreensTest, ConsentAnswersArePersistedWhenGivenAndLeadOn) {
    {
        PrivacyViewController privacy(host);
        child<QAbstractButton>(&privacy, "okBtn")->click();
        EXPECT_EQ(ProgramGlobalVars::readPrivacyPolicyShown(), 1);
        EXPECT_EQ(host.selected, std::vector<int>{12});
        child<QAbstractButton>(&privacy, "privacyPolicyLbl")->click();
        EXPECT_EQ(host.opened, std::vector<WebPage>{WebPage::privacyPolicy});
    }
    {
        // "not now" is remembered with its time, and asked again only later.
        LocationViewController location(host);
        // Read before the click, so the stored timestamp must not be earlier than this (less one
        // second).
        const double before = nowSeconds();
        child<QAbstractButton>(&location, "notNowLbl")->click();
        EXPECT_EQ(ProgramGlobalVars::readLocationScreenShown(), 2);
        EXPECT_GE(ProgramGlobalVars::readLocationScreenTimestamp(), before - 1);
        EXPECT_LE(ProgramGlobalVars::readLocationScreenTimestamp(), nowSeconds() + 1);
        EXPECT_EQ(host.selected.back(), 0);
        // Right after "not now" the stored time is recent, so the first screen chosen skips the
        // location question.
        EXPECT_EQ(FirstScreen::choose(), SessionScreen::information);
    }
    {
        LocationViewController location(host);
        // The timestamp is forced to zero before Continue. If the first screen is still
        // information afterwards, that comes from answer 1, not from a recent "not now".
        ProgramGlobalVars::writeLocationScreenTimestamp(0.0);
        child<QAbstractButton>(&location, "continueBtn")->click();
        // Lets any work the click queued on the event loop finish before the stored answer is
        // read.
        settle();
        EXPECT_EQ(ProgramGlobalVars::readLocationScreenShown(), 1);
        EXPECT_EQ(host.selected.back(), 0);
        // Continue is for good, whatever the timestamp says.
        EXPECT_EQ(FirstScreen::choose(), SessionScreen::information);
    }
}

// Each screen is built fresh and sent viewWillAppear. It must then set the menu tab and active
// flag from the table: -1/false for the screens outside the menu, and 2, 1 or 3 with the menu
// active for the others.
TEST_F(ScreensTest, EachScreenSetsItsMenuStateWhenItAppears) {
    using Factory = std::function<std::unique_ptr<Screen>(ScreenHost&)>;
    const struct {
        const char* name;
        Factory make;
        int menuTab;
        bool menuActive;
    } cases[] = {
        {"information", [](ScreenHost& h) { return std::make_unique<LoadInfoViewController>(h); },
         -1, false},
        {"update", [](ScreenHost& h) { return std::make_unique<UpdateViewController>(h); }, -1,
         false},
        {"privacy", [](ScreenHost& h) { return std::make_unique<PrivacyViewController>(h); }, -1,
         false},
        {"location", [](ScreenHost& h) { return std::make_unique<LocationViewController>(h); }, -1,
         false},
        {"authorisation",
         [](ScreenHost& h) { return std::make_unique<AuthorizationViewController>(h); }, -1, false},
        {"server choice",
         [](ScreenHost& h) { return std::make_unique<SelectServerViewController>(h); }, 2, true},
        {"history", [](ScreenHost& h) { return std::make_unique<ResultsViewController>(h); }, 1,
         true},
        {"for providers", [](ScreenHost& h) { return std::make_unique<ForIspViewController>(h); },
         3, true},
    };
    // One database serves the whole loop. The history screen is picked out by dynamic_cast because
    // it needs a database attached before it appears.
    TempDir dbDir;
    ResultsDatabase db((dbDir / "results.db").string());
    for (const auto& c : cases) {
        // Both values start opposite to what the case expects, so they match only if this screen
        // set them itself.
        host.menuTab = 99;
        host.menuActive = !c.menuActive;
        auto screen = c.make(host);
        if (auto* results = dynamic_cast<ResultsViewController*>(screen.get()))
            results->setDatabase(db);
        screen->viewWillAppear();
        settle();
        EXPECT_EQ(host.menuTab, c.menuTab) << c.name;
        EXPECT_EQ(host.menuActive, c.menuActive) << c.name;
    }
}

// Builds the three screens under "pl" and then "en". The caption must be hidden under "pl", shown
// under any other language, and italic in both.
TEST_F(ScreensTest, PublisherCaptionShowsOnlyOutsideThePolishLocalisation) {
    auto& lang = ProgramGlobalVars::sharedInstance().lang;
    // The shared language is saved here and written back after the loop, so later tests see the
    // language they started with.
    const std::string saved = lang.get();
    for (const char* language : {"pl", "en"}) {
        lang.set(language);
        PrivacyViewController privacy(host);
        LocationViewController location(host);
        LoadInfoViewController information(host);
        for (const Screen* screen :
             std::initializer_list<const Screen*>{&privacy, &location, &information}) {
            const auto* caption = child<QLabel>(screen, "publisherCaptionLbl");
            ASSERT_NE(caption, nullptr);
            // isVisibleTo judges visibility relative to the screen, so the caption can be checked
            // without showing any window.
            EXPECT_EQ(caption->isVisibleTo(screen), std::string(language) != "pl") << language;
            EXPECT_TRUE(caption->font().italic());
        }
    }
    lang.set(saved);
}

// The operator button's accessible name is its text plus " - " and the new-tab text. The update
// button opens the installer page without changing tabs. Both "later" and the hints screen's back
// button select tab 2.
TEST_F(ScreensTest, ButtonsOpenTheirPagesAndScreens) {
    ForIspViewController forIsp(host);
    auto* siteBtn = child<QAbstractButton>(&forIsp, "operatorSiteBtn");
    EXPECT_EQ(siteBtn->text(), languageText(ForIspViewController::kOperatorAddressKey));
    EXPECT_EQ(siteBtn->accessibleName(),
              siteBtn->text() + QStringLiteral(" - ") + languageText("OtwieraSieNowaKarta"));
    siteBtn->click();

    UpdateViewController update(host);
    child<QAbstractButton>(&update, "updateBtn")->click();
    EXPECT_EQ(host.opened,
              (std::vector<WebPage>{WebPage::operatorSite, WebPage::installerDownload}));
    // Opening the two pages selected no tab at all.
    EXPECT_TRUE(host.selected.empty());
    child<QAbstractButton>(&update, "laterBtn")->click();
    EXPECT_EQ(host.selected, std::vector<int>{2});

    UserHintsInfoViewController hints(host);
    // The description is shown unchanged, trailing blank lines included.
    hints.setDescription(QStringLiteral("Wi-Fi.\n\n"));
    EXPECT_EQ(child<QLabel>(&hints, "descriptionLbl")->text(), QStringLiteral("Wi-Fi.\n\n"));
    child<QAbstractButton>(&hints, "backBtn")->click();
    EXPECT_EQ(host.selected, (std::vector<int>{2, 2}));
}

// The shared state's servers for one test, put back afterwards.
class ServerListTest : public ScreensTest {
  protected:
    // Saves the shared server list and custom ID, then installs three servers: 250.4 km, 119.6 km,
    // and -1 for an unknown distance. The custom ID -1 is what choosing the automatic entry
    // stores.
    void SetUp() override {
        ScreensTest::SetUp();
        auto& vars = ProgramGlobalVars::sharedInstance();
        savedServers = vars.serversToTest.get();
        savedCustomID = vars.taskCustomID;
        vars.serversToTest.set({server(21, "NETIA KRAKÓW", "Kraków", 250.4),
                                server(22, "Orange", "Łódź", 119.6),
                                server(23, "Vectra", "Gdańsk", -1.0)});
        vars.taskCustomID = -1;
    }
    // Puts back the saved servers and ID, so tests that run later in the process see the earlier
    // shared state.
    void TearDown() override {
        auto& vars = ProgramGlobalVars::sharedInstance();
        vars.serversToTest.set(savedServers);
        vars.taskCustomID = savedCustomID;
    }

    // Builds a server with only the fields the list shows and filters on: ID, name, city and
    // distance.
    static ApiServerItemPtr server(std::int64_t id, const std::string& name,
                                   const std::string& city, double km) {
        auto item = std::make_shared<ApiServerItem>();
        item->serverID = id;
        item->name = name;
        item->city = city;
        item->distanceFromUserInKm = km;
        return item;
    }

    // Snapshot of every top-level row as its first three columns (name, city, distance text), so
    // whole lists compare in one check.
    static std::vector<QStringList> rows(QTreeWidget* list) {
        std::vector<QStringList> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            out.push_back({item->text(0), item->text(1), item->text(2)});
        }
        return out;
    }

    std::vector<ApiServerItemPtr> savedServers;
    std::int32_t savedCustomID = -1;
};

TEST_F(ServerListTest, ListsTheAutomaticEntryFirstThenTheMatchingServers) {
    SelectServerViewController screen(host);
    screen.viewWillAppear();
    auto* list = child<QTreeWidget>(&screen, "serverList");
    const QString automaticName = languageText("Automatycznie1");
    const QString automaticCity = languageText("Automatycznie2");
    EXPECT_EQ(rows(list), (std::vector<QStringList>{
                              {automaticName, automaticCity, ""},
                              {"NETIA KRAKÓW", "Kraków", "~250 km"},
                              {"Orange", "Łódź", "~120 km"},
                              {"Vectra", "Gdańsk", ""},
                          }));

    auto* search = child<QLineEdit>(&screen, "searchField");
    // Typing refilters at once, with no viewWillAppear. The match ignores case and diacritics:
    // "netia krak" finds "NETIA KRAKÓW", and "lodz" below finds "Łódź".
    search->setText(QStringLiteral("netia krak"));
    EXPECT_EQ(rows(list), (std::vector<QStringList>{{automaticName, automaticCity, ""},
                                                    {"NETIA KRAKÓW", "Kraków", "~250 km"}}));
    search->setText(QStringLiteral("lodz"));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Orange"));
    // With no match only the automatic entry is left. Clearing the field brings all four rows
    // back.
    search->setText(QStringLiteral("nowhere"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), automaticName);
    search->clear();
    EXPECT_EQ(list->topLevelItemCount(), 4);
}

TEST_F(ServerListTest, ChoosingAnEntrySetsTheServerAndReturnsToTheStartScreen) {
    SelectServerViewController screen(host);
    // Tab 9 is chosen only so that the screen's own switch to tab 2 stands out in the record.
    host.selectTab(9);
    screen.viewWillAppear();
    auto* list = child<QTreeWidget>(&screen, "serverList");
    ASSERT_EQ(list->topLevelItemCount(), 4);

    // Row 2 is Orange with ID 22. A click stores 22 and returns to tab 2.
    emit list->itemClicked(list->topLevelItem(2), 0);
    EXPECT_EQ(ProgramGlobalVars::sharedInstance().taskCustomID.load(), 22);
    EXPECT_EQ(host.selected, (std::vector<int>{9, 2}));
    // The activation that may follow the same click changes nothing more.
    emit list->itemActivated(list->topLevelItem(1), 0);
    EXPECT_EQ(ProgramGlobalVars::sharedInstance().taskCustomID.load(), 22);

    host.selectTab(9);
    // Activating the automatic row stores -1 again and also returns to tab 2.
    emit list->itemActivated(list->topLevelItem(0), 0);
    EXPECT_EQ(ProgramGlobalVars::sharedInstance().taskCustomID.load(), -1);
    EXPECT_EQ(host.selected.back(), 2);
}

// Each results test gets its own database file, created after its temp folder because of
// declaration order.
class ResultsScreenTest : public ScreensTest {
  protected:
    TempDir dbDir;
    ResultsDatabase db{(dbDir / "results.db").string()};
};

// Column 2 shows the fourth argument divided by 1000 with two decimals (94340 gives "94.34").
// Column 3 does the same with the fifth (35010 gives "35.01"). Column 4 shows the second argument.
TEST_F(ResultsScreenTest, ShowsRowsAndDeletingTheLastShowsNoResults) {
    ASSERT_TRUE(db.insertData(ResultItem(-1, 12, 3, 94340, 35010, DeviceInfoHelper::kTypeEthernet,
                                         "2026-03-05 14:07:09")));
    ASSERT_TRUE(db.insertData(
        ResultItem(-1, 7, 1, 500, 0, DeviceInfoHelper::kTypeWifi, "2026-03-06 09:00:00")));
    ResultsViewController screen(host);
    screen.setDatabase(db);
    // The screen is really shown, because isVisible, unlike isVisibleTo, is false for widgets
    // whose window is hidden.
    screen.show();
    screen.viewWillAppear();

    auto* table = child<QTableWidget>(&screen, "resultsTable");
    auto* noResults = child<QLabel>(&screen, "noResultsLbl");
    auto* heading = child<QLabel>(&screen, "resultsHeadingLbl");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(noResults->isVisible());
    const auto text = [&](int row, int column) { return table->item(row, column)->text(); };
    // Newest first.
    EXPECT_EQ(text(0, 0), QStringLiteral("2026-03-06\n09:00:00"));
    EXPECT_EQ(text(0, 1), QString::fromStdString(
                              DeviceInfoHelper::typeIntToString(DeviceInfoHelper::kTypeWifi)));
    EXPECT_EQ(text(0, 2), QStringLiteral("0.50"));
    EXPECT_EQ(text(0, 3), QStringLiteral("0.00"));
    EXPECT_EQ(text(0, 4), QStringLiteral("7"));
    EXPECT_EQ(text(1, 0), QStringLiteral("2026-03-05\n14:07:09"));
    EXPECT_EQ(text(1, 2), QStringLiteral("94.34"));
    EXPECT_EQ(text(1, 3), QStringLiteral("35.01"));
    EXPECT_EQ(text(1, 4), QStringLiteral("12"));

    for (int remaining = 2; remaining > 0; --remaining) {
        // The delete button is the cell widget in column 5. Row 0 is pressed each time, so each
        // press removes the current top row from both the database and the table.
        auto* deleteBtn = qobject_cast<QAbstractButton*>(table->cellWidget(0, 5));
        ASSERT_NE(deleteBtn, nullptr);
        deleteBtn->click();
        settle();
        EXPECT_EQ(db.getAllResults().size(), static_cast<std::size_t>(remaining - 1));
        EXPECT_EQ(table->rowCount(), remaining - 1);
    }
    // Once the last row is gone, the empty state replaces the table, the heading and every column
    // header.
    EXPECT_TRUE(noResults->isVisible());
    EXPECT_EQ(noResults->text(), languageText("Brak wynikow"));
    EXPECT_FALSE(heading->isVisible());
    EXPECT_FALSE(table->isVisible());
    for (const char* header : {"dateHeaderLbl", "typeHeaderLbl", "downloadHeaderLbl",
                               "uploadHeaderLbl", "pingHeaderLbl"}) {
        EXPECT_FALSE(child<QLabel>(&screen, header)->isVisible()) << header;
    }

    // A row stored later (a finished run) shows when the screen appears again.
    ASSERT_TRUE(db.insertData(
        ResultItem(-1, 9, 2, 1000, 1000, DeviceInfoHelper::kTypeEthernet, "2026-03-07 10:00:00")));
    // viewWillAppear reloads from the database, so a row stored behind the screen's back shows up
    // and the empty state hides again.
    screen.viewWillAppear();
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(table->isVisible());
    EXPECT_TRUE(heading->isVisible());
    EXPECT_FALSE(noResults->isVisible());
}

}  // namespace
}  // namespace ratemark::ui
