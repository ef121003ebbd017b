#include "quickaccess/QYMenubarPanelView.h"

#include "quickaccess/MenubarPanelBorderOverlayView.h"
#include "themes/Theme.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTransform>

namespace {

// A rounded corner: one cubic curve whose two control points both lie on the corner point.
void corner(QPainterPath& path, const QPointF& cornerPoint, const QPointF& end) {
    path.cubicTo(cornerPoint, cornerPoint, end);
}

} // namespace

QYMenubarPanelView::QYMenubarPanelView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setUpUserInterface();
}

void QYMenubarPanelView::setArrowPosition(double position) {
    if (position == m_arrowPosition)
        return;
    m_arrowPosition = position;
    invalidatePath();
}

void QYMenubarPanelView::setArrowAtBottom(bool bottom) {
    if (bottom == m_arrowAtBottom)
        return;
    m_arrowAtBottom = bottom;
    invalidatePath();
}

std::pair<QPainterPath, QPainterPath> QYMenubarPanelView::calculatePaths(const QRectF& rect, double a,
                                                                         double pixelRatio, bool arrowAtBottom) {
    const double inset = 1.0 / (pixelRatio > 0 ? pixelRatio : 1.0);
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    const double r14 = CornerRadius;
    // Drawn with the arrow on top (y grows downwards); mirrored afterwards for a bottom arrow.
    const double L = r.left();
    const double Rt = r.left() + r.width();
    const double B = r.top() + r.height();
    const double T = r.top() + ArrowHeight;
    const double Tb = T + ArrowCurveHeight;

    QPainterPath full;
    full.moveTo(a, T);
    full.cubicTo(QPointF(a + 7, T), QPointF(a + 8, Tb), QPointF(a + 15, Tb));
    full.lineTo(Rt - r14, Tb);
    corner(full, {Rt, Tb}, {Rt, Tb + r14});
    full.lineTo(Rt, B - r14);
    corner(full, {Rt, B}, {Rt - r14, B});
    full.lineTo(L + r14, B);
    corner(full, {L, B}, {L, B - r14});
    full.lineTo(L, Tb + r14);
    corner(full, {L, Tb}, {L + r14, Tb});
    full.lineTo(a - 15, Tb);
    full.cubicTo(QPointF(a - 8, Tb), QPointF(a - 7, T), QPointF(a, T));
    full.closeSubpath();

    // With the arrow at the bottom the body ends above the arrow's band.
    const double bodyBottom = arrowAtBottom ? r.top() + r.height() - ArrowMargin : B;
    QPainterPath band;
    band.moveTo(L, bodyBottom - 2 * r14);
    band.lineTo(L, bodyBottom - r14);
    corner(band, {L, bodyBottom}, {L + r14, bodyBottom});
    band.lineTo(Rt - r14, bodyBottom);
    corner(band, {Rt, bodyBottom}, {Rt, bodyBottom - r14});
    band.lineTo(Rt, bodyBottom - 2 * r14);
    band.closeSubpath();

    if (arrowAtBottom) {
        // Mirror top to bottom about the middle of the inset rectangle.
        const double middle = r.top() + r.height() / 2;
        QTransform flip;
        flip.translate(0, middle);
        flip.scale(1, -1);
        flip.translate(0, -middle);
        full = flip.map(full);
    }
    return {full, band};
}

std::pair<QPainterPath, QPainterPath> QYMenubarPanelView::calculatePathsInRect(const QRectF& rect) const {
    return calculatePaths(rect, m_arrowPosition, devicePixelRatioF(), m_arrowAtBottom);
}

void QYMenubarPanelView::setUpUserInterface() {
    if (!m_overlayView) {
        m_overlayView = new MenubarPanelBorderOverlayView(this);
        m_overlayView->setGeometry(rect());
        m_overlayView->lower();
    }
    // Wallpaper tinting needs the desktop's blur behind the window, which we cannot ask for: the
    // body is always filled with the theme's colour.
    invalidatePath();
    update();
    m_overlayView->update();
}

void QYMenubarPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_overlayView) {
        m_overlayView->setGeometry(rect());
        m_overlayView->lower();
    }
    invalidatePath();
}

void QYMenubarPanelView::paintEvent(QPaintEvent*) {
    if (!m_bodyPath) {
        const auto [full, band] = calculatePathsInRect(QRectF(rect()));
        m_bodyPath = full;
        m_overlayView->fullPath = full;
        m_overlayView->bottomPath = band;
        m_overlayView->update();
        // Without a compositing manager the transparent corners would show black: the window is
        // cut to the body's shape (one pixel out, so the outline's anti-aliased edge stays).
        if (window() == parentWidget() || isWindow())
            window()->setMask(QRegion(QPainterPathStroker(QPen(Qt::black, 2)).createStroke(full).united(full)
                                          .toFillPolygon()
                                          .toPolygon()));
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillPath(*m_bodyPath, Theme::current()->assistantBackgroundColor().toQColor());
}
