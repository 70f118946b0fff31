#pragma once

#include <QString>
#include <QWidget>

namespace ratemark::ui {

// The speed gauge: an arc over a non-linear 0..2500 Mb/s scale, the value and
// unit in the middle and the phase's progress line below.
class SpeedIndicator final : public QWidget {
    Q_OBJECT
  public:
    explicit SpeedIndicator(QWidget* parent = nullptr);

    static int MODE_WAITING() { return 0; }
    static int MODE_TESTING() { return 1; }

    // Each setter stores its value and repaints.
    void setSpeedAngle(float angle);
    void setProgress(int percent);
    void setValueText(const QString& text);
    void setUnitText(const QString& text);
    void setMode(int mode);

    // Degrees 0..240 of the arc.
    float speedAngleValue() const { return speedAngleValue_; }
    // MODE_WAITING, MODE_TESTING, or -1 (nothing in the middle).
    int modeValue() const { return modeValue_; }
    // Percent of the running phase.
    int progressValue() const { return progressValue_; }
    const QString& value() const { return value_; }
    const QString& unit() const { return unit_; }

    QSize sizeHint() const override { return {300, 300}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    float speedAngleValue_ = 0.0f;
    int modeValue_ = -1;
    int progressValue_ = 0;
    QString value_;
    QString unit_;
};

}  // namespace ratemark::ui
