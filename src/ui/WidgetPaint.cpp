/*
 * Holds the out-of-line painting helpers. One makes a light-weight font sized in
 * device-independent pixels. The other strokes a line whose endpoints go through toQt, turning
 * lower-left-origin coordinates into QPainter ones.
 */
#include "ui/WidgetPaint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "ui/UiText.h"

namespace ratemark::ui {

QFont WidgetPaint::lightFont(double pixels, const QPaintDevice* device) {
    QFont font;
    const QString family = lightFontFamily();
    if (!family.isEmpty()) font.setFamily(family);
    font.setWeight(QFont::Light);
    // Sizes are in view units; points keep the fraction that pixel sizes would round away.
    const int dpi = device != nullptr && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72;
    font.setPointSizeF(std::max(pixels, 0.5) * 72.0 / dpi);
    return font;
}

void WidgetPaint::strokeLine(QPainter& painter, const GLine& line, const QColor& color,
                             Qt::PenCapStyle cap, double height) {
    QPen pen(color);
    pen.setWidthF(line.width);
    pen.setCapStyle(cap);
    // Round caps get round joins and every other cap gets mitre joins.
    pen.setJoinStyle(cap == Qt::RoundCap ? Qt::RoundJoin : Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawLine(toQt(line.from, height), toQt(line.to, height));
}

}  // namespace ratemark::ui
