#include "ui/PrivacyViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/Tabs.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Branding.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {
}

PrivacyViewController::PrivacyViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        labels_[i] = new QLabel(this);
        labels_[i]->setObjectName(QStringLiteral("privacyLbl%1").arg(i + 1));
        labels_[i]->setWordWrap(true);
        layout->addWidget(labels_[i]);
    }
    privacyPolicyLbl_ = new QPushButton(this);
    privacyPolicyLbl_->setObjectName(QStringLiteral("privacyPolicyLbl"));
    privacyPolicyLbl_->setFlat(true);
    privacyPolicyLbl_->setCursor(Qt::PointingHandCursor);
    privacyPolicyLbl_->setStyleSheet(
        QStringLiteral("text-decoration: underline; text-align: left;"));
    layout->addWidget(privacyPolicyLbl_, 0, Qt::AlignLeft);
    layout->addSpacing(30);
    okBtn_ = new QPushButton(this);
    okBtn_->setObjectName(QStringLiteral("okBtn"));
    okBtn_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(okBtn_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    publisherCaptionLbl_ = new QLabel(this);
    publisherCaptionLbl_->setObjectName(QStringLiteral("publisherCaptionLbl"));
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
