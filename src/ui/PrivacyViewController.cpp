/*
 * Builds the privacy notice screen and handles its two buttons. The block, between two stretches,
 * holds four word-wrapped labels, a left-aligned link button carrying the fifth text, the OK
 * button and the publisher caption. reloadLanguageTexts fills every text from the language tables.
 * The constructor calls it, and so does each viewWillAppear, which also clears the menu highlight
 * and announces all five texts joined together. OK records the notice as shown and selects the
 * location screen; the link asks the host to open the privacy policy page.
 */
#include "ui/PrivacyViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Tabs.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Branding.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

PrivacyViewController::PrivacyViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // The object names run privacyLbl1 to privacyLbl4, because i + 1 turns the zero-based
        // index into a one-based suffix.
        labels_[i] = addTextLabel(layout, this, QStringLiteral("privacyLbl%1").arg(i + 1));
    }
    privacyPolicyLbl_ = makeLinkButton(this, QStringLiteral("privacyPolicyLbl"), true);
    layout->addWidget(privacyPolicyLbl_, 0, Qt::AlignLeft);
    layout->addSpacing(30);
    okBtn_ = makeButton(this, QStringLiteral("okBtn"));
    layout->addWidget(okBtn_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    publisherCaptionLbl_ = makePublisherCaption(this);
    layout->addWidget(publisherCaptionLbl_);

    connect(okBtn_, &QPushButton::clicked, this, &PrivacyViewController::okBtnClicked);
    connect(privacyPolicyLbl_, &QPushButton::clicked, this,
            &PrivacyViewController::privacyPolicyClicked);
    reloadLanguageTexts();
    setupFontsForView(this, true);
    setupPublisherCaption(publisherCaptionLbl_);
}

void PrivacyViewController::viewWillAppear() {
    reloadLanguageTexts();
    host().setMenuTab(noMenuTab);
    host().setMenuActive(false);
    QString text;
    for (const char* key : {"PolitykaPrywatnosci1", "PolitykaPrywatnosci2", "PolitykaPrywatnosci3",
                            "PolitykaPrywatnosci4", "PolitykaPrywatnosci5"}) {
        text += languageText(key);
    }
    announceFromFocus(this, text);
}

void PrivacyViewController::reloadLanguageTexts() {
    const char* keys[] = {"PolitykaPrywatnosci1", "PolitykaPrywatnosci2", "PolitykaPrywatnosci3",
                          "PolitykaPrywatnosci4"};
    // keys has exactly four entries, one for each slot of labels_; the loop is bounded by labels_,
    // so a larger labels_ without more keys would index past the array.
    for (std::size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(languageText(keys[i]));
    privacyPolicyLbl_->setText(languageText("PolitykaPrywatnosci5"));
    okBtn_->setText(languageText("OkRozumiem"));
}

void PrivacyViewController::okBtnClicked() {
    ProgramGlobalVars::writePrivacyPolicyShown(1);
    host().selectTab(locationTab);
}

void PrivacyViewController::privacyPolicyClicked() {
    host().openWebPage(WebPage::privacyPolicy);
}

}  // namespace ratemark::ui
