#pragma once

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 4: a measurement failed. Appearing ends the run's timers; the button
// goes back to the before-test screen.
// Widgets: "errorLbl", "tryAgainBtn".
class ErrorViewController final : public Screen {
    Q_OBJECT
  public:
    explicit ErrorViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // The message under the heading (the run's error text).
    void setErrorMessage(const QString& text);

  private:
    void tryAgainBtnClicked();

    QLabel* errorLbl_ = nullptr;
    QPushButton* tryAgainBtn_ = nullptr;
};

}  // namespace ratemark::ui
