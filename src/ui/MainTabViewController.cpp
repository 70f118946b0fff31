/*
 * Builds and runs the main frameless window: a hand-placed title bar with the menu and window
 * buttons sits above a QStackedWidget that holds thirteen screens. The constructor creates the
 * AppDelegate and the SessionController, passing this window to the session. It hands the
 * session's start-up the delegate's CPU-load timer switch, builds the title bar and then the
 * screens, and finally picks the first screen in viewDidLoad. The screens and the session move
 * between pages through selectTab and showScreen, which change the stack page and then call that
 * screen's viewWillAppear. An optional log window is shared with the session and the environment
 * check while it exists. Destruction stops and waits for session work before freeing the session,
 * and only then the delegate.
 */
#include "ui/MainTabViewController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QWindow>

#include "app/AppDelegate.h"
#include "host/DeviceInfoHelper.h"
#include "session/FirstScreen.h"
#include "session/EnvironmentCheck.h"
#include "session/SessionController.h"
#include "ui/Tabs.h"
#include "state/LogStore.h"
#include "state/ProgramGlobalVars.h"
#include "ui/AuthorizationViewController.h"
#include "ui/BeforeTestViewController.h"
#include "ui/Branding.h"
#include "ui/DebugWindowController.h"
#include "ui/ErrorViewController.h"
#include "ui/ForIspViewController.h"
#include "ui/Images.h"
#include "ui/LoadInfoViewController.h"
#include "ui/LoadingViewController.h"
#include "ui/LocationViewController.h"
#include "ui/PrivacyViewController.h"
#include "ui/ResultsViewController.h"
#include "ui/ScreenLayout.h"
#include "ui/ScreenWidgets.h"
#include "ui/SelectServerViewController.h"
#include "ui/TestViewController.h"
#include "ui/UiText.h"
#include "ui/UpdateViewController.h"
#include "ui/UserHintsInfoViewController.h"
#include "ui/WebPages.h"

namespace ratemark::ui {

namespace {

// These two tables line up with menuButtons_: index 0 is start, 1 results, 2 server choice, 3
// for-ISP. The connects in buildTitleBar rely on the same order.
constexpr const char* kMenuKeys[] = {"Testuj", "Wyniki", "Wybierz serwer", "Dla ISP"};
constexpr const char* kMenuNames[] = {"startMenuBtn", "resultsMenuBtn", "selectServerMenuBtn",
                                      "forIspMenuBtn"};
// The menu buttons sit side by side from x = 350. The fourth one (i = 3) spans 350 + 3·110 = 680
// to 790, which ends just left of the version label at 795.
constexpr int kMenuLeft = 350;
constexpr int kMenuButtonWidth = 110;

// The rules are keyed by object name and by the dynamic "menuSelected" property. That property
// draws the dark underline on the highlighted button, which is why setMenuTab re-polishes each
// button after changing it.
const char* const kTitleBarStyle = R"(
#titleBar { background: white; border-bottom: 1px solid rgb(220, 226, 236); }
#titleBar QPushButton { border: none; border-bottom: 3px solid transparent; background: transparent; }
#titleBar QPushButton[menuSelected="true"] { border-bottom: 3px solid rgb(15, 44, 108); }
#titleBar QPushButton:disabled { color: rgb(150, 150, 150); }
#titleBar QLabel { color: rgb(15, 44, 108); }
#operatorLbl, #versionLbl { color: rgb(110, 110, 110); }
)";

// Each icon button is a 24×24 square at y = 13 with a 20×20 icon. Callers space them 32 px apart,
// at 897, 929 and 961.
QPushButton* makeIconButton(QWidget* parent, const char* name, const char* image, int left) {
    auto* button = makeButton(parent, QString::fromLatin1(name));
    button->setIcon(uiIcon(image));
    button->setIconSize(QSize(20, 20));
    button->setGeometry(left, 13, 24, 24);
    return button;
}

// The point size is set on a copy of the label's current font, so family and other attributes are
// kept. The caller supplies an absolute frame inside the title bar.
QLabel* makeTitleLabel(QWidget* parent, const char* name, int pointSize, const QRect& frame) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setGeometry(frame);
    return label;
}

}  // namespace

MainTabViewController::MainTabViewController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      appDelegate_(std::make_unique<AppDelegate>()),
      session_(std::make_unique<ratemark::SessionController>(*this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setFixedSize(ScreenLayout::kWindowWidth, ScreenLayout::kWindowHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    // The lambda keeps a raw delegate pointer. It stays valid because the destructor frees the
    // session before the delegate.
    appDelegate_->applicationDidFinishLaunching();
    AppDelegate* delegate = appDelegate_.get();
    session_->startup().setCpuLoadTimerControl(
        [delegate](bool on) { delegate->setCpuLoadTimerStatus(on); });

    // The title bar and the screens must exist before viewDidLoad, which touches the menu buttons,
    // proBtn_ and test_.
    buildTitleBar();
    buildScreens();
    keepLabelsPlain(this);
    // The screens chose their faces themselves.
    setupFontsForView(titleBar_, true);
    viewDidLoad();
}

// Order matters here. First, no start-up or run may still be running. Then the session's timers
// are stopped and the log window is detached, so the session holds no pointer to a deleted window.
// The second flush of queued calls runs any that were posted while the session was being
// destroyed.
MainTabViewController::~MainTabViewController() {
    drainSession();
    session_->setTestOperationsTimerStatus(false);
    session_->setTestMonitorTimerStatus(false);
    detachDebugWindow();
    // Jobs the session posted last still refer to it and to this window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    session_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    appDelegate_->setCpuLoadTimerStatus(false);
    appDelegate_.reset();
}

// There is no time-out: each loop repeats one-second waits until the start-up, and then the run,
// report that they are finished. Window destruction blocks until both end.
void MainTabViewController::drainSession() {
    auto& vars = ProgramGlobalVars::sharedInstance();
    // Only an active run is asked to stop through TEST_FORCE_STOP; a start-up still in progress is
    // simply waited out.
    if (session_->isRunActive()) vars.TEST_FORCE_STOP = true;
    // Neither waits on this event loop, so both are waited for without running it.
    constexpr auto kRound = std::chrono::seconds(1);
    while (!session_->startup().waitForInit(kRound)) {
    }
    while (!session_->waitForRun(kRound)) {
    }
}

void MainTabViewController::buildTitleBar() {
    titleBar_ = new QWidget(this);
    titleBar_->setObjectName(QStringLiteral("titleBar"));
    // Without this attribute a plain QWidget does not paint the background and border given in its
    // style sheet.
    titleBar_->setAttribute(Qt::WA_StyledBackground);
    titleBar_->setGeometry(0, 0, ScreenLayout::kWindowWidth, ScreenLayout::kTitleBarHeight);
    titleBar_->setStyleSheet(QString::fromLatin1(kTitleBarStyle));

    websiteMenuBtn_ = makeButton(titleBar_, QStringLiteral("websiteMenuBtn"));
    websiteMenuBtn_->setIcon(uiIcon("url_icon"));
    websiteMenuBtn_->setIconSize(QSize(30, 30));
    websiteMenuBtn_->setGeometry(10, 9, 32, 32);
    connect(websiteMenuBtn_, &QPushButton::clicked, this,
            &MainTabViewController::websiteMenuBtnClicked);

    // The product label spans x = 46 to 156, and the operator caption starts right after it. The
    // title label forms a second row under both, from y = 29.
    productLbl_ = makeTitleLabel(titleBar_, "productLbl", 15, QRect(46, 3, 110, 26));
    operatorLbl_ = makeTitleLabel(titleBar_, "operatorLbl", 9, QRect(156, 9, 180, 18));
    operatorLbl_->setText(operatorCaption());
    titleLbl_ = makeTitleLabel(titleBar_, "titleLbl", 9, QRect(48, 29, 300, 17));

    // Menu buttons are created directly rather than through makeButton, each with a 12-point font.
    // They start unhighlighted, with "menuSelected" set to false.
    for (std::size_t i = 0; i < menuButtons_.size(); ++i) {
        auto* button = new QPushButton(titleBar_);
        button->setObjectName(QString::fromLatin1(kMenuNames[i]));
        QFont font = button->font();
        font.setPointSize(12);
        button->setFont(font);
        button->setGeometry(kMenuLeft + static_cast<int>(i) * kMenuButtonWidth, 0, kMenuButtonWidth,
                            ScreenLayout::kTitleBarHeight);
        button->setProperty("menuSelected", false);
        menuButtons_[i] = button;
    }
    connect(menuButtons_[0], &QPushButton::clicked, this,
            &MainTabViewController::startMenuBtnClicked);
    connect(menuButtons_[1], &QPushButton::clicked, this,
            &MainTabViewController::resultsMenuBtnClicked);
    connect(menuButtons_[2], &QPushButton::clicked, this,
            &MainTabViewController::selectServerMenuBtnClicked);
    connect(menuButtons_[3], &QPushButton::clicked, this,
            &MainTabViewController::forIspMenuBtnClicked);

    // Right-aligned from x = 795 to 887, so the version text ends 10 px before the debug button at
    // 897.
    versionLbl_ = makeTitleLabel(titleBar_, "versionLbl", 8,
                                 QRect(795, 0, 92, ScreenLayout::kTitleBarHeight));
    versionLbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    proBtn_ = makeIconButton(titleBar_, "proBtn", "debug_btn", 897);
    minimizeBtn_ = makeIconButton(titleBar_, "minimizeBtn", "minimize_btn", 929);
    closeBtn_ = makeIconButton(titleBar_, "closeBtn", "close_btn", 961);
    connect(proBtn_, &QPushButton::clicked, this, &MainTabViewController::proBtnClicked);
    connect(minimizeBtn_, &QPushButton::clicked, this, &MainTabViewController::minimizeBtnClicked);
    connect(closeBtn_, &QPushButton::clicked, this, &MainTabViewController::closeBtnClicked);
}

// Each screen is stored at its tab index, and the loop adds them in array order, so stack page i
// is screens_[i]. selectTab uses one index for both, so it relies on that match.
void MainTabViewController::buildScreens() {
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("screenStack"));
    stack_->setGeometry(0, ScreenLayout::kTitleBarHeight, ScreenLayout::kScreenWidth,
                        ScreenLayout::kScreenHeight);

    screens_[loadInfoTab] = new LoadInfoViewController(*this, stack_);
    screens_[loadingTab] = loading_ = new LoadingViewController(*this, stack_);
    screens_[beforeTestTab] = beforeTest_ = new BeforeTestViewController(*this, stack_);
    screens_[testTab] = test_ = new TestViewController(*this, stack_);
    screens_[errorTab] = error_ = new ErrorViewController(*this, stack_);
    screens_[forIspTab] = new ForIspViewController(*this, stack_);
    screens_[updateTab] = new UpdateViewController(*this, stack_);
    screens_[hintsInfoTab] = hintsInfo_ = new UserHintsInfoViewController(*this, stack_);
    screens_[authorizationTab] = new AuthorizationViewController(*this, stack_);
    screens_[selectServerTab] = new SelectServerViewController(*this, stack_);
    screens_[resultsTab] = new ResultsViewController(*this, stack_);
    screens_[privacyTab] = new PrivacyViewController(*this, stack_);
    screens_[locationTab] = new LocationViewController(*this, stack_);
    for (Screen* screen : screens_) stack_->addWidget(screen);

    // The hint text from the before-test screen is copied into the hints screen before switching
    // to it, so that screen's viewWillAppear already sees the new description.
    connect(beforeTest_, &BeforeTestViewController::detailsRequested, this,
            [this](const QString& text) {
                hintsInfo_->setDescription(text);
                selectTab(hintsInfoTab);
            });
}

// The debug button is shown only when the debug-mode file exists. The queued lambda runs after the
// current call chain returns, that is, after the first screen's viewWillAppear. It then clears the
// menu highlight, disables the menu again and hides "test again", whatever that screen set.
void MainTabViewController::viewDidLoad() {
    setMenuActive(false);
    ratemark::LogStore::reset();
    setProBtnHidden(!DeviceInfoHelper::debugModeFileExists());
    showScreen(FirstScreen::choose());
    reloadLanguageTexts();
    QMetaObject::invokeMethod(
        this,
        [this] {
            setMenuTab(noMenuTab);
            setMenuActive(false);
            test_->setTestAgainHidden(true);
        },
        Qt::QueuedConnection);
}

void MainTabViewController::reloadLanguageTexts() {
    for (std::size_t i = 0; i < menuButtons_.size(); ++i) {
        menuButtons_[i]->setText(languageText(kMenuKeys[i]));
        menuButtons_[i]->setAccessibleName(languageText(kMenuKeys[i]));
    }
    // The leading space pads the product name away from the logo button.
    productLbl_->setText(QStringLiteral(" %1").arg(languageText("Ratemark")));
    titleLbl_->setText(languageText("NaglowekTekst"));
    versionLbl_->setText(QStringLiteral("%1: %2").arg(
        languageText("wersja"),
        QString::fromStdString(ProgramGlobalVars::sharedInstance().version.get())));
    // Each window button gets the same localised text as its tooltip and its accessible name.
    const std::pair<QPushButton*, const char*> described[] = {
        {closeBtn_, "ZamknijOkno"}, {minimizeBtn_, "MinimalizujOkno"}, {proBtn_, "UstawieniaLog"}};
    for (const auto& [button, key] : described) {
        button->setToolTip(languageText(key));
        button->setAccessibleName(languageText(key));
    }
    websiteMenuBtn_->setAccessibleName(QStringLiteral("%1 - %2").arg(
        languageText("Ratemark"), languageText("OtwieraSieNowaKarta")));
}

void MainTabViewController::setTitleLblText(const QString& text) {
    titleLbl_->setText(text);
}

void MainTabViewController::setProBtnHidden(bool hidden) {
    proBtn_->setHidden(hidden);
}

// An index outside 0..12 is ignored and nothing changes. The page switch comes before
// viewWillAppear, so the screen is already current when it updates itself.
void MainTabViewController::selectTab(int index) {
    if (index < 0 || index >= kScreenCount) return;
    stack_->setCurrentIndex(index);
    screens_[index]->viewWillAppear();
}

// Each session screen maps to one tab. A value outside these cases matches nothing, and the
// current page stays.
void MainTabViewController::showScreen(SessionScreen screen) {
    switch (screen) {
        case SessionScreen::information: return selectTab(loadInfoTab);
        case SessionScreen::environmentCheck: return selectTab(loadingTab);
        case SessionScreen::beforeTest: return selectTab(beforeTestTab);
        case SessionScreen::measurement: return selectTab(testTab);
        case SessionScreen::error: return selectTab(errorTab);
        case SessionScreen::update: return selectTab(updateTab);
        case SessionScreen::privacy: return selectTab(privacyTab);
        case SessionScreen::location: return selectTab(locationTab);
    }
}

// Only the measurement item highlights a menu button (testMenuTab); every other item clears the
// highlight.
void MainTabViewController::highlightMenu(SessionMenu item) {
    setMenuTab(item == SessionMenu::measurement ? testMenuTab : noMenuTab);
}

int MainTabViewController::selectedTab() const {
    return stack_->currentIndex();
}

void MainTabViewController::setMenuTab(int tab) {
    // Any tab outside 0..3 is stored as -1, and no button is highlighted. For example, 4 becomes
    // -1.
    menuTab_ = tab >= 0 && tab < static_cast<int>(menuButtons_.size()) ? tab : -1;
    for (std::size_t i = 0; i < menuButtons_.size(); ++i) {
        QPushButton* button = menuButtons_[i];
        button->setProperty("menuSelected", static_cast<int>(i) == menuTab_);
        // The style sheet reads the property only when the button is polished again.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void MainTabViewController::setMenuActive(bool active) {
    menuActive_ = active;
    for (QPushButton* button : menuButtons_) {
        // A disabled button ignores clicks, which is what blocks menu navigation, and the arrow
        // cursor shows that it does not take presses.
        button->setEnabled(active);
        button->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void MainTabViewController::setMinimizeBtnEnabled(bool enabled) {
    minimizeBtn_->setEnabled(enabled);
}

ratemark::SessionController& MainTabViewController::session() {
    return *session_;
}

void MainTabViewController::openWebPage(WebPage page) {
    ui::openWebPage(page);
}

Screen* MainTabViewController::screen(int index) const {
    // Returns null rather than failing for an index outside 0..12.
    return index >= 0 && index < kScreenCount ? screens_[index] : nullptr;
}

void MainTabViewController::startMenuBtnClicked() {
    // While the test screen offers "test again", the start button acts as that button instead of
    // going back to the before-test screen.
    if (selectedTab() == testTab && test_->isTestAgainVisible()) {
        test_->pressTestAgain();
        return;
    }
    selectTab(beforeTestTab);
}

void MainTabViewController::resultsMenuBtnClicked() {
    // Results and server choice are refused while initialisation is active. The for-ISP and start
    // buttons are not checked here.
    if (ProgramGlobalVars::sharedInstance().isInitActive) return;
    selectTab(resultsTab);
}

void MainTabViewController::selectServerMenuBtnClicked() {
    if (ProgramGlobalVars::sharedInstance().isInitActive) return;
    selectTab(selectServerTab);
}

void MainTabViewController::forIspMenuBtnClicked() {
    selectTab(forIspTab);
}

void MainTabViewController::websiteMenuBtnClicked() {
    openWebPage(WebPage::productSite);
}

void MainTabViewController::closeBtnClicked() {
    close();
}

void MainTabViewController::minimizeBtnClicked() {
    showMinimized();
}

void MainTabViewController::proBtnClicked() {
    // A visible log window is only brought to the front. A closed one still exists, because it is
    // hidden rather than deleted, so it falls through and is replaced.
    if (debugWindow_ && debugWindow_->isVisible()) {
        debugWindow_->raise();
        debugWindow_->activateWindow();
        return;
    }
    // A closed log window is replaced by a fresh one, which starts empty.
    detachDebugWindow();
    debugWindow_ = std::make_unique<DebugWindowController>();
    // If Qt deleted the window on close, debugWindow_ and the session's pointers would be left
    // dangling. This way the unique_ptr stays the only owner.
    debugWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    session_->logWindow = debugWindow_.get();
    session_->environmentCheck().setLogWindow(debugWindow_.get());
    debugWindow_->show();
}

void MainTabViewController::detachDebugWindow() {
    if (!debugWindow_) return;
    // Both the session and the environment check lose the pointer before the window is deleted.
    session_->logWindow = nullptr;
    session_->environmentCheck().setLogWindow(nullptr);
    debugWindow_.reset();
}

void MainTabViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Texts are set again each time the window is shown, including after it is restored from being
    // minimised.
    reloadLanguageTexts();
}

void MainTabViewController::closeEvent(QCloseEvent* event) {
    // Closing the window ends the program, the log window included.
    if (debugWindow_) debugWindow_->close();
    event->accept();
    QCoreApplication::quit();
}

void MainTabViewController::mousePressEvent(QMouseEvent* event) {
    // Only a left press at a height that ScreenLayout::startsWindowDrag accepts starts a drag. Any
    // other press goes to the base class.
    if (event->button() != Qt::LeftButton ||
        !ScreenLayout::startsWindowDrag(static_cast<int>(event->position().y()), height())) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window when it can; otherwise follow the mouse.
    if (QWindow* window = windowHandle(); window != nullptr && window->startSystemMove()) return;
    dragging_ = true;
    // Example: a press at global (500, 320) on a frame whose top-left is (400, 300) gives an
    // offset of (100, 20). A later move to (650, 400) then places the window at (550, 380).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainTabViewController::mouseMoveEvent(QMouseEvent* event) {
    // When the window manager's system move took over, dragging_ stays false, and move events pass
    // through untouched.
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
}

void MainTabViewController::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared on every release, whatever the button, so a drag never outlives the press that
    // started it.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ratemark::ui
