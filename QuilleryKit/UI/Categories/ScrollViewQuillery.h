#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QAbstractScrollArea;

// Scrolling a document to its edges, to a height or by an amount that never leaves it. The
// geometry follows the design's scroll views: the scroll point is the origin of the visible area
// in the document's coordinates, and the document may be flipped (its y grows downwards) or not.
//
// Qt's scroll areas are flipped documents without content insets whose scroll point is the value
// of their scroll bars (in the bars' units: pixels for pixel-scrolling views). A null scroll area
// has no document: the point operations answer (0, 0) and the scroll operations do nothing.
//
// Main thread.
namespace ScrollViewQuillery {

struct ScrollGeometry {
    bool hasDocumentView = true;
    bool flipped = true;
    QRectF documentFrame;    // F
    QSizeF contentSize;      // C: the size of the visible area
    QMarginsF contentInsets; // I
    QPointF scrollPoint;     // P
};

QPointF topLeftScrollPoint(const ScrollGeometry& g);
QPointF bottomRightScrollPoint(const ScrollGeometry& g);
bool isAtTop(const ScrollGeometry& g);
// The smaller of the value and `high`, then the larger of that and `low`: `low` wins when the
// document is shorter than the visible area.
qreal clamp(qreal value, qreal low, qreal high);
// Where scrolling by (dx, dy) goes, each coordinate clamped to the document; a positive dy always
// moves towards the document's bottom.
QPointF scrollPointByX(const ScrollGeometry& g, qreal dx, qreal dy);
// Where scrolling to the height y goes (x unchanged), clamped to the vertical range.
QPointF scrollPointToY(const ScrollGeometry& g, qreal y);

ScrollGeometry geometryOf(const QAbstractScrollArea* scrollView);
QPointF currentScrollPoint(const QAbstractScrollArea* scrollView);
QPointF topLeftScrollPoint(const QAbstractScrollArea* scrollView);
QPointF bottomRightScrollPoint(const QAbstractScrollArea* scrollView);
bool isAtTop(const QAbstractScrollArea* scrollView);
void performScrollToTop(QAbstractScrollArea* scrollView);
void performScrollToLeft(QAbstractScrollArea* scrollView);
// By one visible height up or down.
void performScrollPageUp(QAbstractScrollArea* scrollView);
void performScrollPageDown(QAbstractScrollArea* scrollView);
void performScrollToY(QAbstractScrollArea* scrollView, qreal y);
void performScrollByX(QAbstractScrollArea* scrollView, qreal dx, qreal dy);

} // namespace ScrollViewQuillery
