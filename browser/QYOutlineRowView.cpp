/*
 * Picks the selection colour of a sidebar row from the theme current at each draw and leaves the
 * shape to the shared table drawing, which takes the neighbours' state to join adjacent selected
 * rows.
 */
#include "browser/QYOutlineRowView.h"

#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "themes/Theme.h"

#include <QPainter>

void QYOutlineRowView::drawSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                                     bool nextRowSelected, bool emphasized) {
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor color = emphasized ? theme->selectedContentBackgroundColor().toQColor()
                                    : theme->sidebarSelectionUnemphasizedColor().toQColor();
    TableViewQuillery::drawStandardSelection(painter, rowRect, previousRowSelected, nextRowSelected, color);
}
