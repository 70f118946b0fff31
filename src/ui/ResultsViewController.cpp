/*
 * Shows the stored measurement results as a table with one delete button per row, or only a
 * no-results label when the store is empty. The column headers are separate labels in a grid above
 * a table whose own headers are hidden. The first five columns stretch in both, and the sixth
 * column and its grid slot are held at 40 pixels so the labels line up with the cells.
 * reloadResults reads every row from the injected database or the process-wide one, rebuilds the
 * table and switches which widgets are visible. viewWillAppear calls it each time, and each delete
 * calls it again.
 */
#include "ui/ResultsViewController.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "history/ResultsDatabase.h"
#include "host/DeviceInfoHelper.h"
#include "platform/CFormat.h"
#include "ui/Tabs.h"
#include "ui/ScreenAnnouncer.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {

// kHeaderKeys and kHeaderNames run parallel to headerLbls_ and to table columns 0 to 4;
// kDeleteColumn is 5, which puts the delete buttons just after them.
constexpr const char* kHeaderKeys[] = {"DataCzasWyniki", "TypPolaczeniaWyniki", "DownloadWyniki",
                                       "UploadWyniki", "PingWyniki"};
constexpr const char* kHeaderNames[] = {"dateHeaderLbl", "typeHeaderLbl", "downloadHeaderLbl",
                                        "uploadHeaderLbl", "pingHeaderLbl"};
constexpr int kDeleteColumn = 5;

// Divides by 1000.0, not 1000, so the fraction survives; e.g. 25500 kbps becomes 25.5 and is
// written with two decimals.
QString megabits(std::int32_t kbps) {
    return QString::fromStdString(cfmt::f(kbps / 1000.0, 2));
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Only ItemIsEnabled is set, so cells are neither selectable nor editable, in addition to the
    // table-wide NoSelection and NoEditTriggers.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

}  // namespace

ResultsViewController::ResultsViewController(ScreenHost& host, QWidget* parent)
    : Screen(host, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 20, 40, 20);
    headingLbl_ = new QLabel(this);
    headingLbl_->setObjectName(QStringLiteral("resultsHeadingLbl"));
    headingLbl_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(headingLbl_);

    // Own header labels (not the table's) so that they can be hidden and read
    // like every other label of the screen.
    auto* headers = new QGridLayout();
    for (std::size_t i = 0; i < headerLbls_.size(); ++i) {
        headerLbls_[i] = new QLabel(this);
        headerLbls_[i]->setObjectName(QString::fromLatin1(kHeaderNames[i]));
        headerLbls_[i]->setAlignment(Qt::AlignCenter);
        headerLbls_[i]->setWordWrap(true);
        headers->addWidget(headerLbls_[i], 0, static_cast<int>(i));
        headers->setColumnStretch(static_cast<int>(i), 1);
    }
    headers->setColumnMinimumWidth(kDeleteColumn, 40);
    layout->addLayout(headers);

    resultsTable_ = new QTableWidget(0, kDeleteColumn + 1, this);
    resultsTable_->setObjectName(QStringLiteral("resultsTable"));
    resultsTable_->horizontalHeader()->hide();
    resultsTable_->verticalHeader()->hide();
    resultsTable_->setSelectionMode(QAbstractItemView::NoSelection);
    resultsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable_->setShowGrid(false);
    for (int c = 0; c < kDeleteColumn; ++c) {
        resultsTable_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    }
    resultsTable_->horizontalHeader()->setSectionResizeMode(kDeleteColumn, QHeaderView::Fixed);
    resultsTable_->setColumnWidth(kDeleteColumn, 40);
    layout->addWidget(resultsTable_, 1);

    noResultsLbl_ = new QLabel(this);
    noResultsLbl_->setObjectName(QStringLiteral("noResultsLbl"));
    noResultsLbl_->setAlignment(Qt::AlignCenter);
    noResultsLbl_->setWordWrap(true);
    noResultsLbl_->hide();
    layout->addWidget(noResultsLbl_, 1);

    reloadLanguageTexts();
    setupFontsForView(this, true);
}

void ResultsViewController::viewWillAppear() {
    reloadLanguageTexts();
    reloadResults();
    host().setMenuTab(resultsMenuTab);
    host().setMenuActive(true);
    // Speaks the no-results text when the list is empty and the heading otherwise; isVisibleTo
    // reads the flags that reloadResults has just set, even while the screen itself is not yet
    // shown.
    announceFromFocus(
        this, noResultsLbl_->isVisibleTo(this) ? noResultsLbl_->text() : headingLbl_->text());
}

void ResultsViewController::reloadLanguageTexts() {
    headingLbl_->setText(languageText("Moje wyniki"));
    for (std::size_t i = 0; i < headerLbls_.size(); ++i) {
        headerLbls_[i]->setText(languageText(kHeaderKeys[i]));
    }
    noResultsLbl_->setText(languageText("Brak wynikow"));
}

void ResultsViewController::setDatabase(ResultsDatabase& database) {
    database_ = &database;
}

ResultsDatabase& ResultsViewController::database() const {
    // Uses the process-wide store until setDatabase is called; the pointer is not owned, so a
    // database passed in must outlive this screen.
    return database_ != nullptr ? *database_ : ResultsDatabase::database();
}

void ResultsViewController::reloadResults() {
    const std::vector<ResultItem> rows = database().getAllResults();
    resultsTable_->clearContents();
    // The row count follows the result count, so a shorter list drops the surplus rows.
    resultsTable_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ResultItem& row = rows[static_cast<std::size_t>(r)];
        QString date = QString::fromStdString(row.dateTime);
        // Each space becomes a line break, so the date and the time stack inside the cell;
        // resizeRowsToContents below makes the rows tall enough for both lines.
        date.replace(QLatin1Char(' '), QLatin1Char('\n'));
        resultsTable_->setItem(r, 0, cell(date));
        resultsTable_->setItem(
            r, 1,
            cell(QString::fromStdString(DeviceInfoHelper::typeIntToString(row.connectionType))));
        resultsTable_->setItem(r, 2, cell(megabits(row.download)));
        resultsTable_->setItem(r, 3, cell(megabits(row.upload)));
        resultsTable_->setItem(r, 4, cell(QString::fromStdString(cfmt::d(row.latency))));

        auto* deleteBtn = new QPushButton(QStringLiteral("✕"));
        deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
        deleteBtn->setFlat(true);
        deleteBtn->setCursor(Qt::PointingHandCursor);
        // The button shows only a symbol, so its accessible name joins the delete text with the
        // row's date to tell the rows apart for a screen reader.
        deleteBtn->setAccessibleName(QStringLiteral("%1 %2").arg(languageText("UsunWynik"), date));
        // Only the ID is captured, because row refers into a local vector that is gone once
        // reloadResults returns.
        const int resultID = row.resultID;
        connect(deleteBtn, &QPushButton::clicked, this,
                [this, resultID] { deleteResult(resultID); });
        resultsTable_->setCellWidget(r, kDeleteColumn, deleteBtn);
    }
    resultsTable_->resizeRowsToContents();

    // An empty result hides the heading, the headers and the table together, leaving only
    // noResultsLbl_.
    const bool empty = rows.empty();
    headingLbl_->setVisible(!empty);
    for (QLabel* header : headerLbls_) header->setVisible(!empty);
    resultsTable_->setVisible(!empty);
    noResultsLbl_->setVisible(empty);
}

void ResultsViewController::deleteResult(int resultID) {
    // The row's own button goes away with the reload; let its click finish first.
    QMetaObject::invokeMethod(
        this,
        [this, resultID] {
            // The queued call uses this screen as its context object, so Qt discards it if the
            // screen is destroyed before the event loop reaches it.
            database().deleteData(resultID);
            reloadResults();
        },
        Qt::QueuedConnection);
}

}  // namespace ratemark::ui
