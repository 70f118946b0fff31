/*
 * Drives the server choice screen. A search field filters a three-column list that
 * ServerListFilter builds from the session's servers, with the automatic entry always first. Each
 * text change rebuilds the list, and viewWillAppear rebuilds it too so it follows the session's
 * current servers. Choosing an entry passes its serverID, -1 for the automatic one, to the session
 * and moves to the before-test screen.
 */
#include "ui/SelectServerViewController.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "records/ApiServerItem.h"
#include "session/SessionController.h"
#include "ui/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/ServerListFilter.h"
#include "ui/UiText.h"

namespace ratemark::ui {

SelectServerViewController::SelectServerViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(60, 30, 60, 30);
    headingLbl_ = new QLabel(this);
    headingLbl_->setObjectName(QStringLiteral("selectServerHeadingLbl"));
    headingLbl_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(headingLbl_);
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setClearButtonEnabled(true);
    layout->addWidget(searchField_);
    serverList_ = new QTreeWidget(this);
    serverList_->setObjectName(QStringLiteral("serverList"));
    serverList_->setColumnCount(3);
    serverList_->setHeaderHidden(true);
    serverList_->setRootIsDecorated(false);
    serverList_->setSelectionMode(QAbstractItemView::SingleSelection);
    serverList_->setCursor(Qt::PointingHandCursor);
    serverList_->header()->setStretchLastSection(false);
    // Name and city share the spare width, and the distance column takes only the width of its
    // text, since stretching of the last section is turned off above.
    serverList_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    serverList_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    serverList_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(serverList_, 1);

    // textChanged also fires for the clear button and for changes made from code, so every change
    // to the field refreshes the list.
    connect(searchField_, &QLineEdit::textChanged, this,
            &SelectServerViewController::reloadServerList);
    connect(serverList_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { serverChosen(item); });
    connect(serverList_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { serverChosen(item); });
    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void SelectServerViewController::viewWillAppear() {
    reloadLanguageTexts();
    reloadServerList();
    host().setMenuTab(selectServerMenuTab);
    host().setMenuActive(true);
    announceFromFocus(this, languageText("WybierzPreferowanySerwer"));
}

void SelectServerViewController::reloadLanguageTexts() {
    headingLbl_->setText(languageText("WybierzPreferowanySerwer"));
}

void SelectServerViewController::reloadServerList() {
    // const auto takes a copy of the session's servers each time; the filter keeps their order and
    // keeps the automatic entry even when nothing matches.
    const auto servers = host().session().serversToTest();
    const auto entries = ServerListFilter::buildList(servers, searchField_->text().toStdString(),
                                                     ServerListFilter::automaticEntry());
    serverList_->clear();
    for (const auto& entry : entries) {
        auto* item = new QTreeWidgetItem(serverList_);
        item->setText(0, QString::fromStdString(entry->name));
        item->setText(1, QString::fromStdString(entry->city));
        item->setText(
            2, QString::fromStdString(ServerListFilter::distanceText(entry->distanceFromUserInKm)));
        // The ID is stored as a qlonglong under Qt::UserRole in column 0 and is read back the same
        // way in serverChosen.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(entry->serverID));
    }
}

void SelectServerViewController::serverChosen(QTreeWidgetItem* item) {
    // A click can also count as an activation; act on the first only.
    if (item == nullptr || host().selectedTab() != selectServerTab) return;
    const qlonglong serverID = item->data(0, Qt::UserRole).toLongLong();
    host().session().chooseServer(serverID);
    host().selectTab(beforeTestTab);
}

}  // namespace ratemark::ui
