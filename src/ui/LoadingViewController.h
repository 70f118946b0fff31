#pragma once

#include <QString>
#include <optional>

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

class CustomProgressIndicator;

// Screen 1: the environment check in progress, an information panel with two
// lines of text over a progress line. The check itself is the session's.
// Widgets: "infoPanelTopLbl", "infoPanelBottomLbl", "infoPanelProgress",
// "loadingViewFocusBtn".
class LoadingViewController final : public Screen {
    Q_OBJECT
  public:
    explicit LoadingViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // A missing text leaves its line as it is; a progress outside 0..100
    // leaves the bar as it is.
    void setInfoPanelValues(const std::optional<QString>& topText,
                            const std::optional<QString>& bottomText, int progress);
    int getInfoPanelProgress() const;

  private:
    QLabel* topTextLbl_ = nullptr;
    QLabel* bottomTextLbl_ = nullptr;
    CustomProgressIndicator* progressIndicator_ = nullptr;
    QPushButton* focusBtn_ = nullptr;
};

}  // namespace ratemark::ui
