/*
 * Hands the window's activation changes, Escape and size changes to the callbacks its owner has
 * assigned; a callback left empty is skipped, and Qt's own handling runs as well, except for an
 * Escape that was reported.
 */
#include "quickaccess/QYMenubarPanel.h"

#include <QKeyEvent>

QYMenubarPanel::QYMenubarPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Whatever the child view leaves unpainted stays see-through, so the outline need not be a
    // rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Quillery"));
}

bool QYMenubarPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && windowDidResignKey)
        windowDidResignKey();
    else if (event->type() == QEvent::WindowActivate && windowDidBecomeKey)
        windowDidBecomeKey();
    return QWidget::event(event);
}

void QYMenubarPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && cancelOperation) {
        cancelOperation();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QYMenubarPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (windowDidResize)
        windowDidResize();
}
