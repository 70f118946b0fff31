/*
 * Builds the fixed-size loading screen: a small logo, two text lines and a progress indicator over
 * an invisible focus button that serves as the screen reader target. The session fills the panel
 * through setInfoPanelValues and reads the bar back with getInfoPanelProgress. Appearing hides the
 * menu, focuses and announces, and may request one location fix.
 */
#include "ui/LoadingViewController.h"

#include <QLabel>
#include <QPushButton>

#include "ui/Tabs.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Branding.h"
#include "ui/CustomProgressIndicator.h"
#include "ui/LocationService.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenLayout.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {
constexpr long long kLocationAllowed = 1;  // "LocationScreenShown" after the continue button
}

LoadingViewController::LoadingViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    setFixedSize(ScreenLayout::kScreenWidth, ScreenLayout::kScreenHeight);

    addSmallLogo(this);

    // A focus target for screen readers only: no role, no ring, covers the panel.
    focusBtn_ = makeFocusButton(this, QStringLiteral("loadingViewFocusBtn"));
    // Clearing the description leaves the accessible name from reloadLanguageTexts as what
    // identifies the button.
    focusBtn_->setAccessibleDescription(QString());
    focusBtn_->setGeometry(200, 200, 600, 220);

    topTextLbl_ = new QLabel(this);
    topTextLbl_->setObjectName(QStringLiteral("infoPanelTopLbl"));
    topTextLbl_->setAlignment(Qt::AlignCenter);
    topTextLbl_->setWordWrap(true);
    QFont topFont = topTextLbl_->font();
    topFont.setPointSize(20);
    topTextLbl_->setFont(topFont);
    topTextLbl_->setGeometry(150, 230, 700, 60);

    bottomTextLbl_ = new QLabel(this);
    bottomTextLbl_->setObjectName(QStringLiteral("infoPanelBottomLbl"));
    bottomTextLbl_->setAlignment(Qt::AlignCenter);
    QFont bottomFont = bottomTextLbl_->font();
    bottomFont.setPointSize(14);
    bottomTextLbl_->setFont(bottomFont);
    bottomTextLbl_->setGeometry(150, 295, 700, 30);

    progressIndicator_ = new CustomProgressIndicator(this);
    progressIndicator_->setObjectName(QStringLiteral("infoPanelProgress"));
    progressIndicator_->setGeometry(250, 350, 500, 14);

    // The labels and the indicator overlap the focus button's area; letting mouse events pass
    // through them sends clicks to the widget underneath.
    for (QWidget* shown :
         {static_cast<QWidget*>(topTextLbl_), static_cast<QWidget*>(bottomTextLbl_),
          static_cast<QWidget*>(progressIndicator_)}) {
        shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void LoadingViewController::viewWillAppear() {
    reloadLanguageTexts();
    host().setMenuTab(noMenuTab);
    host().setMenuActive(false);
    focusBtn_->setFocus(Qt::OtherFocusReason);
    announceFromFocus(this, languageText("BadanieCzynnikowSrodowiskaOpis"));
    // The check runs behind this screen: a good moment for a fresh position,
    // when the user allowed it.
    if (ProgramGlobalVars::readLocationScreenShown() == kLocationAllowed)
        LocationService::requestOneFix();
}

void LoadingViewController::reloadLanguageTexts() {
    focusBtn_->setAccessibleName(languageText("CentralnaCzesc"));
}

void LoadingViewController::setInfoPanelValues(const std::optional<QString>& topText,
                                               const std::optional<QString>& bottomText,
                                               int progress) {
    // nullopt keeps the current text while an empty string clears the line, so
    // setInfoPanelValues(std::nullopt, QString(), 40) blanks only the bottom line and moves the
    // bar to 40.
    if (topText) topTextLbl_->setText(*topText);
    if (bottomText) bottomTextLbl_->setText(*bottomText);
    // Any value outside 0..100, such as -1, leaves the bar alone, so the texts can change without
    // touching the progress.
    if (progress >= 0 && progress <= 100) progressIndicator_->setProgressValue(progress);
}

int LoadingViewController::getInfoPanelProgress() const {
    return progressIndicator_->progress();
}

}  // namespace ratemark::ui
