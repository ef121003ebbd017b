/*
 * Switches a one-line title between shown and edited, with QLineEdit's read-only flag as the
 * record of which state applies. A left click, Tab or beginEditing makes the field editable;
 * Return, Escape or the loss of focus runs endEditing, which emits didEndEditing. endEditing
 * leaves the field editable, so the receiver has to call setEditable(false) to finish the edit.
 */
#include "snippetview/Controls/QYSnippetTitleField.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

QYSnippetTitleField::QYSnippetTitleField(QWidget* parent) : QYSnippetTitleFieldCell(parent) {
    setObjectName(QStringLiteral("QYSnippetTitleField"));
    setFrame(false);
    setReadOnly(true);
}

void QYSnippetTitleField::setEditable(bool editable) {
    // Only the step out of read-only takes the copy: a second call during an edit must not replace
    // the title that Escape puts back.
    if (editable && isReadOnly())
        m_titleBeforeEditing = text();
    setReadOnly(!editable);
    if (!editable)
        home(false);
    update();
}

void QYSnippetTitleField::setTitle(const QString& title) {
    setText(title);
    // setText leaves the caret at the end, which scrolls a long title's beginning out of sight.
    home(false);
}

void QYSnippetTitleField::beginEditing() {
    setEditable(true);
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void QYSnippetTitleField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isReadOnly()) {
        beginEditing();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void QYSnippetTitleField::focusInEvent(QFocusEvent* event) {
    setUpFieldEditorAttributes();
    // Reaching the field with Tab starts editing.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setEditable(true);
    QLineEdit::focusInEvent(event);
}

void QYSnippetTitleField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A receiver of didEndEditing may move the focus, which leads back here before endEditing
    // returns; m_ending stops a second signal.
    if (!isReadOnly() && !m_ending)
        endEditing();
}

void QYSnippetTitleField::endEditing() {
    m_ending = true;
    emit didEndEditing();
    m_ending = false;
}

void QYSnippetTitleField::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        endEditing();
        return;
    }
    if (!isReadOnly() && event->key() == Qt::Key_Escape) {
        // The text and the flag are set before the signal, so a directly connected receiver reads
        // the old title and gets true from editingWasCancelled(); right afterwards the flag is
        // false again.
        setText(m_titleBeforeEditing);
        m_cancelled = true;
        endEditing();
        m_cancelled = false;
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QYSnippetTitleField::paintEvent(QPaintEvent* event) {
    // QLineEdit's own text margin beside the frame.
    constexpr int margin = 2;
    const QRect area = contentsRect().marginsRemoved(textMargins()).adjusted(margin, 0, -margin, 0);
    if (!isReadOnly() || hasFocus() || text().isEmpty() ||
        fontMetrics().horizontalAdvance(text()) <= area.width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // A shown title that does not fit: its beginning with an ellipsis, never its end alone.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
