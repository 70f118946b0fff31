/*
 * Lays out the pre-test screen at fixed coordinates and keeps it in step with the shared state. On
 * each appearance it reloads the texts and shows the chosen server's name. It also rebuilds the
 * six hint rows from the conditions record in ProgramGlobalVars when such a record exists. The
 * session side drives setStartButtonReady and setConnectionInfo. The click handlers forward to the
 * session, the start-up or the server tab, and the details button emits detailsRequested for the
 * window to display.
 */
#include "ui/BeforeTestViewController.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include "records/CertificationDataItem.h"
#include "session/BeforeTestViewModel.h"
#include "session/SessionController.h"
#include "ui/Tabs.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Branding.h"
#include "ui/CircleButton.h"
#include "ui/Images.h"
#include "ui/ScreenLayout.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {

const QColor kNavy(15, 44, 108);
const QColor kHover(27, 69, 139, 230);
const QColor kLoadingGrey(150, 150, 150);

// Hint rows start 160 px from the top and sit 44 px apart, so the third row (index 2) is at 160 +
// 2·44 = 248.
constexpr int kRowTop = 160;
constexpr int kRowStep = 44;
constexpr int kIconSize = 28;

}  // namespace

BeforeTestViewController::BeforeTestViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    setFixedSize(ScreenLayout::kScreenWidth, ScreenLayout::kScreenHeight);

    addSmallLogo(this);

    titleLbl_ = new QLabel(this);
    titleLbl_->setObjectName(QStringLiteral("userHintsTitleLbl"));
    QFont titleFont = titleLbl_->font();
    titleFont.setPointSize(17);
    titleLbl_->setFont(titleFont);
    titleLbl_->setGeometry(80, 110, 470, 32);

    // Object names take a 1-based suffix, so index 0 gives "hintIcon1" and "hintLbl1".
    for (std::size_t i = 0; i < kHintRows; ++i) {
        const int top = kRowTop + static_cast<int>(i) * kRowStep;
        hintIcons_[i] = new QLabel(this);
        hintIcons_[i]->setObjectName(QStringLiteral("hintIcon%1").arg(i + 1));
        hintIcons_[i]->setGeometry(80, top, kIconSize, kIconSize);
        hintLabels_[i] = new QLabel(this);
        hintLabels_[i]->setObjectName(QStringLiteral("hintLbl%1").arg(i + 1));
        hintLabels_[i]->setGeometry(120, top, 400, kIconSize);
    }

    detailsBtn_ = new QPushButton(this);
    detailsBtn_->setObjectName(QStringLiteral("userHintsDetailsBtn"));
    detailsBtn_->setFlat(true);
    // kRowTop + 5·kRowStep = 380, which is the top of the sixth and last row, so the details
    // button sits at the right end of the verdict row.
    detailsBtn_->setGeometry(525, kRowTop + 5 * kRowStep, kIconSize, kIconSize);
    detailsBtn_->setIconSize(QSize(kIconSize - 4, kIconSize - 4));

    connectionInfoLbl_ = new QLabel(this);
    connectionInfoLbl_->setObjectName(QStringLiteral("connectionInfoLbl"));
    connectionInfoLbl_->setWordWrap(true);
    connectionInfoLbl_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connectionInfoLbl_->setGeometry(80, 440, 470, 50);

    startBtn_ = new CircleButton(this);
    startBtn_->setObjectName(QStringLiteral("startBtn"));
    startBtn_->setMouseEnterColor(kHover);
    startBtn_->setMouseExitColor(kNavy);
    startBtn_->setButtonText(QStringLiteral("START"));
    startBtn_->setFocusPolicy(Qt::StrongFocus);
    startBtn_->setGeometry(640, 110, 240, 240);

    selectServerBtn_ = makeLinkButton(this, QStringLiteral("selectServerBtn"));
    selectServerBtn_->setGeometry(560, 380, 400, 32);

    checkAgainBtn_ = makeButton(this, QStringLiteral("checkAgainBtn"));
    checkAgainBtn_->setGeometry(640, 430, 240, 40);

    publisherCaptionLbl_ = makePublisherCaption(this);
    publisherCaptionLbl_->setGeometry(0, ScreenLayout::kScreenHeight - 30,
                                      ScreenLayout::kScreenWidth, 20);

    connect(startBtn_, &QAbstractButton::clicked, this, &BeforeTestViewController::startBtnClicked);
    connect(checkAgainBtn_, &QPushButton::clicked, this,
            &BeforeTestViewController::checkAgainBtnClicked);
    connect(selectServerBtn_, &QPushButton::clicked, this,
            &BeforeTestViewController::selectServerBtnClicked);
    connect(detailsBtn_, &QPushButton::clicked, this,
            &BeforeTestViewController::userHintsDetailsBtnClicked);

    // Starts with an empty title, six blank rows and no details button, so nothing half-built
    // shows before the first appearance fills the rows.
    setUserHints(QString(), {}, false);
    reloadLanguageTexts();
    setupFontsForView(this, true);
    setupPublisherCaption(publisherCaptionLbl_);
}

void BeforeTestViewController::viewWillAppear() {
    reloadLanguageTexts();
    // When there is no conditions record yet, the hint rows keep whatever they were last set to.
    if (auto cdi = ProgramGlobalVars::sharedInstance().appCDI.get()) {
        setUserHints(QString::fromStdString(BeforeTestViewModel::userHintsTitle()),
                     BeforeTestViewModel::userHintRows(*cdi),
                     BeforeTestViewModel::detailsAvailable(*cdi));
    }
    showServerName();
    startBtn_->setFocus(Qt::OtherFocusReason);
    // The menu follows the buttons: it opens only once the start-up has ended.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // This runs from the event queue after viewWillAppear has returned. It therefore
            // checks checkAgainBtn's enabled state at that later moment, and while
            // setStartButtonReady(false) is in force the menu stays inactive.
            host().setMenuTab(testMenuTab);
            if (checkAgainBtn_->isEnabled()) host().setMenuActive(true);
        },
        Qt::QueuedConnection);
}

void BeforeTestViewController::reloadLanguageTexts() {
    // Texts are looked up by key, so calling this after a language switch retitles the buttons;
    // the server name is refreshed because its automatic label is localised too.
    checkAgainBtn_->setText(languageText("SprawdzPonownie").toUpper());
    checkAgainBtn_->setAccessibleName(languageText("SprawdzPonownieCzynnikiSrodowiskowe"));
    startBtn_->setAccessibleName(QStringLiteral("START, %1").arg(languageText("RozpocznijTest")));
    showServerName();
}

void BeforeTestViewController::setUserHints(const QString& title,
                                            const std::vector<UserHintRow>& rows,
                                            bool detailsAvailable) {
    titleLbl_->setText(title);
    for (std::size_t i = 0; i < kHintRows; ++i) {
        // Slots past rows.size() are blanked (text, icon and "good" flag), so a shorter list
        // clears the leftovers of a longer one. Entries past the sixth are ignored.
        const bool present = i < rows.size();
        hintLabels_[i]->setText(present ? QString::fromStdString(rows[i].text) : QString());
        hintIcons_[i]->setPixmap(
            present ? uiPixmap(rows[i].good ? "hint_good" : "hint_bad", QSize(kIconSize, kIconSize))
                    : QPixmap());
        // Absent rows get false.
        hintIcons_[i]->setProperty("good", present && rows[i].good);
    }
    detailsAvailable_ = detailsAvailable;
    if (detailsAvailable) {
        const QIcon icon = uiIcon("details");
        detailsBtn_->setIcon(icon);
        // When the "details" icon is null, the button shows "?" so that it still has visible
        // content.
        detailsBtn_->setText(icon.isNull() ? QStringLiteral("?") : QString());
        detailsBtn_->setCursor(Qt::PointingHandCursor);
    } else {
        detailsBtn_->setIcon(QIcon());
        detailsBtn_->setText(QString());
        detailsBtn_->setCursor(Qt::ArrowCursor);
    }
}

void BeforeTestViewController::setStartButtonReady(bool ready) {
    // While not ready, the button shows the loading text with grey in both its hover and rest
    // colours. With cursorEnabled off, hovering shows the arrow instead of the hand.
    startBtn_->setButtonText(ready ? QStringLiteral("START") : QStringLiteral("\u0141ADOWANIE"));
    startBtn_->setMouseEnterColor(ready ? kHover : kLoadingGrey);
    startBtn_->setMouseExitColor(ready ? kNavy : kLoadingGrey);
    startBtn_->setCursorEnabled(ready);
    checkAgainBtn_->setEnabled(ready);
    selectServerBtn_->setEnabled(ready);
}

void BeforeTestViewController::setConnectionInfo(const QString& text) {
    connectionInfoLbl_->setText(text);
}

void BeforeTestViewController::startBtnClicked() {
    // Each click handler returns at once while an init is running, so a start, a re-check or a
    // server change cannot overlap the start-up.
    if (ProgramGlobalVars::sharedInstance().isInitActive) return;
    host().session().startTestAction();
}

void BeforeTestViewController::checkAgainBtnClicked() {
    if (ProgramGlobalVars::sharedInstance().isInitActive) return;
    host().session().startup().initApplication();
}

void BeforeTestViewController::selectServerBtnClicked() {
    if (ProgramGlobalVars::sharedInstance().isInitActive) return;
    host().selectTab(selectServerTab);
}

void BeforeTestViewController::userHintsDetailsBtnClicked() {
    if (!detailsAvailable_) return;
    auto cdi = ProgramGlobalVars::sharedInstance().appCDI.get();
    // Nothing is emitted when the record is missing or reports a correct measurement, even though
    // detailsAvailable_ was set.
    if (!cdi || cdi->isCorrectMeasurement()) return;
    emit detailsRequested(QString::fromStdString(BeforeTestViewModel::userHintsDetailsText(*cdi)));
}

// getTestServerName gives "city - name" or the localised automatic text, so this is called both on
// appearance and on a language reload.
void BeforeTestViewController::showServerName() {
    selectServerBtn_->setText(
        QString::fromStdString(ProgramGlobalVars::sharedInstance().getTestServerName()));
}

}  // namespace ratemark::ui
