#include "editor/TextView/QYTextView.h"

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
