/*
 * Builds a screen with a plain-text description and a back button, centred vertically between two
 * equal stretches. The description comes from outside through setDescription, and only the button
 * caption follows the language. viewWillAppear refreshes the caption and announces whatever
 * description text was last set.
 */
#include "ui/UserHintsInfoViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ScreenWidgets.h"
#include "ui/UiText.h"

namespace ratemark::ui {

UserHintsInfoViewController::UserHintsInfoViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(80, 40, 80, 40);
    layout->addStretch(1);
    descriptionLbl_ = addTextLabel(layout, this, QStringLiteral("descriptionLbl"));
    // Plain text shows the description literally, so any markup characters in it are never read as
    // rich text.
    descriptionLbl_->setTextFormat(Qt::PlainText);
    layout->addSpacing(20);
    backBtn_ = makeButton(this, QStringLiteral("backBtn"));
    layout->addWidget(backBtn_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Because `this` is passed as the context object, Qt drops the connection when the screen is
    // destroyed, so the lambda never runs on a dead screen.
    connect(backBtn_, &QPushButton::clicked, this,
            [this] { this->host().selectTab(beforeTestTab); });
    // The caption is set at construction as well, so the button is not blank before the first
    // viewWillAppear.
    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void UserHintsInfoViewController::viewWillAppear() {
    reloadLanguageTexts();
    announceFromFocus(this, descriptionLbl_->text());
}

// The description is left alone here: a language switch keeps whatever setDescription last gave
// it.
void UserHintsInfoViewController::reloadLanguageTexts() {
    backBtn_->setText(languageText("Powrot"));
}

void UserHintsInfoViewController::setDescription(const QString& text) {
    descriptionLbl_->setText(text);
}

}  // namespace ratemark::ui
