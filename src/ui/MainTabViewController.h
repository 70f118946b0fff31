#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "session/SessionView.h"
#include "ui/Screen.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ratemark {
class AppDelegate;
}

namespace ratemark::ui {

class BeforeTestViewController;
class DebugWindowController;
class ErrorViewController;
class LoadingViewController;
class TestViewController;
class UserHintsInfoViewController;

// The main window: a frameless window with its own title bar (logo, product
// label, operator caption, menu, version, debug/minimise/close buttons) over a
// stack of thirteen full-window screens. It owns the toolkit-free session
// controller and shows what the session posts: every SessionView call is
// routed to the screen that displays it.
//
// Widgets: "startMenuBtn", "resultsMenuBtn", "selectServerMenuBtn",
// "forIspMenuBtn" (property "menuSelected" marks the highlighted one),
// "websiteMenuBtn", "productLbl", "operatorLbl", "titleLbl", "versionLbl",
// "proBtn", "minimizeBtn", "closeBtn", "screenStack".
class MainTabViewController final : public QWidget, public ScreenHost, public SessionView {
    Q_OBJECT
  public:
    static constexpr int kScreenCount = 13;

    // Builds the window and its screens and chooses the first screen.
    explicit MainTabViewController(QWidget* parent = nullptr);
    // Lets a start-up or run in flight end first (it may wait on the event
    // loop), then drops the session before the screens it talks to.
    ~MainTabViewController() override;

    // ScreenHost, and the frame calls of SessionView.
    void selectTab(int index) override;
    void showScreen(SessionScreen screen) override;
    void highlightMenu(SessionMenu item) override;
    int selectedTab() const override;
    void setMenuTab(int tab) override;
    void setMenuActive(bool active) override;
    void setMinimizeBtnEnabled(bool enabled) override;
    ratemark::SessionController& session() override;
    void openWebPage(WebPage page) override;

    // SessionView: the screens' updates.
    void setInfoPanelValues(const std::optional<std::string>& top,
                            const std::optional<std::string>& bottom, int progress) override;
    void showWarning(const std::string& title, const std::string& text) override;
    void setStartButtonReady(bool ready) override;
    void setConnectionInfo(const std::string& text) override;
    void setUserHints(const std::string& title, const std::vector<UserHintRow>& rows,
                      bool detailsAvailable) override;
    void speak(const std::string& text) override;
    void runPhaseStarted(RunPhase phase) override;
    void runProgress(const RunSnapshot& snapshot) override;
    // Told of every phase the session announces (an unattended run measures them).
    void setRunPhaseObserver(std::function<void(RunPhase)> observer) {
        runPhaseObserver_ = std::move(observer);
    }
    void setTestStatusText(const std::string& text) override;
    void setTestStatus(int progressPercent, double angle, const std::string& value,
                       const std::string& unit, int mode) override;
    void clearGraphs() override;
    void addDownloadGraphValue(double kbps) override;
    void addUploadGraphValue(double kbps) override;
    void setPingLabel(const std::string& text, bool visible) override;
    void setDownloadResultLabel(const std::string& text) override;
    void setUploadResultLabel(const std::string& text) override;
    void rearrangeViewsBeforeTests() override;
    void showTestPart(bool upload) override;
    void rearrangeViewsAfterTests() override;
    void setHistorySaved(bool saved) override;
    void showError(const std::string& message) override;

    // Title bar.
    void reloadLanguageTexts();
    void setTitleLblText(const QString& text);
    void setProBtnHidden(bool hidden);

    // Menu and title-bar actions.
    void startMenuBtnClicked();
    void resultsMenuBtnClicked();
    void selectServerMenuBtnClicked();
    void forIspMenuBtnClicked();
    void websiteMenuBtnClicked();
    void closeBtnClicked();
    void minimizeBtnClicked();
    void proBtnClicked();

    Screen* screen(int index) const;
    // Highlighted menu button (-1 none) and whether the menu takes presses.
    int menuTab() const { return menuTab_; }
    bool menuActive() const { return menuActive_; }
    // The open log window, if any.
    DebugWindowController* debugWindow() const { return debugWindow_.get(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void buildTitleBar();
    void buildScreens();
    void viewDidLoad();
    void detachDebugWindow();
    // Runs the main-queue jobs until no start-up or run of the session is left.
    void drainSession();

    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<ratemark::SessionController> session_;

    QWidget* titleBar_ = nullptr;
    QPushButton* websiteMenuBtn_ = nullptr;
    QLabel* productLbl_ = nullptr;
    QLabel* operatorLbl_ = nullptr;
    QLabel* titleLbl_ = nullptr;
    QLabel* versionLbl_ = nullptr;
    std::array<QPushButton*, 4> menuButtons_{};
    QPushButton* proBtn_ = nullptr;
    QPushButton* minimizeBtn_ = nullptr;
    QPushButton* closeBtn_ = nullptr;

    QStackedWidget* stack_ = nullptr;
    std::array<Screen*, kScreenCount> screens_{};
    LoadingViewController* loading_ = nullptr;
    BeforeTestViewController* beforeTest_ = nullptr;
    TestViewController* test_ = nullptr;
    ErrorViewController* error_ = nullptr;
    UserHintsInfoViewController* hintsInfo_ = nullptr;

    std::unique_ptr<DebugWindowController> debugWindow_;

    int menuTab_ = -1;
    bool menuActive_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;  // press position relative to the window's top-left corner
    std::function<void(RunPhase)> runPhaseObserver_;  // may be empty
};

}  // namespace ratemark::ui
