/*
 * Computes scroll targets and applies them to Qt scroll areas. The arithmetic works on a
 * ScrollGeometry value alone and handles flipped and unflipped documents. The functions taking a
 * scroll area first snapshot its bars with geometryOf, pass the snapshot to the arithmetic, and
 * write the resulting point back through scrollTo. A snapshot does not follow later scrolling, so
 * each operation takes a new one.
 */
#include "QuilleryKit/UI/Categories/ScrollViewQuillery.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ScrollViewQuillery {

QPointF topLeftScrollPoint(const ScrollGeometry& g) {
    if (!g.hasDocumentView)
        return {};
    // Unflipped, y grows upwards and the top is the largest scroll value: a document 500 high, a
    // visible height of 200 and a top inset of 10 give 500 + 10 - 200 = 310. Flipped, the same
    // inset gives -10.
    const qreal y = g.flipped ? -g.contentInsets.top()
                              : g.documentFrame.bottom() + g.contentInsets.top() - g.contentSize.height();
    return {-g.contentInsets.left(), y};
}

QPointF bottomRightScrollPoint(const ScrollGeometry& g) {
    if (!g.hasDocumentView)
        return {};
    const qreal x = g.documentFrame.right() - g.contentSize.width() + g.contentInsets.right();
    const qreal y = g.flipped ? g.documentFrame.bottom() - g.contentSize.height() + g.contentInsets.bottom()
                              : -g.contentInsets.bottom();
    return {x, y};
}

bool isAtTop(const ScrollGeometry& g) {
    const qreal top = topLeftScrollPoint(g).y();
    // Without a document the top is 0 and the second comparison is used, so a null scroll area,
    // whose scroll point is (0, 0), counts as at the top.
    if (g.hasDocumentView && g.flipped)
        return g.scrollPoint.y() <= top;
    return g.scrollPoint.y() >= top;
}

qreal clamp(qreal value, qreal low, qreal high) {
    // The bounds may cross, which std::clamp does not allow: clamp(50, 0, -100) first gives -100,
    // then 0.
    return std::max(std::min(value, high), low);
}

namespace {

qreal clampVertically(const ScrollGeometry& g, qreal y) {
    const qreal top = topLeftScrollPoint(g).y();
    const qreal bottom = bottomRightScrollPoint(g).y();
    // The top is the low bound in a flipped document and the high bound in an unflipped one.
    return g.flipped ? clamp(y, top, bottom) : clamp(y, bottom, top);
}

} // namespace

QPointF scrollPointByX(const ScrollGeometry& g, qreal dx, qreal dy) {
    const qreal x = clamp(g.scrollPoint.x() + dx, topLeftScrollPoint(g).x(), bottomRightScrollPoint(g).x());
    // The sign turns with the axis, so that a positive dy means down in both cases.
    const qreal y = clampVertically(g, g.flipped ? g.scrollPoint.y() + dy : g.scrollPoint.y() - dy);
    return {x, y};
}

QPointF scrollPointToY(const ScrollGeometry& g, qreal y) {
    return {g.scrollPoint.x(), clampVertically(g, y)};
}

ScrollGeometry geometryOf(const QAbstractScrollArea* scrollView) {
    ScrollGeometry g;
    if (!scrollView) {
        // The default is true, so a null area must clear it for the point functions to answer (0,
        // 0).
        g.hasDocumentView = false;
        return g;
    }
    const QScrollBar* h = scrollView->horizontalScrollBar();
    const QScrollBar* v = scrollView->verticalScrollBar();
    // The document is the scrollable range plus one visible page, from the bars' origin.
    g.contentSize = QSizeF(h->pageStep(), v->pageStep());
    // A bar with maximum 800 and page step 200 gives a document height of 1000.
    // bottomRightScrollPoint then answers 1000 - 200 = 800, the bar's maximum again.
    g.documentFrame = QRectF(0, 0, h->maximum() + h->pageStep(), v->maximum() + v->pageStep());
    g.scrollPoint = QPointF(h->value(), v->value());
    return g;
}

QPointF currentScrollPoint(const QAbstractScrollArea* scrollView) {
    return geometryOf(scrollView).scrollPoint;
}

QPointF topLeftScrollPoint(const QAbstractScrollArea* scrollView) {
    return topLeftScrollPoint(geometryOf(scrollView));
}

QPointF bottomRightScrollPoint(const QAbstractScrollArea* scrollView) {
    return bottomRightScrollPoint(geometryOf(scrollView));
}

bool isAtTop(const QAbstractScrollArea* scrollView) {
    return isAtTop(geometryOf(scrollView));
}

namespace {

void scrollTo(QAbstractScrollArea* scrollView, const QPointF& point) {
    // Scroll bars hold whole numbers, so the point is rounded to the nearest one instead of cut
    // off; setValue bounds it to the bar's range as well.
    scrollView->horizontalScrollBar()->setValue(int(std::lround(point.x())));
    scrollView->verticalScrollBar()->setValue(int(std::lround(point.y())));
}

} // namespace

void performScrollToTop(QAbstractScrollArea* scrollView) {
    if (!scrollView)
        return;
    const ScrollGeometry g = geometryOf(scrollView);
    // The current x is passed back, so only the vertical position changes.
    scrollTo(scrollView, {g.scrollPoint.x(), topLeftScrollPoint(g).y()});
}

void performScrollToLeft(QAbstractScrollArea* scrollView) {
    if (!scrollView)
        return;
    const ScrollGeometry g = geometryOf(scrollView);
    scrollTo(scrollView, {topLeftScrollPoint(g).x(), g.scrollPoint.y()});
}

void performScrollPageUp(QAbstractScrollArea* scrollView) {
    // The visible height here is the vertical bar's page step, so the amount is already in the
    // bar's units. The clamping in scrollPointByX shortens the last step at the edge.
    if (scrollView)
        performScrollByX(scrollView, 0, -geometryOf(scrollView).contentSize.height());
}

void performScrollPageDown(QAbstractScrollArea* scrollView) {
    if (scrollView)
        performScrollByX(scrollView, 0, geometryOf(scrollView).contentSize.height());
}

void performScrollToY(QAbstractScrollArea* scrollView, qreal y) {
    if (scrollView)
        scrollTo(scrollView, scrollPointToY(geometryOf(scrollView), y));
}

void performScrollByX(QAbstractScrollArea* scrollView, qreal dx, qreal dy) {
    if (scrollView)
        scrollTo(scrollView, scrollPointByX(geometryOf(scrollView), dx, dy));
}

} // namespace ScrollViewQuillery
