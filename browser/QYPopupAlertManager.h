#pragma once

#include <QString>

class QYPopupAlertWindowController;

// The process-wide entry to the transient notice panel that confirms copy actions.
class QYPopupAlertManager {
public:
    static QYPopupAlertManager& defaultManager();

    // "Snippet Copied" with the application's image.
    void showSnippetCopiedAlert();
    // "Snippet Link Copied" with the "link" symbol.
    void showSnippetLinkCopiedAlert();

    QYPopupAlertWindowController& windowController();
    // The title of the last notice asked for, shown or not.
    QString lastMessage() const { return m_lastMessage; }

private:
    QYPopupAlertManager() = default;
    QYPopupAlertWindowController* m_windowController = nullptr;
    QString m_lastMessage;
};
