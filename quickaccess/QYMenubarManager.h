#pragma once

#include "quickaccess/QYMenubarPanelController.h"

#include <QPointer>
#include <QSystemTrayIcon>

class QYMenubarManager {
public:
    static QYMenubarManager& defaultManager();

    void addMenubarIcon();
    bool hasMenubarIcon() const;
    void performKeyboardShortcut();
    QYMenubarPanelController* panelController() const { return m_panelController; }

private:
    QYMenubarManager() = default;

    QPointer<QSystemTrayIcon> m_statusItem;
    QPointer<QYMenubarPanelController> m_panelController;
};
