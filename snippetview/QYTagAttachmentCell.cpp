/*
 * Measures and paints a tag token as an inline text object. The text layout asks intrinsicSize for
 * the room a token takes and later hands that room to drawObject; both read the tag name from the
 * character format, so no state is kept per token. The insets used for painting have to add up to
 * the padding used for measuring.
 */
#include "snippetview/QYTagAttachmentCell.h"

#include "snippetview/QYTagView.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

QYTagAttachmentCell::QYTagAttachmentCell(QWidget* view) : QObject(view), m_view(view) {}

QFont QYTagAttachmentCell::font() {
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    return font;
}

QSizeF QYTagAttachmentCell::cellSize(const QString& title) {
    const QFontMetricsF metrics(font());
    return QSizeF(std::ceil(metrics.horizontalAdvance(title) + 24), std::ceil(metrics.height() + 5));
}

QSizeF QYTagAttachmentCell::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return cellSize(format.property(TitleProperty).toString());
}

void QYTagAttachmentCell::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int position,
                                     const QTextFormat& format) {
    bool selected = false;
    if (auto* view = qobject_cast<QYTagView*>(m_view)) {
        const QTextCursor cursor = view->textCursor();
        // The end is exclusive: with a selection from 3 to 5 the tokens at 3 and 4 are selected,
        // the one at 5 is not.
        selected = cursor.hasSelection() && position >= cursor.selectionStart() &&
                   position < cursor.selectionEnd() && view->window()->isActiveWindow();
    }
    const std::shared_ptr<Theme> theme = Theme::current();
    // The field's window takes the theme's appearance, so the system colours among the tag colours
    // (the title's secondary label colour) are those of that appearance, not of the desktop.
    const bool dark = theme->isDark();
    const QColor border =
        (selected ? theme->tagBorderSelectedColor() : theme->tagBorderColor()).toQColor(dark);
    const QColor fill =
        (selected ? theme->tagBackgroundSelectedColor() : theme->tagBackgroundColor()).toQColor(dark);
    const QColor title = (selected ? theme->tagTitleSelectedColor() : theme->tagTitleColor()).toQColor(dark);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF token = rect.adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(token, 4, 4);
    painter->fillPath(path, fill);
    // Stroked twice as wide while clipped to itself: the border shows 1 point wide inside.
    painter->setClipPath(path);
    painter->strokePath(path, QPen(border, 2));
    painter->setClipping(false);
    painter->setFont(font());
    painter->setPen(title);
    // These insets use up the padding of cellSize: 12 + 12 is its 24 and 2 + 3 its 5. A title
    // measured at 40.3 gets a cell 65 wide and 41 here, so it fits; the extra 1 below keeps
    // rounding from eliding it.
    const QRectF titleRect = rect.adjusted(12, 2, -12, -3);
    const QString text = format.property(TitleProperty).toString();
    painter->drawText(titleRect, Qt::AlignCenter,
                      QFontMetricsF(font()).elidedText(text, Qt::ElideMiddle, titleRect.width() + 1));
    painter->restore();
}
