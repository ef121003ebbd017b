#include "browser/QYOutlineRowView.h"

#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "themes/Theme.h"

#include <QPainter>

void QYOutlineRowView::drawSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                                     bool nextRowSelected, bool emphasized) {
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor color = emphasized ? theme->selectedContentBackgroundColor().toQColor()
                                    : theme->sidebarSelectionUnemphasizedColor().toQColor();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(TableViewQuillery::selectionPath(rowRect, TableViewQuillery::standardSelectionInset,
                                                       TableViewQuillery::standardSelectionRadius,
                                                       previousRowSelected, nextRowSelected),
                      color);
    painter->restore();
}
