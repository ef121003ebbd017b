#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

class QWidget;

// Small drawing helpers shared by the lists and panels. Colours themselves are ThemeColor's
// business (hexadecimal and CSS text, Lab and XYZ, brightness steps live there).
namespace DrawingQuillery {

enum Corner : unsigned { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8 };

// A closed path of the rectangle whose chosen corners are rounded with `radius` (the top is the
// edge at the smaller y, as in a list row); the plain rectangle with no corners or radius 0.
QPainterPath roundedRectPath(const QRectF& rect, qreal radius, unsigned corners);
// The same with both top corners or both bottom corners chosen by flag.
QPainterPath roundedRectPath(const QRectF& rect, qreal radius, bool roundTop, bool roundBottom);
// A copy of the image with every pixel in `color`, keeping its own coverage.
QPixmap tintedPixmap(const QPixmap& pixmap, const QColor& color);
// An image of the widget as it is drawn now; null when it has no size.
QPixmap snapshotImage(QWidget* widget);

} // namespace DrawingQuillery
