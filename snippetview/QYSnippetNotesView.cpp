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
    if (links == m_linkRanges)
        return;
    m_linkRanges = links;
    updateLinkSelections();
}

void QYSnippetNotesView::setLinkTextAttributes(const ThemeTextAttributes& attributes) {
    m_linkAttributes = attributes;
    updateLinkSelections();
}

void QYSnippetNotesView::updateLinkSelections() {
    setExtraSelections(linkSelections(m_linkAttributes));
}

Qt::CursorShape QYSnippetNotesView::linkCursorShape() const {
    return m_linkAttributes.cursor.value_or(Qt::PointingHandCursor);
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
