#pragma once

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 6: a newer version is available. Widgets: "updateHeadingLbl",
// "updateTextLbl", "updateBtn", "laterBtn".
class UpdateViewController final : public Screen {
    Q_OBJECT
  public:
    explicit UpdateViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

  private:
    QLabel* headingLbl_ = nullptr;
    QLabel* textLbl_ = nullptr;
    QPushButton* updateBtn_ = nullptr;
    QPushButton* laterBtn_ = nullptr;
};

}  // namespace ratemark::ui
