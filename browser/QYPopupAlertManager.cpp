/*
 * Confirms copy actions by handing a localized title to one shared notice panel, with a symbol
 * name when a link was copied.
 */
#include "browser/QYPopupAlertManager.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "browser/QYPopupAlertWindowController.h"

QYPopupAlertManager& QYPopupAlertManager::defaultManager() {
    static QYPopupAlertManager manager;
    return manager;
}

QYPopupAlertWindowController& QYPopupAlertManager::windowController() {
    // Built on the first request and reused; it is given no parent, so nothing in Qt's object tree
    // deletes it.
    if (!m_windowController)
        m_windowController = new QYPopupAlertWindowController();
    return *m_windowController;
}

void QYPopupAlertManager::showSnippetCopiedAlert() {
    m_lastMessage = QYLocalizedString("Snippet Copied");
    windowController().showWithTitle(m_lastMessage);
}

void QYPopupAlertManager::showSnippetLinkCopiedAlert() {
    m_lastMessage = QYLocalizedString("Snippet Link Copied");
    windowController().showWithTitle(m_lastMessage, QStringLiteral("link"));
}
