#include "snippetview/QYSnippetNotesView.h"

#include "editor/LinkChecking/LinkCheckingOperation.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextEdit>

QYSnippetNotesView::QYSnippetNotesView(QWidget* parent) : QYTextView(parent) {
    setObjectName(QStringLiteral("QYSnippetNotesView"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    // 5 points wide and 8 high around the text.
    document()->setDocumentMargin(0);
    setViewportMargins(5, 8, 5, 8);
    // Notes always wrap to the view's width: a horizontal scroller would only hide the last line.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    // Links typed or pasted are found at once; notes are short enough to scan on every change.
    connect(this, &QPlainTextEdit::textChanged, this, &QYSnippetNotesView::checkTextInDocument);
}

double QYSnippetNotesView::usedHeight() const {
    double height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        height += blockBoundingRect(block).height();
    return height;
}

void QYSnippetNotesView::resizeEvent(QResizeEvent* event) {
    // The text is laid out again for the new width first, so that listeners measure the new wrap.
    QYTextView::resizeEvent(event);
    emit frameDidChange();
}

// ---- Links ----

void QYSnippetNotesView::checkTextInDocument() {
    const QString text = toPlainText();
    QList<std::pair<platform::Range, QUrl>> links;
    if (!text.isEmpty()) {
        const LinkCheckingResult result = LinkCheckingOperation::scanForLinks(text, [] { return false; });
        for (const LinkCheckingResult::Link& link : result.links) {
            // Only web and mail addresses: a path or a custom scheme in a note must not launch anything.
            if (!LinkCheckingOperation::isOpenableURL(link.url) || link.range.location < 0 ||
                link.range.length <= 0 || link.range.end() > text.size())
                continue;
            links.append({link.range, link.url});
        }
    }
    if (links == m_links)
        return;
    m_links = links;
    updateLinkSelections();
}

void QYSnippetNotesView::setLinkTextAttributes(const ThemeTextAttributes& attributes) {
    m_linkAttributes = attributes;
    updateLinkSelections();
}

void QYSnippetNotesView::updateLinkSelections() {
    QList<QTextEdit::ExtraSelection> selections;
    QTextCharFormat format = m_linkAttributes.toCharFormat();
    if (!m_linkAttributes.foregroundColor)
        format.setForeground(palette().color(QPalette::Link));
    const qsizetype length = document()->characterCount() - 1;
    for (const auto& [range, url] : std::as_const(m_links)) {
        if (range.end() > length)
            continue;
        QTextEdit::ExtraSelection link;
        link.cursor = QTextCursor(document());
        link.cursor.setPosition(int(range.location));
        link.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        link.format = format;
        selections.append(link);
    }
    setExtraSelections(selections);
}

std::optional<QUrl> QYSnippetNotesView::linkAtPosition(const QPoint& position) const {
    if (m_links.isEmpty())
        return std::nullopt;
    const QTextCursor cursor = cursorForPosition(position);
    // The caret place nearest to the point lies on either side of the character under it.
    const QRect caret = cursorRect(cursor);
    const qsizetype index = position.x() < caret.center().x() ? cursor.position() - 1 : cursor.position();
    if (index < 0)
        return std::nullopt;
    for (const auto& [range, url] : m_links)
        if (index >= range.location && index < range.end())
            return url;
    return std::nullopt;
}

void QYSnippetNotesView::mousePressEvent(QMouseEvent* event) {
    m_pressedLink.reset();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier)
        m_pressedLink = linkAtPosition(event->position().toPoint());
    QYTextView::mousePressEvent(event);
}

void QYSnippetNotesView::mouseReleaseEvent(QMouseEvent* event) {
    QYTextView::mouseReleaseEvent(event);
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

void QYSnippetNotesView::mouseMoveEvent(QMouseEvent* event) {
    QYTextView::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton)
        return;
    const Qt::CursorShape shape = linkAtPosition(event->position().toPoint())
                                      ? m_linkAttributes.cursor.value_or(Qt::PointingHandCursor)
                                      : Qt::IBeamCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

// ---- Keyboard and focus ----

void QYSnippetNotesView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    QYTextView::keyPressEvent(event);
}

bool QYSnippetNotesView::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

void QYSnippetNotesView::focusOutEvent(QFocusEvent* event) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        cursor.setPosition(cursor.selectionStart());
        setTextCursor(cursor);
    }
    QYTextView::focusOutEvent(event);
}
