#pragma once

#include <QRectF>

class QPainter;

// How a row of the completion list shows the keyboard highlight: a rounded fill 5 points in from
// both sides, behind the row's texts. The highlight is not the selection: the list never takes
// the focus and selects nothing.
class QYSearchCompletionTableRowView {
public:
    static constexpr qreal HorizontalInset = 5;
    static constexpr qreal CornerRadius = 4;

    static QRectF selectionRect(const QRectF& rowRect);
    static void drawHighlight(QPainter* painter, const QRectF& rowRect);
};
