/*
 * Ties a controller's life to a window: an accepted close, the destructor or a replacement
 * controller hands the held object to the event loop for deletion, with a mutex guarding the
 * pointer.
 */
#include "snippetview/QYControllerRetainingWindow.h"

#include <QCloseEvent>

QYControllerRetainingWindow::QYControllerRetainingWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
}

QYControllerRetainingWindow::~QYControllerRetainingWindow() {
    // A window deleted without closing still lets its controller go.
    setStrongWindowController(nullptr);
}

QObject* QYControllerRetainingWindow::strongWindowController() const {
    std::lock_guard lock(m_mutex);
    return m_strongWindowController;
}

void QYControllerRetainingWindow::setStrongWindowController(QObject* controller) {
    QPointer<QObject> previous;
    {
        std::lock_guard lock(m_mutex);
        if (m_strongWindowController == controller)
            return;
        // The old pointer is copied out under the lock and released after it, so deleteLater runs
        // without the mutex held.
        previous = m_strongWindowController;
        m_strongWindowController = controller;
    }
    if (previous)
        previous->deleteLater();
}

void QYControllerRetainingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        setStrongWindowController(nullptr);
}
