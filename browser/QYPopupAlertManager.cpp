#include "browser/QYPopupAlertManager.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

QYPopupAlertManager& QYPopupAlertManager::defaultManager() {
    static QYPopupAlertManager manager;
    return manager;
}

void QYPopupAlertManager::showSnippetCopiedAlert() {
    showAlert(QYLocalizedString("Snippet Copied"));
}

void QYPopupAlertManager::showSnippetLinkCopiedAlert() {
    showAlert(QYLocalizedString("Snippet Link Copied"));
}

void QYPopupAlertManager::showAlert(const QString& message) {
    m_lastMessage = message;
    if (!m_panel) {
        m_panel = new QLabel();
        m_panel->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        m_panel->setAlignment(Qt::AlignCenter);
        m_panel->setMargin(16);
    }
    m_panel->setText(message);
    m_panel->adjustSize();
    if (QScreen* screen = QApplication::primaryScreen())
        m_panel->move(screen->availableGeometry().center() - m_panel->rect().center());
    m_panel->show();
    QPointer<QLabel> panel = m_panel;
    QTimer::singleShot(1500, panel, [panel] {
        if (panel)
            panel->hide();
    });
}
