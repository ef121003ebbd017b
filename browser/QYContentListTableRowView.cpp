/*
 * Stateless drawing helpers for a row's background, which read the current theme at each call, so
 * a new theme shows at the next repaint.
 */
#include "browser/QYContentListTableRowView.h"

#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "themes/Theme.h"

#include <QPainter>

// The line takes up the last unit of the row's height. A row at y 57, 57 high and 300 wide, gets
// it from y 113 to 114, starting 18 in and 264 wide.
QRectF QYContentListTableRowView::separatorRect(const QRectF& rowRect) {
    return QRectF(rowRect.left() + SeparatorInset, rowRect.bottom() - 1, rowRect.width() - 2 * SeparatorInset,
                  1);
}

void QYContentListTableRowView::drawSeparator(QPainter* painter, const QRectF& rowRect, bool isLastRow) {
    if (isLastRow)
        return;
    painter->fillRect(separatorRect(rowRect), Theme::current()->itemDividerColor().toQColor());
}

void QYContentListTableRowView::drawSelection(QPainter* painter, const QRectF& rowRect,
                                              bool previousRowSelected, bool nextRowSelected,
                                              bool emphasized) {
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor color = emphasized ? theme->selectedContentBackgroundColor().toQColor()
                                    : theme->snippetsListSelectionUnemphasizedColor().toQColor();
    TableViewQuillery::drawStandardSelection(painter, rowRect, previousRowSelected, nextRowSelected, color);
}
