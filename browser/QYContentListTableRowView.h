#pragma once

#include <QRectF>

class QPainter;

// How a row of the snippet list draws behind its content: a 1-point separator in the theme's
// item-divider colour along its bottom, 18 points short of each side (none under the last row),
// and, when selected, the standard rounded selection shape in the theme's emphasized colour while
// the list has the focus in the key window, else in the list's unemphasized selection colour.
class QYContentListTableRowView {
public:
    static constexpr qreal SeparatorInset = 18;

    static QRectF separatorRect(const QRectF& rowRect);
    static void drawSeparator(QPainter* painter, const QRectF& rowRect, bool isLastRow);
    static void drawSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                              bool nextRowSelected, bool emphasized);
};
