#include "ui/ForIspViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/UiText.h"

namespace ratemark::ui {

ForIspViewController::ForIspViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    firstLbl_ = new QLabel(this);
    firstLbl_->setObjectName(QStringLiteral("forIspLbl1"));
    firstLbl_->setWordWrap(true);
    firstLbl_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(firstLbl_);
    secondLbl_ = new QLabel(this);
    secondLbl_->setObjectName(QStringLiteral("forIspLbl2"));
    secondLbl_->setWordWrap(true);
    secondLbl_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(secondLbl_);
    layout->addSpacing(20);
    operatorSiteBtn_ = new QPushButton(this);
    operatorSiteBtn_->setObjectName(QStringLiteral("operatorSiteBtn"));
    operatorSiteBtn_->setFlat(true);
    operatorSiteBtn_->setCursor(Qt::PointingHandCursor);
    operatorSiteBtn_->setStyleSheet(QStringLiteral("text-decoration: underline;"));
    layout->addWidget(operatorSiteBtn_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(operatorSiteBtn_, &QPushButton::clicked, this,
            [this] { this->host().openWebPage(WebPage::operatorSite); });
    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void ForIspViewController::viewWillAppear() {
    reloadLanguageTexts();
    host().setMenuTab(forIspMenuTab);
    host().setMenuActive(true);
    announceFromFocus(this, QStringLiteral("%1. %2.").arg(languageText("WieloplatformoweNarzedzia"),
                                                          languageText("DarmoweDodawanie")));
}

void ForIspViewController::reloadLanguageTexts() {
    firstLbl_->setText(languageText("WieloplatformoweNarzedzia"));
    secondLbl_->setText(languageText("DarmoweDodawanie"));
    const QString title = languageText(kOperatorAddressKey);
    operatorSiteBtn_->setText(title);
    operatorSiteBtn_->setAccessibleName(
        QStringLiteral("%1 - %2").arg(title, languageText("OtwieraSieNowaKarta")));
}

}  // namespace ratemark::ui
