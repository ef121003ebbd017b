#include "search/UI/QYSearchCompletionTableRowView.h"

#include "themes/Theme.h"

#include <QPainter>
#include <QPainterPath>

QRectF QYSearchCompletionTableRowView::selectionRect(const QRectF& rowRect) {
    return rowRect.adjusted(HorizontalInset, 0, -HorizontalInset, 0);
}

void QYSearchCompletionTableRowView::drawHighlight(QPainter* painter, const QRectF& rowRect) {
    QColor fill = Theme::current()->selectedContentBackgroundColor().toQColor();
    // A light tint of the emphasized selection keeps the label colours readable on it, as the
    // selection material does.
    fill.setAlphaF(fill.alphaF() * 0.35);
    QPainterPath path;
    path.addRoundedRect(selectionRect(rowRect), CornerRadius, CornerRadius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->restore();
}
