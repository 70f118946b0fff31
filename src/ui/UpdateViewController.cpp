#include "ui/UpdateViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {
}

UpdateViewController::UpdateViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    headingLbl_ = new QLabel(this);
    headingLbl_->setObjectName(QStringLiteral("updateHeadingLbl"));
    headingLbl_->setAlignment(Qt::AlignHCenter);
    QFont headingFont = headingLbl_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingLbl_->setFont(headingFont);
    layout->addWidget(headingLbl_);
    textLbl_ = new QLabel(this);
    textLbl_->setObjectName(QStringLiteral("updateTextLbl"));
    textLbl_->setWordWrap(true);
    textLbl_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(textLbl_);
    layout->addSpacing(30);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    updateBtn_ = new QPushButton(this);
    updateBtn_->setObjectName(QStringLiteral("updateBtn"));
    updateBtn_->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(updateBtn_);
    laterBtn_ = new QPushButton(this);
    laterBtn_->setObjectName(QStringLiteral("laterBtn"));
    laterBtn_->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(laterBtn_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(updateBtn_, &QPushButton::clicked, this,
            [this] { this->host().openWebPage(WebPage::installerDownload); });
    connect(laterBtn_, &QPushButton::clicked, this,
            [this] { this->host().selectTab(beforeTestTab); });
    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void UpdateViewController::viewWillAppear() {
    reloadLanguageTexts();
    host().setMenuTab(noMenuTab);
    host().setMenuActive(false);
    announceFromFocus(this, languageTextReversed("DostepnaNowaWersjaProgramu"));
}

void UpdateViewController::reloadLanguageTexts() {
    headingLbl_->setText(languageText("AktualizacjaNaglowek"));
    textLbl_->setText(languageText("DostepnaNowaWersja"));
    updateBtn_->setText(languageText("Aktualizuj"));
    laterBtn_->setText(languageText("Pozniej"));
}

}  // namespace ratemark::ui
