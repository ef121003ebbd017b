#include "snippetview/QYSnippetNotesView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>

QYSnippetNotesView::QYSnippetNotesView(QWidget* parent) : QYTextView(parent) {
    setObjectName(QStringLiteral("QYSnippetNotesView"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    // 5 points wide and 8 high around the text.
    document()->setDocumentMargin(0);
    setViewportMargins(5, 8, 5, 8);
}

double QYSnippetNotesView::usedHeight() const {
    double height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        height += blockBoundingRect(block).height();
    return height;
}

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
