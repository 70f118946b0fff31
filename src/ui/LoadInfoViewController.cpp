/*
 * Shows the before-measurement advice as a column of text labels, an acknowledgement button and
 * the publisher caption. Appearing reloads the texts, hides the menu on a later event-loop turn
 * and reads every advice text aloud; the button hands control to the session's start-up sequence.
 */
#include "ui/LoadInfoViewController.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/SessionController.h"
#include "ui/Tabs.h"
#include "ui/Branding.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {
constexpr const char* kTextKeys[] = {"PrzedTestem1", "PrzedTestem2", "PrzedTestem3", "PrzedTestem4",
                                     "PrzedTestem5", "PrzedTestem6", "PrzedTestem7"};
}

LoadInfoViewController::LoadInfoViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 40, 80, 40);
    layout->addStretch(1);
    // Object names count from 1, so slot 0 is "loadInfoLbl1".
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        labels_[i] = addTextLabel(layout, this, QStringLiteral("loadInfoLbl%1").arg(i + 1));
    }
    layout->addSpacing(30);
    loadInfoBtn_ = makeButton(this, QStringLiteral("loadInfoBtn"));
    layout->addWidget(loadInfoBtn_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    publisherCaptionLbl_ = makePublisherCaption(this);
    layout->addWidget(publisherCaptionLbl_);

    connect(loadInfoBtn_, &QPushButton::clicked, this, &LoadInfoViewController::loadInfoBtnClicked);
    reloadLanguageTexts();
    setupFontsForView(this, true);
    setupPublisherCaption(publisherCaptionLbl_);
}

void LoadInfoViewController::viewWillAppear() {
    reloadLanguageTexts();
    // Queued, as the start-up that leads here may have set the menu just before.
    QMetaObject::invokeMethod(
        this,
        [this] {
            host().setMenuTab(noMenuTab);
            host().setMenuActive(false);
        },
        Qt::QueuedConnection);
    QString text;
    // The texts are joined in key order with no separator.
    for (const char* key : kTextKeys) text += languageText(key);
    announceFromFocus(this, text);
}

void LoadInfoViewController::reloadLanguageTexts() {
    loadInfoBtn_->setText(languageText("OkRozumiem"));
    for (std::size_t i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(languageText(kTextKeys[i]));
}

void LoadInfoViewController::loadInfoBtnClicked() {
    // Leaving this screen is up to the start-up sequence; the click itself selects no tab.
    host().session().startup().initApplication();
}

}  // namespace ratemark::ui
