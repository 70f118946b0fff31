/*
 * The location-consent screen: three text labels, a continue button and a "not now" link button,
 * centred between two stretches, with the publisher caption below. Either answer writes a
 * LocationScreenShown value to ProgramGlobalVars and sends the host to the load-info tab. Continue
 * also asks LocationService for one position fix. "Not now" also stores the current time. Texts
 * come from languageText and are set again every time the screen is about to appear, so a language
 * change shows up here.
 */
#include "ui/LocationViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "ui/Tabs.h"
#include "state/ProgramGlobalVars.h"
#include "ui/Branding.h"
#include "ui/LocationService.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {
// Answers kept under "LocationScreenShown".
constexpr long long kAnsweredContinue = 1;
constexpr long long kAnsweredNotNow = 2;
}  // namespace

LocationViewController::LocationViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 60, 80, 60);
    layout->addStretch(1);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // Object names run "locationLbl1" to "locationLbl3" because the loop index starts at zero
        // and the name uses i + 1.
        labels_[i] = addTextLabel(layout, this, QStringLiteral("locationLbl%1").arg(i + 1));
    }
    layout->addSpacing(30);
    continueBtn_ = makeButton(this, QStringLiteral("continueBtn"));
    layout->addWidget(continueBtn_, 0, Qt::AlignHCenter);
    notNowLbl_ = makeLinkButton(this, QStringLiteral("notNowLbl"));
    layout->addWidget(notNowLbl_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    publisherCaptionLbl_ = makePublisherCaption(this);
    layout->addWidget(publisherCaptionLbl_);

    connect(continueBtn_, &QPushButton::clicked, this, &LocationViewController::continueBtnClicked);
    connect(notNowLbl_, &QPushButton::clicked, this, &LocationViewController::notNowClicked);
    reloadLanguageTexts();
    setupFontsForView(this, true);
    setupPublisherCaption(publisherCaptionLbl_);
}

void LocationViewController::viewWillAppear() {
    reloadLanguageTexts();
    // With no highlighted and no enabled menu button, the only way off this screen is one of its
    // two answers.
    host().setMenuTab(noMenuTab);
    host().setMenuActive(false);
    // Only the second and third label texts are announced, joined without a separator; the first
    // label is not read out.
    announceFromFocus(this, languageText("Lokalizacja2") + languageText("Lokalizacja3"));
}

void LocationViewController::reloadLanguageTexts() {
    // The keys follow the order of labels_, and the array has exactly labels_.size() entries, so
    // keys[i] stays in range.
    const char* keys[] = {"Lokalizacja1", "Lokalizacja2", "Lokalizacja3"};
    for (std::size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(languageText(keys[i]));
    continueBtn_->setText(languageText("DALEJ"));
    notNowLbl_->setText(languageText("nie teraz"));
}

void LocationViewController::continueBtnClicked() {
    // The desktop has no separate permission prompt here: the position
    // source asks the user itself when it needs to.
    LocationService::requestOneFix();
    // The fix is requested before the answer is stored. A missing source or a failed fix does not
    // stop the answer from being recorded.
    ProgramGlobalVars::writeLocationScreenShown(kAnsweredContinue);
    host().selectTab(loadInfoTab);
}

void LocationViewController::notNowClicked() {
    // Seconds since the system clock's epoch as a double, fraction included, so sub-second
    // precision is kept.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ProgramGlobalVars::writeLocationScreenShown(kAnsweredNotNow);
    // Only this path writes the timestamp; continuing leaves any earlier timestamp as it was.
    ProgramGlobalVars::writeLocationScreenTimestamp(now);
    host().selectTab(loadInfoTab);
}

}  // namespace ratemark::ui
