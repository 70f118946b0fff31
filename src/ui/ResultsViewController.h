#pragma once

#include <array>

#include "ui/Screen.h"

class QLabel;
class QTableWidget;

namespace ratemark {
class ResultsDatabase;
}

namespace ratemark::ui {

// Screen 10: the history of results with a delete control per row. Widgets:
// "resultsHeadingLbl", the column headers "dateHeaderLbl", "typeHeaderLbl",
// "downloadHeaderLbl", "uploadHeaderLbl", "pingHeaderLbl", the list
// "resultsTable" (a "deleteBtn" in each row's last cell) and "noResultsLbl".
class ResultsViewController final : public Screen {
    Q_OBJECT
  public:
    explicit ResultsViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // The store to list; the process-wide one unless set (tests use their own).
    void setDatabase(ResultsDatabase& database);
    // Reads the rows again and shows them, or "Brak wynikow" when there are none.
    void reloadResults();

  private:
    ResultsDatabase& database() const;
    void deleteResult(int resultID);

    ResultsDatabase* database_ = nullptr;
    QLabel* headingLbl_ = nullptr;
    std::array<QLabel*, 5> headerLbls_{};
    QTableWidget* resultsTable_ = nullptr;
    QLabel* noResultsLbl_ = nullptr;
};

}  // namespace ratemark::ui
