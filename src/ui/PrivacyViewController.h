#pragma once

#include <array>

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 11: the privacy notice, shown at start-up until accepted.
// Widgets: "publisherCaptionLbl", "privacyLbl1".."privacyLbl4" (labels), "privacyPolicyLbl" (the
// fifth text, opens the privacy policy), "okBtn".
class PrivacyViewController final : public Screen {
    Q_OBJECT
  public:
    explicit PrivacyViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

  private:
    void okBtnClicked();
    void privacyPolicyClicked();

    std::array<QLabel*, 4> labels_{};
    QPushButton* privacyPolicyLbl_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QLabel* publisherCaptionLbl_ = nullptr;  // hidden for the Polish localisation
};

}  // namespace ratemark::ui
