#pragma once

#include "ui/Screen.h"

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace ratemark::ui {

// Screen 9: the user picks a server (or the automatic choice). Widgets:
// "selectServerHeadingLbl", "searchField", "serverList" (columns: name, city,
// distance; each item holds its serverID under Qt::UserRole).
class SelectServerViewController final : public Screen {
    Q_OBJECT
  public:
    explicit SelectServerViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // Rebuilds the list from the shared state's servers and the search text.
    void reloadServerList();

  private:
    void serverChosen(QTreeWidgetItem* item);

    QLabel* headingLbl_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QTreeWidget* serverList_ = nullptr;
};

}  // namespace ratemark::ui
