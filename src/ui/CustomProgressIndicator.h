#pragma once

#include <QColor>
#include <QWidget>

namespace ratemark::ui {

// Thick progress line with round ends (the loading screen's progress bar).
class CustomProgressIndicator final : public QWidget {
    Q_OBJECT
  public:
    explicit CustomProgressIndicator(QWidget* parent = nullptr);

    // Stores 0..100 (anything else is ignored) and repaints either way.
    void setProgressValue(int value);
    void setProgressBarColor(const QColor& color);
    void setProgressBgColor(const QColor& color);

    // Percent 0..100.
    int progress() const { return progress_; }
    QColor barColor() const { return barColor_; }
    QColor bgColor() const { return bgColor_; }

    QSize sizeHint() const override { return {300, 12}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int progress_ = 0;
    QColor bgColor_;
    QColor barColor_;
};

}  // namespace ratemark::ui
