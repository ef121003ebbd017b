/*
 * Accepts mouse events without passing them to QPushButton, so no press or click arises and the
 * parent does not get them either.
 */
#include "snippetview/Controls/QYNonPressableButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

QYNonPressableButton::QYNonPressableButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("QYNonPressableButton"));
    setFocusPolicy(Qt::NoFocus);
}

void QYNonPressableButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void QYNonPressableButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void QYNonPressableButton::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void QYNonPressableButton::keyPressEvent(QKeyEvent* event) {
    // An ignored key goes on to the parent widget.
    event->ignore();
}
