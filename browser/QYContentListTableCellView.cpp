/*
 * Draws one row of the snippet list and answers its tool tips. contentForSnippet turns a snippet
 * into the texts, badge and title spacing, and layoutFor turns those into rectangles for the
 * regular or compact layout. Both paint and helpEvent go through these two steps, so the areas
 * that react to the pointer follow what is drawn. Nothing is kept between calls except the compact
 * flag, which picks the row height, the spacing and the layout.
 */
#include "browser/QYContentListTableCellView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "browser/ContentListModel.h"
#include "browser/QYContentListTableRowView.h"
#include "themes/Theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QToolTip>

QYContentListTableCellView::QYContentListTableCellView(QObject* parent) : QStyledItemDelegate(parent) {}

namespace {

// A row draws one line: line breaks in a title (a file imported under such a name) become spaces.
QString oneLine(QString text) {
    // The pair goes first, so that a Windows line break becomes one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(lineBreak, QLatin1Char(' '));
    return text;
}

} // namespace

QYContentListTableCellView::Content QYContentListTableCellView::contentForSnippet(const QYSnippet& snippet,
                                                                                  bool compact) {
    Content content;
    content.title = oneLine(snippet.title());
    content.category = oneLine(snippet.localizedCategory());
    content.date = snippet.localizedDate();
    content.dateToolTip = snippet.localizedFullDate();
    // The gist mark wins: a gist with attachments shows no paperclip, since a row has room for one
    // badge.
    if (snippet.isGist() == QStringLiteral("Yes")) {
        content.badgeSymbol = QStringLiteral("GitHub_Mark");
        content.badgeToolTip =
            QYLocalizedString("Gist owned by %@").replace(QStringLiteral("%@"), snippet.githubUsername());
    } else if (snippet.attachmentsCount() > 0) {
        content.badgeSymbol = QStringLiteral("paperclip");
        content.badgeToolTip = QYLocalizedString("This snippet has attachments.");
    }
    content.showsPin = snippet.pinned();
    // The compact layout takes 4 off again, so a title starts 16 after the left margin with a pin
    // and 0 without one in both layouts.
    content.titleLeadingSpace = compact ? (content.showsPin ? 20 : 4) : (content.showsPin ? 16 : 0);
    content.titleTrailingSpace = content.badgeSymbol.isEmpty() ? 0 : 20;
    return content;
}

// The index is ignored because all rows share one height, which the list relies on through its
// uniform item sizes.
QSize QYContentListTableCellView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list makes each row as wide as its viewport, which a vertical
    // scroller narrows; a wider hint would put rows under that scroller.
    return QSize(1, m_compact ? CompactRowHeight : RowHeight);
}

namespace {

struct Layout {
    QRect pin, title, category, date, badge;
};

// Places the parts of a row inside margins of 22 on each side. The date is measured first, since
// the room left for the title or the category depends on its width. In the compact layout the
// category rectangle stays empty and paint skips it.
Layout layoutFor(const QRect& row, const QYContentListTableCellView::Content& c, bool compact,
                 const QFontMetrics& fm) {
    Layout l;
    const int left = row.left() + 22, right = row.right() - 22;
    if (compact) {
        const int dateWidth = fm.horizontalAdvance(c.date) + 4;
        l.date = QRect(right - dateWidth, row.top(), dateWidth, row.height());
        l.badge = QRect(l.date.left() - 20, row.center().y() - 7, 14, 14);
        l.pin = QRect(left, row.center().y() - 7, 14, 14);
        const int titleLeft = left + c.titleLeadingSpace - 4;
        // The title stops 6 short of the date, or 6 short of the badge when there is one. In a row
        // 300 wide starting at 0, with a date rectangle 60 wide, the date starts at 217 and the
        // badge at 197; an unpinned title starts at 22 and is 217 - 6 - 20 - 22 = 169 wide, so it
        // ends at 191.
        l.title =
            QRect(titleLeft, row.top(), l.date.left() - 6 - c.titleTrailingSpace - titleLeft, row.height());
        return l;
    }
    const int lineHeight = fm.height();
    // Centres two text lines with a gap of 4 between them. For a row 57 high and lines of 16, the
    // first line starts (57 - 32 - 4) / 2 = 10 below the row's top and the second at 30.
    const int top = row.top() + (row.height() - 2 * lineHeight - 4) / 2;
    l.pin = QRect(left, top + (lineHeight - 14) / 2, 14, 14);
    l.badge = QRect(right - 14, top + (lineHeight - 14) / 2, 14, 14);
    l.title = QRect(left + c.titleLeadingSpace, top,
                    right - c.titleTrailingSpace - left - c.titleLeadingSpace, lineHeight);
    const int dateWidth = fm.horizontalAdvance(c.date) + 4;
    l.date = QRect(right - dateWidth, top + lineHeight + 4, dateWidth, lineHeight);
    l.category = QRect(left, top + lineHeight + 4, l.date.left() - 8 - left, lineHeight);
    return l;
}

} // namespace

void QYContentListTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    // An index from another kind of model gives no snippet, and the row is then left undrawn. This
    // return comes before save, so save and restore stay paired.
    const auto* model = qobject_cast<const ContentListModel*>(index.model());
    const QYSnippet::Ptr snippet = model ? model->snippetAt(index.row()) : nullptr;
    if (!snippet)
        return;
    // The drag image passes no widget, so there is no view, no selection and no emphasis, and the
    // row is drawn plain.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    const int row = index.row();
    const bool selected = selection && selection->isRowSelected(row);
    const bool emphasized = view && view->hasFocus() && view->window()->isActiveWindow();
    const bool isLastRow = row == model->rowCount() - 1;
    painter->save();
    // The separator and the selection go first, so that the text and symbols lie on top of them.
    QYContentListTableRowView::drawSeparator(painter, option.rect, isLastRow);
    if (selected)
        QYContentListTableRowView::drawSelection(painter, option.rect,
                                                 row > 0 && selection->isRowSelected(row - 1),
                                                 selection->isRowSelected(row + 1), emphasized);

    const Content content = contentForSnippet(*snippet, m_compact);
    const std::shared_ptr<Theme> theme = Theme::current();
    // White text goes only with the emphasized selection; a selected row in a list without focus
    // keeps the theme's foreground colour.
    const QColor primary = selected && emphasized ? QColor(Qt::white) : theme->foregroundColor().toQColor();
    QColor secondary = primary;
    secondary.setAlphaF(0.6);
    QFont titleFont = option.font;
    titleFont.setBold(!m_compact);
    const Layout l = layoutFor(option.rect, content, m_compact, QFontMetrics(option.font));
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    if (content.showsPin)
        painter->drawPixmap(l.pin.topLeft(),
                            SymbolImage::pixmap(QStringLiteral("pin.fill"), 14, QColor(255, 149, 0), dpr));
    painter->setFont(titleFont);
    painter->setPen(primary);
    // Elided with the metrics of the title's own font, as bold text is usually wider than the row
    // font that layoutFor measures with.
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(content.title, Qt::ElideRight, l.title.width()));
    painter->setFont(option.font);
    painter->setPen(secondary);
    if (!m_compact)
        painter->drawText(
            l.category, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(content.category, Qt::ElideRight, l.category.width()));
    painter->drawText(l.date, Qt::AlignRight | Qt::AlignVCenter, content.date);
    if (!content.badgeSymbol.isEmpty()) {
        QColor badge = secondary;
        // Replaces the 0.6 taken over from the secondary colour; the two values do not multiply.
        badge.setAlphaF(0.85);
        painter->drawPixmap(l.badge.topLeft(), SymbolImage::pixmap(content.badgeSymbol, 14, badge, dpr));
    }
    painter->restore();
}

bool QYContentListTableCellView::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = qobject_cast<const ContentListModel*>(index.model());
    const QYSnippet::Ptr snippet = model ? model->snippetAt(index.row()) : nullptr;
    // Other help events, and rows without a snippet, keep the standard handling.
    if (!snippet || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Content content = contentForSnippet(*snippet, m_compact);
    const Layout l = layoutFor(option.rect, content, m_compact, option.fontMetrics);
    // The whole title is the fallback, so a title cut short in the row can still be read; the date
    // and the badge have tips of their own.
    QString tip = content.title;
    if (l.date.contains(event->pos()))
        tip = content.dateToolTip;
    else if (!content.badgeSymbol.isEmpty() && l.badge.contains(event->pos()))
        tip = content.badgeToolTip;
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}
