/*
 * Shows the update offer as a single column of heading, text and two buttons between equal
 * stretches, which keep the block vertically centred. The update button opens the installer
 * download page through the host, and the later button moves to the before-test screen. The texts
 * are reloaded each time the screen appears, and an announcement in the other language is made at
 * that point.
 */
#include "ui/UpdateViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

UpdateViewController::UpdateViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    // The wide side margins keep the heading and text away from the screen edges, and the buttons
    // sit between their own stretches so they stay centred horizontally.
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    headingLbl_ = new QLabel(this);
    headingLbl_->setObjectName(QStringLiteral("updateHeadingLbl"));
    headingLbl_->setAlignment(Qt::AlignHCenter);
    QFont headingFont = headingLbl_->font();
    // The heading is 1.6 times its inherited size, so a 10 pt default becomes 16 pt. The later
    // font pass changes only family and weight, so this size is kept.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingLbl_->setFont(headingFont);
    layout->addWidget(headingLbl_);
    textLbl_ = addTextLabel(layout, this, QStringLiteral("updateTextLbl"));
    textLbl_->setAlignment(Qt::AlignHCenter);
    layout->addSpacing(30);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    updateBtn_ = makeButton(this, QStringLiteral("updateBtn"));
    buttons->addWidget(updateBtn_);
    laterBtn_ = makeButton(this, QStringLiteral("laterBtn"));
    buttons->addWidget(laterBtn_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(updateBtn_, &QPushButton::clicked, this,
            [this] { this->host().openWebPage(WebPage::installerDownload); });
    connect(laterBtn_, &QPushButton::clicked, this,
            [this] { this->host().selectTab(beforeTestTab); });
    // The texts are filled before the font pass, which applies the light face to every label and
    // button at its current size.
    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void UpdateViewController::viewWillAppear() {
    reloadLanguageTexts();
    // No menu button is highlighted and the menu is disabled while the offer is shown.
    host().setMenuTab(noMenuTab);
    host().setMenuActive(false);
    // The announcement uses the reversed-language text, unlike the texts shown on screen.
    announceFromFocus(this, languageTextReversed("DostepnaNowaWersjaProgramu"));
}

void UpdateViewController::reloadLanguageTexts() {
    headingLbl_->setText(languageText("AktualizacjaNaglowek"));
    textLbl_->setText(languageText("DostepnaNowaWersja"));
    updateBtn_->setText(languageText("Aktualizuj"));
    laterBtn_->setText(languageText("Pozniej"));
}

}  // namespace ratemark::ui
