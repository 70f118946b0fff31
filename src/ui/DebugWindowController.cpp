/*
 * Builds a separate window with a custom-server row and two read-only log views, all at fixed
 * coordinates. The row's fields start from the process-wide LogStore settings and write back to
 * them on every edit. windowDidLoad runs at the end of construction: it empties the stored debug
 * logs, hides the custom-server row and moves the rest up by that row's height, shrinking the
 * window to match. The append and clear methods act only on the views; appends go to the end and
 * scroll to the bottom.
 */
#include "ui/DebugWindowController.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "state/LogStore.h"
#include "ui/UiText.h"

namespace ratemark::ui {

namespace {

using Settings = ratemark::LogStore;

constexpr int kWidth = 720;
constexpr int kHeight = 600;
// What the hidden custom-server row gives back to the logs.
constexpr int kCustomRowHeight = 30;
constexpr int kTextViewPointSize = 11;

// Shifts a widget up by `by` pixels and keeps its x. It closes the gap the hidden row leaves.
void moveUp(QWidget* widget, int by) {
    widget->move(widget->x(), widget->y() - by);
}

}  // namespace

DebugWindowController::DebugWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("debugWindow"));

    // Custom-server row at the top.
    hostLbl_ = new QLabel(this);
    hostLbl_->setObjectName(QStringLiteral("hostLbl"));
    hostLbl_->setGeometry(10, 10, 40, 24);
    hostTextField_ = new QLineEdit(this);
    hostTextField_->setObjectName(QStringLiteral("hostTextField"));
    hostTextField_->setGeometry(50, 10, 200, 24);
    portLbl_ = new QLabel(this);
    portLbl_->setObjectName(QStringLiteral("portLbl"));
    portLbl_->setGeometry(260, 10, 40, 24);
    portTextField_ = new QLineEdit(this);
    portTextField_->setObjectName(QStringLiteral("portTextField"));
    portTextField_->setGeometry(300, 10, 80, 24);
    userServerCheckBox_ = new QCheckBox(this);
    userServerCheckBox_->setObjectName(QStringLiteral("userServerCheckBox"));
    userServerCheckBox_->setGeometry(390, 10, 150, 24);
    environmentCheckBox_ = new QCheckBox(this);
    environmentCheckBox_->setObjectName(QStringLiteral("environmentCheckBox"));
    environmentCheckBox_->setGeometry(540, 10, 170, 24);

    // The two logs.
    logLbl_ = new QLabel(this);
    logLbl_->setObjectName(QStringLiteral("logLbl"));
    logLbl_->setGeometry(10, 44, 400, 22);
    clearLogBtn_ = new QPushButton(this);
    clearLogBtn_->setObjectName(QStringLiteral("clearLogBtn"));
    // Right-aligned: 720 - 110 = 610, so the 100 px button ends 10 px from the window's right
    // edge.
    clearLogBtn_->setGeometry(kWidth - 110, 40, 100, 26);
    logTextView_ = new QPlainTextEdit(this);
    logTextView_->setObjectName(QStringLiteral("logTextView"));
    logTextView_->setGeometry(10, 70, kWidth - 20, 290);
    certLogLbl_ = new QLabel(this);
    certLogLbl_->setObjectName(QStringLiteral("certLogLbl"));
    certLogLbl_->setGeometry(10, 368, 400, 22);
    certLogTextView_ = new QPlainTextEdit(this);
    certLogTextView_->setObjectName(QStringLiteral("certLogTextView"));
    // A height of kHeight - 404 = 196 fills the window below the 394 px top and leaves a 10 px
    // bottom margin.
    certLogTextView_->setGeometry(10, 394, kWidth - 20, kHeight - 404);
    // Both views are read-only and wrap at the widget width, so long log lines do not need
    // horizontal scrolling.
    for (QPlainTextEdit* view : {logTextView_, certLogTextView_}) {
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    // The size is fixed at 720×600 here; windowDidLoad takes the hidden row's height off it
    // afterwards.
    setFixedSize(kWidth, kHeight);

    setWindowTitle(languageText("UstawieniaLog"));
    logLbl_->setText(languageText("LogAplikacji"));
    certLogLbl_->setText(languageText("LogCertyfikacji"));
    clearLogBtn_->setText(languageText("WyczyscLogi"));
    hostLbl_->setText(languageText("SerwerHost"));
    portLbl_->setText(languageText("SerwerPort"));
    userServerCheckBox_->setText(languageText("UzyjWlasnegoSerwera"));
    environmentCheckBox_->setText(languageText("PominBadanieSrodowiska"));

    // The settings are process-wide: a new window shows what is in force.
    hostTextField_->setText(QString::fromStdString(Settings::getHost()));
    portTextField_->setText(QString::fromStdString(Settings::getPort()));
    userServerCheckBox_->setChecked(Settings::getUseCustomServer());
    environmentCheckBox_->setChecked(Settings::getDontCheckEnvironment());

    // The connections are made after the fields are filled, so loading the stored values does not
    // write them back through these handlers.
    connect(clearLogBtn_, &QPushButton::clicked, this, &DebugWindowController::clearLogBtnClicked);
    // Each keystroke writes the whole current text to LogStore, so empty and partial values are
    // stored as well; nothing is checked here.
    connect(hostTextField_, &QLineEdit::textChanged, this,
            [](const QString& text) { Settings::setHost(text.toStdString()); });
    connect(portTextField_, &QLineEdit::textChanged, this,
            [](const QString& text) { Settings::setPort(text.toStdString()); });
    connect(userServerCheckBox_, &QCheckBox::toggled, this,
            [](bool on) { Settings::setUseCustomServer(on); });
    connect(environmentCheckBox_, &QCheckBox::toggled, this,
            [](bool on) { Settings::setDontCheckEnvironment(on); });

    windowDidLoad();
}

void DebugWindowController::windowDidLoad() {
    // The stored debug logs are emptied each time a window is built, so a new window starts from
    // empty logs in LogStore as well as in its views.
    Settings::clearDebugLogs();

    QFont textFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    textFont.setPointSize(kTextViewPointSize);
    logTextView_->setFont(textFont);
    certLogTextView_->setFont(textFont);

    for (QWidget* control :
         std::initializer_list<QWidget*>{hostLbl_, hostTextField_, portLbl_, portTextField_,
                                         userServerCheckBox_, environmentCheckBox_}) {
        control->hide();
    }
    // Every widget below the row moves up 30 px: the log label from 44 to 14 and the certification
    // view from 394 to 364. The window height then becomes 570.
    for (QWidget* widget : std::initializer_list<QWidget*>{clearLogBtn_, certLogLbl_, logLbl_,
                                                           logTextView_, certLogTextView_}) {
        moveUp(widget, kCustomRowHeight);
    }
    setFixedSize(kWidth, kHeight - kCustomRowHeight);

    setupFontsForView(this, true);
}

void DebugWindowController::appendToAppLogView(const std::string& text) {
    appendAndScroll(logTextView_, text);
}

void DebugWindowController::appendToCertLogView(const std::string& text) {
    appendAndScroll(certLogTextView_, text);
}

void DebugWindowController::clearAppLogView() {
    logTextView_->clear();
}

void DebugWindowController::clearCertLogView() {
    certLogTextView_->clear();
}

void DebugWindowController::clearLogBtnClicked() {
    clearAppLogView();
    clearCertLogView();
}

// A cursor on the document inserts at the end no matter where the user's caret or selection is.
// The scrollbar is then pinned to its maximum so the newest text stays in view. No newline is
// added, so callers supply their own line breaks.
void DebugWindowController::appendAndScroll(QPlainTextEdit* view, const std::string& text) {
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

}  // namespace ratemark::ui
