/*
 * Builds a screen holding one centred label that starts empty. Each time the screen appears, the
 * label is cleared and the side menu is turned off.
 */
#include "ui/AuthorizationViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Tabs.h"
#include "ui/UiText.h"

namespace ratemark::ui {

AuthorizationViewController::AuthorizationViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    authorizationLbl_ = new QLabel(this);
    authorizationLbl_->setObjectName(QStringLiteral("authorizationLbl"));
    authorizationLbl_->setAlignment(Qt::AlignCenter);
    layout->addWidget(authorizationLbl_);
    setupFontsForView(this, true);
}

// Clearing on each appearance keeps earlier text off the screen. The menu is set to no tab and
// made inactive in that order.
void AuthorizationViewController::viewWillAppear() {
    authorizationLbl_->clear();
    host().setMenuTab(noMenuTab);
    host().setMenuActive(false);
}

}  // namespace ratemark::ui
