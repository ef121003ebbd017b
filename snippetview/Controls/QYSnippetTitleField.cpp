#include "snippetview/Controls/QYSnippetTitleField.h"

#include <QKeyEvent>
#include <QMouseEvent>

QYSnippetTitleField::QYSnippetTitleField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("QYSnippetTitleField"));
    setFrame(false);
    setReadOnly(true);
}

void QYSnippetTitleField::setEditable(bool editable) {
    setReadOnly(!editable);
}

void QYSnippetTitleField::beginEditing() {
    setEditable(true);
    setFocus(Qt::OtherFocusReason);
}

void QYSnippetTitleField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isReadOnly()) {
        beginEditing();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void QYSnippetTitleField::focusInEvent(QFocusEvent* event) {
    // Reaching the field with Tab starts editing.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setEditable(true);
    QLineEdit::focusInEvent(event);
}

void QYSnippetTitleField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!isReadOnly() && !m_ending) {
        m_ending = true;
        emit didEndEditing();
        m_ending = false;
    }
}

void QYSnippetTitleField::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)) {
        m_ending = true;
        emit didEndEditing();
        m_ending = false;
        return;
    }
    QLineEdit::keyPressEvent(event);
}
