#pragma once

#include <QString>
#include <array>

#include "ui/Screen.h"

class QLabel;
class QPushButton;

namespace ratemark::ui {

class SpeedGraph;
class SpeedIndicator;

// Screen 3, the measurement: the gauge, the download and upload graphs, three
// result columns that move up after a run, the after-test texts and the
// test-again button.
// Widgets: "speedIndicator", "downloadSpeedGraph", "uploadSpeedGraph",
// "testServerBtn", "smallLogo", "largeLogo", "pingHeaderLbl", "downloadHeaderLbl",
// "uploadHeaderLbl", "pingSubHeaderLbl", "downloadSubHeaderLbl",
// "uploadSubHeaderLbl", "pingLbl", "downloadLbl", "uploadLbl", "afterTestLbl1"..
// "afterTestLbl3", "resultLinkLbl", "testAgainBtn", "publisherCaptionLbl",
// "testViewFocusBtn".
class TestViewController final : public Screen {
    Q_OBJECT
  public:
    explicit TestViewController(ScreenHost& host, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void reloadLanguageTexts() override;

    // The gauge in waiting mode with `text` in its middle.
    void setTestStatusText(const QString& text);
    // Forwards a monitor update to the gauge.
    void setTestStatus(int progressPercent, double angle, const QString& value, const QString& unit,
                       int mode);
    void clearGraphs();
    // Samples arrive in kbit/s; the graphs hold Mb/s.
    void addDownloadGraphValue(double kbps);
    void addUploadGraphValue(double kbps);
    void setPingLabel(const QString& text, bool visible);
    void setDownloadResultLabel(const QString& text);
    void setUploadResultLabel(const QString& text);

    // The layout of a run in progress, and the one after it.
    void rearrangeViewsBeforeTests();
    void rearrangeViewsAfterTests();
    // The second after-test line says the result is in the history, or that it is not.
    void setHistorySaved(bool saved);
    // Reveals the graph of the phase that starts (false download, true upload).
    void showTestPart(bool upload);

    bool isTestAgainVisible() const;
    void pressTestAgain();
    void setTestAgainHidden(bool hidden);

  private:
    enum Column { ping, download, upload, columnCount };

    void testAgainBtnClicked();
    void placeColumns(int headersOrigin, int subHeadersOrigin, int valuesOrigin);
    void placeAfterTestLabels(int firstOrigin);
    void showServerName();
    void setAfterTestVisible(bool visible);

    SpeedIndicator* speedIndicator_ = nullptr;
    SpeedGraph* downloadSpeedGraph_ = nullptr;
    SpeedGraph* uploadSpeedGraph_ = nullptr;
    QPushButton* testServerBtn_ = nullptr;
    QLabel* smallLogo_ = nullptr;
    QLabel* largeLogo_ = nullptr;
    std::array<QLabel*, columnCount> headers_{};
    std::array<QLabel*, columnCount> subHeaders_{};
    std::array<QLabel*, columnCount> values_{};
    std::array<QLabel*, 3> afterTestLabels_{};
    QLabel* resultLinkLbl_ = nullptr;
    QPushButton* testAgainBtn_ = nullptr;
    QLabel* publisherCaptionLbl_ = nullptr;
    QPushButton* focusBtn_ = nullptr;
    bool historySaved_ = true;
};

}  // namespace ratemark::ui
