/*
 * Draws a progress line as two round-capped strokes: the full track in the background colour, then
 * the filled part over it. Both take their geometry from GaugeGeometry::progressLine for the
 * current width, height and percent.
 */
#include "ui/CustomProgressIndicator.h"

#include <QPainter>

#include "ui/GaugeGeometry.h"
#include "ui/WidgetPaint.h"

namespace ratemark::ui {

CustomProgressIndicator::CustomProgressIndicator(QWidget* parent)
    : QWidget(parent),
      bgColor_(WidgetPaint::color(palette::ice)),
      barColor_(WidgetPaint::color(palette::navy)) {}

void CustomProgressIndicator::setProgressValue(int value) {
    // Out-of-range values such as -5 or 150 keep the previous percent, yet a repaint is still
    // scheduled.
    if (value >= 0 && value <= 100) progress_ = value;
    update();
}

void CustomProgressIndicator::setProgressBarColor(const QColor& color) {
    barColor_ = color;
    update();
}

void CustomProgressIndicator::setProgressBgColor(const QColor& color) {
    bgColor_ = color;
    update();
}

void CustomProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double H = height();
    const ProgressLineLayout l = GaugeGeometry::progressLine(width(), H, progress_);
    // The track is painted first so that the fill lies on top of it.
    WidgetPaint::strokeLine(painter, l.track, bgColor_, Qt::RoundCap, H);
    WidgetPaint::strokeLine(painter, l.fill, barColor_, Qt::RoundCap, H);
}

}  // namespace ratemark::ui
