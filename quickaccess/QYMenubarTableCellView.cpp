/*
 * Paints one list row per snippet and gives its height. paint() takes the snippet from the model
 * by row number, the colours from the current theme and the emphasis from the table at each call,
 * so nothing is cached here and a change shows at the next repaint. The compact flag picks both
 * the height in sizeHint() and the layout in paint(); the fixed offsets of the regular layout are
 * made for its row height, so change them together.
 */
#include "quickaccess/QYMenubarTableCellView.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "quickaccess/QYMenubarSnippetListModel.h"
#include "quickaccess/QYMenubarTableView.h"
#include "themes/Theme.h"

#include <QPainter>
#include <QPainterPath>

// The table becomes the parent and so deletes this delegate; the model is held by reference only
// and must outlive the painting.
QYMenubarTableCellView::QYMenubarTableCellView(const QYMenubarSnippetListModel& model, QYMenubarTableView& table)
    : QStyledItemDelegate(&table), m_model(model), m_table(table) {}

QSize QYMenubarTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // setCompact() only stores the flag, so a view keeps the heights it already has until it asks
    // again.
    return QSize(option.rect.width(), m_compact ? CompactRowHeight : RegularRowHeight);
}

void QYMenubarTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QYSnippet::Ptr snippet = m_model.snippetAt(index.row());
    // A row without a snippet stays blank; leaving before save() keeps save() and restore()
    // paired.
    if (!snippet)
        return;
    const std::shared_ptr<Theme> theme = Theme::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool selected = option.state & QStyle::State_Selected;
    const bool emphasized = selected && m_table.isEmphasized();
    if (selected) {
        // The standard selection shape of list rows: 10 points in from the sides, radius 5.
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect).adjusted(10, 0, -10, 0), 5, 5);
        painter->fillPath(path, emphasized ? theme->selectedContentBackgroundColor().toQColor()
                                           : theme->assistantSelectionUnemphasizedColor().toQColor());
    }

    // White is for the emphasized fill alone: a row selected without emphasis keeps the theme's
    // foreground, like an unselected one.
    const QColor primary = emphasized ? QColor(Qt::white) : theme->foregroundColor().toQColor();
    QColor secondary = primary;
    secondary.setAlphaF(0.6);
    // For a row 300 wide at x = 0, content runs from 16 to 283; the title starts at 20, or at 36
    // behind a pin.
    const QRect content = option.rect.adjusted(16, 0, -16, 0);
    int titleLeft = content.left() + 4;
    if (snippet->pinned()) {
        const QPixmap pin = SymbolImage::pixmap(QStringLiteral("pin.fill"), 12, QColor(255, 149, 0),
                                                painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        // Both cases centre the pin, 12 high, on the title: in the regular size its middle is 9 +
        // 6 = 15 below the top, like that of the title's band (5 + 20 / 2).
        const int pinTop = m_compact ? content.center().y() - 6 : content.top() + 9;
        painter->drawPixmap(QRect(content.left() + 2, pinTop, 12, 12), pin);
        titleLeft = content.left() + 20;
    }

    QFont titleFont = option.font;
    titleFont.setPointSizeF(13);
    QFont smallFont = option.font;
    smallFont.setPointSizeF(11);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics smallMetrics(smallFont);
    const QString date = snippet->localizedDate();

    if (m_compact) {
        const int dateWidth = smallMetrics.horizontalAdvance(date);
        const QRect dateRect(content.right() - dateWidth, content.top(), dateWidth, content.height());
        // The date keeps its full width and the title gets the rest less a gap of 8: with content
        // ending at 283 and a date 60 wide, the date starts at 223 and a title at 20 gets 195.
        const QRect titleRect(titleLeft, content.top(), dateRect.left() - 8 - titleLeft, content.height());
        painter->setFont(titleFont);
        painter->setPen(primary);
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          titleMetrics.elidedText(snippet->title(), Qt::ElideRight, titleRect.width()));
        painter->setFont(smallFont);
        painter->setPen(secondary);
        painter->drawText(dateRect, Qt::AlignVCenter | Qt::AlignRight, date);
    } else {
        const QRect titleRect(titleLeft, content.top() + 5, content.right() - titleLeft, 20);
        painter->setFont(titleFont);
        painter->setPen(primary);
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          titleMetrics.elidedText(snippet->title(), Qt::ElideRight, titleRect.width()));
        const int dateWidth = smallMetrics.horizontalAdvance(date);
        // This band covers 26 to 42 below the top, clear of the title's band, which ends at 25. It
        // starts at the same place with or without a pin.
        const QRect lower(content.left() + 4, content.top() + 26, content.width() - 4, 16);
        const QRect dateRect(lower.right() - dateWidth, lower.top(), dateWidth, lower.height());
        painter->setFont(smallFont);
        painter->setPen(secondary);
        const QRect categoryRect(lower.left(), lower.top(), dateRect.left() - 8 - lower.left(), lower.height());
        painter->drawText(categoryRect, Qt::AlignVCenter | Qt::AlignLeft,
                          smallMetrics.elidedText(snippet->localizedCategory(), Qt::ElideRight, categoryRect.width()));
        painter->drawText(dateRect, Qt::AlignVCenter | Qt::AlignRight, date);
    }
    // Gives the painter back its pen, font and render hints, which would otherwise carry over into
    // whatever it draws next.
    painter->restore();
}
