#pragma once

#include <array>

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 0: what to mind before a measurement; its button starts the start-up
// sequence. Widgets: "loadInfoLbl1".."loadInfoLbl6", "loadInfoBtn",
// "publisherCaptionLbl".
class LoadInfoViewController final : public Screen {
    Q_OBJECT
  public:
    explicit LoadInfoViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

  private:
    void loadInfoBtnClicked();

    std::array<QLabel*, 6> labels_{};
    QPushButton* loadInfoBtn_ = nullptr;
    QLabel* publisherCaptionLbl_ = nullptr;  // hidden for the Polish localisation
};

}  // namespace ratemark::ui
