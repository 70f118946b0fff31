#pragma once

#include <QString>
#include <array>
#include <vector>

#include "session/SessionView.h"
#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

class CircleButton;

// Screen 2: the measurement conditions as hint rows with good/bad icons, the
// connection line, and the buttons check-again, server choice and START.
// Widgets: "userHintsTitleLbl", "hintIcon1".."hintIcon6", "hintLbl1".."hintLbl6",
// "userHintsDetailsBtn", "connectionInfoLbl", "checkAgainBtn", "selectServerBtn",
// "startBtn", "publisherCaptionLbl".
class BeforeTestViewController final : public Screen {
    Q_OBJECT
  public:
    explicit BeforeTestViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // Title, the six rows (link, processor, link usage, VPN, power, verdict)
    // and whether the details button offers an explanation.
    void setUserHints(const QString& title, const std::vector<UserHintRow>& rows,
                      bool detailsAvailable);
    // false while the start-up runs: "loading" start button, other buttons off.
    void setStartButtonReady(bool ready);
    // "IP address: …\nProvider: …" under the hints.
    void setConnectionInfo(const QString& text);

  signals:
    // The details button was pressed: the window shows `text` on the hints screen.
    void detailsRequested(const QString& text);

  private:
    void startBtnClicked();
    void checkAgainBtnClicked();
    void selectServerBtnClicked();
    void userHintsDetailsBtnClicked();
    void showServerName();

    static constexpr std::size_t kHintRows = 6;

    QLabel* titleLbl_ = nullptr;
    std::array<QLabel*, kHintRows> hintIcons_{};
    std::array<QLabel*, kHintRows> hintLabels_{};
    QPushButton* detailsBtn_ = nullptr;
    QLabel* connectionInfoLbl_ = nullptr;
    QPushButton* checkAgainBtn_ = nullptr;
    QPushButton* selectServerBtn_ = nullptr;
    CircleButton* startBtn_ = nullptr;
    QLabel* publisherCaptionLbl_ = nullptr;
    bool detailsAvailable_ = false;
};

}  // namespace ratemark::ui
