#pragma once

#include "ui/Screen.h"

class QLabel;

namespace ratemark::ui {

// A screen that nothing navigates to (index 8): an empty "authorizationLbl".
class AuthorizationViewController final : public Screen {
    Q_OBJECT
  public:
    explicit AuthorizationViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;

  private:
    QLabel* authorizationLbl_ = nullptr;
};

}  // namespace ratemark::ui
