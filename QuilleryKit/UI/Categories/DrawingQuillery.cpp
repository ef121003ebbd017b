/*
 * Builds outlines and pixmaps without keeping state between calls. The flag form of
 * roundedRectPath only makes a corner mask for the mask form, which walks the outline once.
 */
#include "QuilleryKit/UI/Categories/DrawingQuillery.h"

#include <QPainter>
#include <QWidget>

namespace DrawingQuillery {

QPainterPath roundedRectPath(const QRectF& r, qreal radius, unsigned corners) {
    QPainterPath path;
    if (corners == 0 || radius == 0) {
        path.addRect(r);
        return path;
    }
    // The radius is taken as given, not clamped: a side with two rounded corners must be at least
    // twice as long.
    const qreal minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    path.moveTo((corners & TopLeft) ? QPointF(minX + radius, minY) : QPointF(minX, minY));
    if (corners & TopRight) {
        path.lineTo(maxX - radius, minY);
        // The rectangle's corner is the first control point and the end point doubles as the
        // second. With maxX 100, minY 0 and radius 8, the curve runs from (92, 0) to (100, 8),
        // pulled towards (100, 0).
        path.cubicTo(QPointF(maxX, minY), QPointF(maxX, minY + radius), QPointF(maxX, minY + radius));
    } else {
        path.lineTo(maxX, minY);
    }
    if (corners & BottomRight) {
        path.lineTo(maxX, maxY - radius);
        path.cubicTo(QPointF(maxX, maxY), QPointF(maxX - radius, maxY), QPointF(maxX - radius, maxY));
    } else {
        path.lineTo(maxX, maxY);
    }
    if (corners & BottomLeft) {
        path.lineTo(minX + radius, maxY);
        path.cubicTo(QPointF(minX, maxY), QPointF(minX, maxY - radius), QPointF(minX, maxY - radius));
    } else {
        path.lineTo(minX, maxY);
    }
    if (corners & TopLeft) {
        path.lineTo(minX, minY + radius);
        path.cubicTo(QPointF(minX, minY), QPointF(minX + radius, minY), QPointF(minX + radius, minY));
    } else {
        path.lineTo(minX, minY);
    }
    path.closeSubpath();
    return path;
}

QPainterPath roundedRectPath(const QRectF& rect, qreal radius, bool roundTop, bool roundBottom) {
    // Top alone gives 1 | 2 = 3, bottom alone 4 | 8 = 12; neither gives 0, the plain rectangle.
    unsigned corners = 0;
    if (roundTop)
        corners |= TopLeft | TopRight;
    if (roundBottom)
        corners |= BottomLeft | BottomRight;
    return roundedRectPath(rect, radius, corners);
}

QPixmap tintedPixmap(const QPixmap& pixmap, const QColor& color) {
    QPixmap result(pixmap.size());
    // size() counts device pixels, so without the same ratio a high-density image would be drawn
    // at the wrong scale.
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, pixmap);
    // SourceIn multiplies the colour by the alpha already drawn, so transparent pixels stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return result;
}

QPixmap snapshotImage(QWidget* widget) {
    if (!widget || widget->size().isEmpty())
        return {};
    return widget->grab();
}

} // namespace DrawingQuillery
