/*
 * Paints the rounded body of the completion window: a fill in the control background colour and a
 * line along its edge, whose colour depends on whether the theme is dark. Painting takes the shape
 * from path(), which keeps it together with the size it was built for. A resize drops the kept
 * shape, and the next call builds it again.
 */
#include "search/UI/QYSearchCompletionBackgroundView.h"

#include "search/UI/QYSearchCompletionWindow.h"
#include "themes/Theme.h"
#include "themes/ThemeColor.h"

#include <QPainter>

QYSearchCompletionBackgroundView::QYSearchCompletionBackgroundView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchCompletionBackgroundView"));
}

QPainterPath QYSearchCompletionBackgroundView::path() {
    // A hidden view gets its resize event only when shown, so the size is checked here too.
    if (!m_path || m_pathSize != size()) {
        m_pathSize = size();
        QPainterPath path;
        const qreal radius = QYSearchCompletionWindow::cornerRadius();
        // The half-point inset puts a pen of width 1 on pixel centres: in a view 100 wide the line
        // runs from 0.5 to 99.5, inside the bounds.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        m_path = path;
    }
    return *m_path;
}

bool QYSearchCompletionBackgroundView::drawsOutline() {
    return Theme::current()->isDark();
}

void QYSearchCompletionBackgroundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_path.reset();
}

void QYSearchCompletionBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = path();
    painter.fillPath(outline, ThemeColor::system(SystemColor::controlBackground).toQColor());
    if (drawsOutline()) {
        painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
        painter.drawPath(outline);
    } else {
        painter.setPen(QPen(ThemeColor::system(SystemColor::separator).toQColor(), 1));
        painter.drawPath(outline);
    }
}
