#pragma once

#include <QWidget>

#include "state/LogWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ratemark::ui {

// The log window: the application log and the certification log as they
// grow while the window is open, and the (hidden) custom-server controls that
// drive the class-level settings of ratemark::LogStore.
// Widgets: "logTextView", "certLogTextView", "logLbl", "certLogLbl",
// "clearLogBtn", "hostLbl", "hostTextField", "portLbl", "portTextField",
// "userServerCheckBox", "environmentCheckBox".
class DebugWindowController final : public QWidget, public LogWindow {
    Q_OBJECT
  public:
    // Empties the stored logs, so the window shows only what is logged after
    // it opened.
    explicit DebugWindowController(QWidget* parent = nullptr);

    // LogWindow (called on the main queue).
    bool isVisible() const override { return QWidget::isVisible(); }
    void appendToAppLogView(const std::string& text) override;
    void appendToCertLogView(const std::string& text) override;
    void clearAppLogView() override;
    void clearCertLogView() override;

  private:
    void windowDidLoad();
    void clearLogBtnClicked();
    static void appendAndScroll(QPlainTextEdit* view, const std::string& text);

    QPlainTextEdit* logTextView_ = nullptr;
    QPlainTextEdit* certLogTextView_ = nullptr;
    QLabel* logLbl_ = nullptr;
    QLabel* certLogLbl_ = nullptr;
    QPushButton* clearLogBtn_ = nullptr;
    QLabel* hostLbl_ = nullptr;
    QLineEdit* hostTextField_ = nullptr;
    QLabel* portLbl_ = nullptr;
    QLineEdit* portTextField_ = nullptr;
    QCheckBox* userServerCheckBox_ = nullptr;
    QCheckBox* environmentCheckBox_ = nullptr;
};

}  // namespace ratemark::ui
