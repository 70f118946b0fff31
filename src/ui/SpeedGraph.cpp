/*
 * Keeps a growing list of speed samples and paints them as navy bars. addValue and clearView
 * change the list and schedule a repaint, and paintEvent asks GaugeGeometry::graphBars for fresh
 * bars from the current size and samples on every paint, so no layout is kept between paints.
 */
#include "ui/SpeedGraph.h"

#include <QPainter>

#include "ui/GaugeGeometry.h"
#include "ui/WidgetPaint.h"

namespace ratemark::ui {

SpeedGraph::SpeedGraph(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void SpeedGraph::addValue(double value) {
    values_.push_back(value);
    update();
}

void SpeedGraph::clearView() {
    values_.clear();
    update();
}

void SpeedGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor navy = WidgetPaint::color(palette::navy);
    const double H = height();
    for (const GraphBar& bar : GaugeGeometry::graphBars(width(), H, values_)) {
        if (bar.y1 <= bar.y0) continue;  // a zero-height bar leaves no mark
        // Bar ends are in view space; the widget height H is passed along so WidgetPaint can flip
        // them into Qt's top-down coordinates.
        WidgetPaint::strokeLine(painter, {{bar.x, bar.y0}, {bar.x, bar.y1}, bar.width}, navy,
                                Qt::FlatCap, H);
    }
}

}  // namespace ratemark::ui
