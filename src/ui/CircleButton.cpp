/*
 * Paints a round outlined button whose colour follows the mouse. Enter and leave events switch
 * actColor_ between the two stored colours and record isMouseIn_. The colour setters read
 * isMouseIn_, so a new colour takes effect at once only for the side the mouse is currently on.
 * paintEvent sizes the circle and the text through GaugeGeometry, from the widget size and the
 * text's code-point count.
 */
#include "ui/CircleButton.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/GaugeGeometry.h"
#include "ui/WidgetPaint.h"

namespace ratemark::ui {

CircleButton::CircleButton(QWidget* parent)
    : QAbstractButton(parent),
      mouseEnterColor_(WidgetPaint::color(palette::hover)),
      mouseExitColor_(WidgetPaint::color(palette::navy)),
      actColor_(mouseExitColor_) {
    setFocusPolicy(Qt::StrongFocus);
}

void CircleButton::setButtonText(const QString& text) {
    actText_ = text;
    // setText also sets QAbstractButton's own text, which serves as the accessible name; painting
    // uses actText_.
    setText(text);
    update();
}

void CircleButton::setMouseEnterColor(const QColor& color) {
    mouseEnterColor_ = color;
    if (isMouseIn_) {
        actColor_ = color;
        update();
    }
}

void CircleButton::setMouseExitColor(const QColor& color) {
    mouseExitColor_ = color;
    if (!isMouseIn_) {
        actColor_ = color;
        update();
    }
}

void CircleButton::setButtonCursor(const QCursor& cursor) {
    cursor_ = cursor;
    setCursor(cursor);
}

void CircleButton::enterEvent(QEnterEvent* event) {
    actColor_ = mouseEnterColor_;
    // A set button cursor always wins. Otherwise the hand shows only while cursorEnabled_ is true.
    if (cursor_)
        setCursor(*cursor_);
    else
        setCursor(cursorEnabled_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    isMouseIn_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CircleButton::leaveEvent(QEvent* event) {
    actColor_ = mouseExitColor_;
    if (cursor_)
        setCursor(*cursor_);
    else
        setCursor(Qt::ArrowCursor);
    isMouseIn_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    const CircleButtonLayout l =
        GaugeGeometry::circleButton(W, H, static_cast<int>(actText_.toUcs4().size()));

    QPen pen(actColor_);
    pen.setWidthF(l.stroke);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(WidgetPaint::toQt(l.centre, H), l.radius, l.radius);

    if (!actText_.isEmpty()) {
        const QFont font = WidgetPaint::lightFont(l.fontSize, this);
        const QFontMetricsF fm(font, this);
        const double w = fm.horizontalAdvance(actText_);
        // Text wider than the layout allows is not drawn at all rather than clipped, but the
        // circle is still painted.
        if (GaugeGeometry::circleButtonTextFits(w, W)) {
            painter.setFont(font);
            const GPoint origin = GaugeGeometry::circleButtonTextOrigin(H, fm.height());
            painter.drawText(WidgetPaint::rectAt(origin, W, fm.height(), H), Qt::AlignCenter,
                             actText_);
        }
    }

    // Keyboard focus is shown as a 2 px highlight rectangle inset 1 px from the widget's edges.
    if (hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight));
        ring.setWidthF(2);
        painter.setPen(ring);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

}  // namespace ratemark::ui
