#pragma once

#include <QWidget>
#include <vector>

namespace ratemark::ui {

// Bar chart of a phase's speed samples (Mb/s), one bar per sample, scaled to
// the largest; the first 30 samples are drawn.
class SpeedGraph final : public QWidget {
    Q_OBJECT
  public:
    explicit SpeedGraph(QWidget* parent = nullptr);

    // Appends a sample and repaints.
    void addValue(double value);
    // Drops every sample and repaints.
    void clearView();
    const std::vector<double>& values() const { return values_; }

    QSize sizeHint() const override { return {300, 60}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> values_;
};

}  // namespace ratemark::ui
