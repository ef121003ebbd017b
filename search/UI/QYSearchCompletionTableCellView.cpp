/*
 * Draws and measures the rows of the completion list as the table's item delegate. The row kind,
 * read from the model, decides both the height and the way a row is painted: a line, a small bold
 * title, or a filter with its count. The highlight comes from the table, which tracks it itself,
 * and is painted first so that the texts lie on top.
 */
#include "search/UI/QYSearchCompletionTableCellView.h"

#include "search/UI/QYSearchCompletionTableRowView.h"
#include "search/UI/QYSearchCompletionTableView.h"
#include "themes/Theme.h"
#include "themes/ThemeColor.h"

#include <QApplication>
#include <QPainter>

QYSearchCompletionTableCellView::QYSearchCompletionTableCellView(QYSearchCompletionTableView* tableView)
    : QStyledItemDelegate(tableView), m_tableView(tableView) {}

QFont QYSearchCompletionTableCellView::titleAttributes() {
    return QApplication::font();
}

QFont QYSearchCompletionTableCellView::countAttributes() {
    return QApplication::font();
}

int QYSearchCompletionTableCellView::heightOfRowKind(int kind) {
    switch (kind) {
    case SeperatorRow:
        return SeperatorRowHeight;
    case GroupRow:
        return GroupRowHeight;
    default:
        return ContentRowHeight;
    }
}

QColor QYSearchCompletionTableCellView::itemTitleColor(bool highlighted) {
    // Control text and label are one colour on this desktop.
    Q_UNUSED(highlighted);
    return ThemeColor::system(SystemColor::label).toQColor();
}

QColor QYSearchCompletionTableCellView::itemCountColor(bool highlighted) {
    return ThemeColor::system(highlighted ? SystemColor::secondaryLabel : SystemColor::tertiaryLabel)
        .toQColor();
}

QSize QYSearchCompletionTableCellView::sizeHint(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    Q_UNUSED(option);
    // Just the height matters here: the list stretches a row to the width of its viewport, so a
    // token width of 1 keeps long titles from widening the contents.
    return QSize(1, heightOfRowKind(index.data(KindRole).toInt()));
}

void QYSearchCompletionTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const QRectF rowRect = option.rect;
    const int kind = index.data(KindRole).toInt();
    painter->save();
    if (kind == SeperatorRow) {
        QColor line = ThemeColor::system(SystemColor::separator).toQColor();
        painter->setPen(QPen(line, 1));
        // Puts the line on the centre of a pixel row: a separator 13 high starting at y 40 has its
        // centre at 46.5, which floors to 46 and gives 46.5 again.
        const qreal y = std::floor(rowRect.center().y()) + 0.5;
        painter->drawLine(QPointF(rowRect.left() + 10, y), QPointF(rowRect.right() - 10, y));
    } else if (kind == GroupRow) {
        QFont font = titleAttributes();
        font.setBold(true);
        // QFontInfo gives a pixel size even when the font was set in points, where QFont itself
        // reports -1. A 13 pixel font becomes 11, and 9 is the floor.
        font.setPixelSize(qMax(9, QFontInfo(font).pixelSize() - 2));
        painter->setFont(font);
        painter->setPen(ThemeColor::system(SystemColor::secondaryLabel).toQColor());
        painter->drawText(rowRect.adjusted(10, 0, -10, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    } else {
        const bool highlighted = m_tableView && m_tableView->highlightedRowIndex() == index.row();
        if (highlighted)
            QYSearchCompletionTableRowView::drawHighlight(painter, rowRect);
        const QRectF textRect = rowRect.adjusted(8, 0, -8, 0);
        painter->setFont(countAttributes());
        painter->setPen(itemCountColor(highlighted));
        const QString count = index.data(CountRole).toString();
        painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
        // The count is measured so that the title gets what is left: in a row 200 wide the text
        // area is 184, and a count 20 wide leaves 156 for the title, which is elided to fit.
        const qreal countWidth = QFontMetricsF(countAttributes()).horizontalAdvance(count);
        painter->setFont(titleAttributes());
        painter->setPen(itemTitleColor(highlighted));
        const QRectF titleRect = textRect.adjusted(0, 0, -(countWidth + 8), 0);
        const QString title =
            QFontMetricsF(titleAttributes())
                .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
    painter->restore();
}
