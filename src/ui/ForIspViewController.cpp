/*
 * Lays out the offer screen for Internet providers as a vertical column: two centred text labels
 * and a link button, held in the middle by equal stretches above and below. Each appearance
 * reloads the texts, selects the provider menu tab, enables the menu and reads both texts aloud as
 * two sentences.
 */
#include "ui/ForIspViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

ForIspViewController::ForIspViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    firstLbl_ = addTextLabel(layout, this, QStringLiteral("forIspLbl1"));
    firstLbl_->setAlignment(Qt::AlignHCenter);
    secondLbl_ = addTextLabel(layout, this, QStringLiteral("forIspLbl2"));
    secondLbl_->setAlignment(Qt::AlignHCenter);
    layout->addSpacing(20);
    operatorSiteBtn_ = makeLinkButton(this, QStringLiteral("operatorSiteBtn"));
    layout->addWidget(operatorSiteBtn_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The button only asks the host to open the operator's page; the screen holds no address of
    // its own.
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
    // The key's translation is both the visible title and the first part of the accessible name,
    // which adds a note that a new tab opens.
    const QString title = languageText(kOperatorAddressKey);
    operatorSiteBtn_->setText(title);
    operatorSiteBtn_->setAccessibleName(
        QStringLiteral("%1 - %2").arg(title, languageText("OtwieraSieNowaKarta")));
}

}  // namespace ratemark::ui
