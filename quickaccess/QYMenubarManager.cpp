#include "quickaccess/QYMenubarManager.h"

#include "quickaccess/QYMenubarPanelController.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

QYMenubarManager& QYMenubarManager::defaultManager() {
    static QYMenubarManager manager;
    return manager;
}

void QYMenubarManager::addMenubarIcon() {
    if (!m_statusItem) {
        m_statusItem = new QSystemTrayIcon(qApp);
        m_statusItem->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        m_statusItem->setToolTip(QStringLiteral("Quillery"));
        if (QSystemTrayIcon::isSystemTrayAvailable())
            m_statusItem->show();
    }
    if (!m_panelController)
        m_panelController = new QYMenubarPanelController(qApp);
}

bool QYMenubarManager::hasMenubarIcon() const {
    return m_statusItem && m_panelController;
}

void QYMenubarManager::performKeyboardShortcut() {}
