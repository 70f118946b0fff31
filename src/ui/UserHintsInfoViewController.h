#pragma once

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 7: why the conditions are not those of a correct measurement.
// Widgets: "descriptionLbl", "backBtn" ("Powrot").
class UserHintsInfoViewController final : public Screen {
    Q_OBJECT
  public:
    explicit UserHintsInfoViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // Fills the description label (the details text of the before-test screen).
    void setDescription(const QString& text);

  private:
    QLabel* descriptionLbl_ = nullptr;
    QPushButton* backBtn_ = nullptr;
};

}  // namespace ratemark::ui
