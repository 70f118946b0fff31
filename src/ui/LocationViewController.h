#pragma once

#include <array>

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 12: asks whether the location may be used. Widgets:
// "locationLbl1".."locationLbl3", "continueBtn" ("DALEJ"), "notNowLbl",
// "publisherCaptionLbl".
class LocationViewController final : public Screen {
    Q_OBJECT
  public:
    explicit LocationViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

  private:
    void continueBtnClicked();
    void notNowClicked();

    std::array<QLabel*, 3> labels_{};
    QPushButton* continueBtn_ = nullptr;
    QPushButton* notNowLbl_ = nullptr;
    QLabel* publisherCaptionLbl_ = nullptr;  // hidden for the Polish localisation
};

}  // namespace ratemark::ui
