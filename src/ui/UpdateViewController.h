#pragma once

#include <QString>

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

    // "<base>?nc=<16 random letters and digits>": the suffix defeats caches
    // between the user and the download.
    static QString installerAddress(const QString& base);

private:
    QLabel* headingLbl_ = nullptr;
    QLabel* textLbl_ = nullptr;
    QPushButton* updateBtn_ = nullptr;
    QPushButton* laterBtn_ = nullptr;
};

}  // namespace ratemark::ui
