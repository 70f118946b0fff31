/*
 * Paints the speed gauge from five stored values: arc angle, progress percent, value text, unit
 * text and mode. Each setter stores its value and schedules a repaint. paintEvent builds a
 * GaugeGeometry from the current size and takes every shape from it: the arc for the angle, the
 * ticks, the scale labels and, in testing mode, the progress track and fill. Shapes come back in
 * view space and are flipped into Qt coordinates with the widget height. The middle shows value
 * and unit in testing mode, only the value in waiting mode, and nothing for any other mode, such
 * as the initial -1.
 */
#include "ui/SpeedIndicator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/GaugeGeometry.h"
#include "ui/WidgetPaint.h"

namespace ratemark::ui {

// With auto-fill on and a white Window colour, Qt clears the widget to white before each
// paintEvent, so the painting needs no background of its own.
SpeedIndicator::SpeedIndicator(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void SpeedIndicator::setSpeedAngle(float angle) {
    speedAngleValue_ = angle;
    update();
}

void SpeedIndicator::setProgress(int percent) {
    progressValue_ = percent;
    update();
}

void SpeedIndicator::setValueText(const QString& text) {
    value_ = text;
    update();
}

void SpeedIndicator::setUnitText(const QString& text) {
    unit_ = text;
    update();
}

void SpeedIndicator::setMode(int mode) {
    modeValue_ = mode;
    update();
}

namespace {

// Draws `text` with its lower-left corner at `origin` (view space).
void drawTextAt(QPainter& painter, const QString& text, GPoint origin, const QFontMetricsF& fm,
                double height) {
    // The box is exactly the size of the text, so centring the text inside it puts its lower-left
    // corner on `origin`. TextDontClip keeps glyphs that overhang the advance visible.
    const QRectF box = WidgetPaint::rectAt(origin, fm.horizontalAdvance(text), fm.height(), height);
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
}

}  // namespace

void SpeedIndicator::paintEvent(QPaintEvent*) {
    const double H = height();
    const GaugeGeometry geo(width(), H);
    // Returns before any painter is made, so a widget this small shows only its white background.
    if (geo.unit() < 1) return;  // too small for the scale
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor navy = WidgetPaint::color(palette::navy);
    const QColor steel = WidgetPaint::color(palette::steel);

    const GaugeArc arc = geo.arc(speedAngleValue_);
    if (arc.sweep > 0) {
        QPen pen(navy);
        pen.setWidthF(arc.width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        const QPointF c = WidgetPaint::toQt(arc.centre, H);
        const QRectF box(c.x() - arc.radius, c.y() - arc.radius, 2 * arc.radius, 2 * arc.radius);
        // Qt's angles turn counter-clockwise on screen too, so the flip keeps them.
        QPainterPath path;
        path.arcMoveTo(box, arc.startAngle);
        // A negative span runs clockwise from the start angle, so the arc fills from the start of
        // the scale towards higher speeds.
        path.arcTo(box, arc.startAngle, -arc.sweep);
        painter.strokePath(path, pen);
    }

    // The ticks take the speed angle too, so each tick can have its own tone (navy or steel)
    // depending on that angle.
    for (const GaugeTick& tick : geo.ticks(speedAngleValue_)) {
        WidgetPaint::strokeLine(painter, tick.line, tick.tone == TickTone::navy ? navy : steel,
                                Qt::FlatCap, H);
    }

    const QFont labelFont = WidgetPaint::lightFont(geo.labelFontSize(), this);
    painter.setFont(labelFont);
    painter.setPen(Qt::black);
    const QFontMetricsF labelMetrics(labelFont, this);
    for (const GaugeLabel& label : geo.labels()) {
        // Label texts are given as Latin-1 bytes with an explicit size, so they need no
        // terminator.
        const QString text = QString::fromLatin1(label.text.data(), label.text.size());
        const double w = labelMetrics.horizontalAdvance(text);
        // The origin depends on the measured width and height, so each label is placed by its own
        // rendered size in the current label font.
        const GPoint origin = GaugeGeometry::labelOrigin(label, w, labelMetrics.height());
        drawTextAt(painter, text, origin, labelMetrics, H);
    }

    // The progress line is drawn only in testing mode; waiting mode shows nothing but the value
    // text in the middle.
    if (modeValue_ == MODE_TESTING()) {
        WidgetPaint::strokeLine(painter, geo.progressTrack(), WidgetPaint::color(palette::ice),
                                Qt::RoundCap, H);
        WidgetPaint::strokeLine(painter, geo.progressFill(progressValue_), navy, Qt::RoundCap, H);

        const QFont valueFont = WidgetPaint::lightFont(geo.valueFontSize(modeValue_), this);
        const QFontMetricsF vm(valueFont, this);
        painter.setFont(valueFont);
        painter.setPen(Qt::black);
        drawTextAt(painter, value_, geo.valueOrigin(vm.horizontalAdvance(value_), vm.height()), vm,
                   H);

        const QFont unitFont = WidgetPaint::lightFont(geo.unitFontSize(), this);
        const QFontMetricsF um(unitFont, this);
        painter.setFont(unitFont);
        painter.setPen(navy);
        // The unit origin takes only the width, so its vertical place does not depend on the unit
        // font's height.
        drawTextAt(painter, unit_, geo.unitOrigin(um.horizontalAdvance(unit_)), um, H);
    } else if (modeValue_ == MODE_WAITING()) {
        const QFont valueFont = WidgetPaint::lightFont(geo.valueFontSize(modeValue_), this);
        const QFontMetricsF vm(valueFont, this);
        painter.setFont(valueFont);
        painter.setPen(Qt::black);
        drawTextAt(painter, value_, geo.valueOrigin(vm.horizontalAdvance(value_), vm.height()), vm,
                   H);
    }
}

}  // namespace ratemark::ui
