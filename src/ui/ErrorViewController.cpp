/*
 * Builds the fixed-size screen shown after a failed measurement: a centred wrapping label and a
 * button that returns to the before-test tab. On appearing it turns off both session timers,
 * focuses the button and announces the error heading. The label holds either the translated
 * generic text or whatever setErrorMessage last put there.
 */
#include "ui/ErrorViewController.h"

#include <QLabel>
#include <QPushButton>

#include "session/SessionController.h"
#include "ui/Tabs.h"
#include "ui/Branding.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenLayout.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

ErrorViewController::ErrorViewController(ScreenHost& host, QWidget* parent) : Screen(host, parent) {
    setFixedSize(ScreenLayout::kScreenWidth, ScreenLayout::kScreenHeight);

    addSmallLogo(this);

    errorLbl_ = new QLabel(this);
    errorLbl_->setObjectName(QStringLiteral("errorLbl"));
    errorLbl_->setAlignment(Qt::AlignCenter);
    errorLbl_->setWordWrap(true);
    QFont font = errorLbl_->font();
    font.setPointSize(22);
    errorLbl_->setFont(font);
    errorLbl_->setGeometry(150, 220, 700, 80);

    tryAgainBtn_ = makeButton(this, QStringLiteral("tryAgainBtn"));
    tryAgainBtn_->setGeometry(380, 340, 240, 44);
    connect(tryAgainBtn_, &QPushButton::clicked, this, &ErrorViewController::tryAgainBtnClicked);

    reloadLanguageTexts();
    setupFontsForView(this, true);
}

// Nothing here reloads the texts, so a message given to setErrorMessage before the screen appears
// stays visible.
void ErrorViewController::viewWillAppear() {
    // A failed or cancelled run leaves its timers to the screen that reports it.
    host().session().setTestOperationsTimerStatus(false);
    host().session().setTestMonitorTimerStatus(false);
    tryAgainBtn_->setFocus(Qt::OtherFocusReason);
    announceFromFocus(this, languageTextReversed("BladTestowaniaLacza"));
}

void ErrorViewController::reloadLanguageTexts() {
    // This replaces any message given through setErrorMessage, so after a language change the
    // generic text shows until a specific message is set again.
    errorLbl_->setText(languageText("WystapilBladPomiaru"));
    tryAgainBtn_->setText(languageText("SprobujPonownie"));
}

void ErrorViewController::setErrorMessage(const QString& text) {
    errorLbl_->setText(text);
}

void ErrorViewController::tryAgainBtnClicked() {
    host().selectTab(beforeTestTab);
}

}  // namespace ratemark::ui
