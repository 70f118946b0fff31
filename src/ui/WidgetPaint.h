#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <Qt>

#include "ui/GaugeGeometry.h"

class QPainter;
class QPaintDevice;

namespace ratemark::ui {

// Bridges the lower-left-origin geometry to QPainter: the only place where
// y turns into H - y.
class WidgetPaint {
  public:
    static QColor color(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }
    static QPointF toQt(GPoint p, double height) { return {p.x, height - p.y}; }
    // A rectangle of size w x h whose lower-left corner is `origin`.
    static QRectF rectAt(GPoint origin, double w, double h, double height) {
        return {origin.x, height - origin.y - h, w, h};
    }
    // The light face at `pixels` device-independent pixels on `device`.
    static QFont lightFont(double pixels, const QPaintDevice* device);
    static void strokeLine(QPainter& painter, const GLine& line, const QColor& color,
                           Qt::PenCapStyle cap, double height);
};

}  // namespace ratemark::ui
