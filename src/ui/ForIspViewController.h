#pragma once

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

// Screen 5: the offer for Internet providers. Widgets: "forIspLbl1",
// "forIspLbl2", "operatorSiteBtn" (titled with the operator's address).
class ForIspViewController final : public Screen {
    Q_OBJECT
  public:
    explicit ForIspViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // Text key whose text is the operator's web address.
    static constexpr const char* kOperatorAddressKey = "https://www.norvale.example/";

  private:
    QLabel* firstLbl_ = nullptr;
    QLabel* secondLbl_ = nullptr;
    QPushButton* operatorSiteBtn_ = nullptr;
};

}  // namespace ratemark::ui
