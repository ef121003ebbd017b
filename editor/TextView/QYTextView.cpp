#include "editor/TextView/QYTextView.h"

#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "themes/ThemeTextAttributes.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextBlock>

QYTextView::QYTextView(QWidget* parent) : QPlainTextEdit(parent) {}

void QYTextView::setPlaceholderString(const QString& placeholder) {
    m_placeholderString = placeholder;
    setPlaceholderText(placeholder);
    viewport()->update();
}

void QYTextView::setPlaceholderAttributedString(const QTextDocumentFragment& placeholder) {
    m_placeholderAttributedString = placeholder;
    if (m_placeholderString.isEmpty())
        setPlaceholderText(placeholder.toPlainText());
    viewport()->update();
}

QRectF QYTextView::blockRectInViewport(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
}

std::optional<QUrl> QYTextView::linkAtIndex(qsizetype index) const {
    for (const auto& [range, url] : m_linkRanges) {
        if (index >= range.location && index < range.end())
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> QYTextView::linkAtPosition(const QPoint& position) const {
    if (m_linkRanges.isEmpty())
        return std::nullopt;
    const QTextCursor cursor = cursorForPosition(position);
    // The caret place nearest to the point lies on either side of the character under it.
    const QRect caret = cursorRect(cursor);
    const qsizetype index = position.x() < caret.center().x() ? cursor.position() - 1 : cursor.position();
    return index >= 0 ? linkAtIndex(index) : std::nullopt;
}

QList<QTextEdit::ExtraSelection> QYTextView::linkSelections(const ThemeTextAttributes& attributes) const {
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat format = attributes.toCharFormat();
    if (!attributes.foregroundColor)
        format.setForeground(palette().color(QPalette::Link));
    const qsizetype length = document()->characterCount() - 1;
    for (const auto& [range, url] : m_linkRanges) {
        if (range.end() > length)
            continue;
        QTextEdit::ExtraSelection link;
        link.cursor = QTextCursor(document());
        link.cursor.setPosition(int(range.location));
        link.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        // Text typed right after a link is not part of it: without this the link's end would
        // move with each insertion there and its style would spread over the new text until the
        // links are found again.
        link.cursor.setKeepPositionOnInsert(true);
        link.format = format;
        selections.append(link);
    }
    return selections;
}

void QYTextView::mousePressEvent(QMouseEvent* event) {
    m_pressedLink.reset();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier)
        m_pressedLink = linkAtPosition(event->position().toPoint());
    QPlainTextEdit::mousePressEvent(event);
}

void QYTextView::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    const std::optional<QUrl> pressed = std::exchange(m_pressedLink, std::nullopt);
    // A drag that selected text is a selection, not a click on the link.
    if (!pressed || event->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    if (linkAtPosition(event->position().toPoint()) != pressed ||
        !LinkCheckingOperation::isOpenableURL(*pressed))
        return;
    if (m_linkOpener)
        m_linkOpener(*pressed);
    else
        QDesktopServices::openUrl(*pressed);
}

void QYTextView::mouseMoveEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton)
        return;
    const bool overLink = linkAtPosition(event->position().toPoint()).has_value();
    // Views without links keep the pointer they have.
    if (!overLink && !m_showsLinkCursor)
        return;
    m_showsLinkCursor = overLink;
    const Qt::CursorShape shape = overLink ? linkCursorShape() : Qt::IBeamCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}
