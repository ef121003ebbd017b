#pragma once

#include "library/QYSnippet.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

// What the snippet list asks of the GitHub account for its gist commands: whether someone is
// signed in (server type 0 = signed out, 1 GitHub, 2 GitHub Enterprise), under which name, and
// how to open the publish sheet and the Accounts preferences. Until the GitHub client is
// connected here, the account answers "signed out" and the sheets are not offered.
class QYGistAccountHook {
public:
    // Shows the publish (or update) sheet on the window; calls `completion` with the sheet's
    // return code (1 after a gist was created or updated, 0 when cancelled).
    using PublishSheet =
        std::function<void(const QYSnippet::Ptr& snippet, bool update, const QString& proposedDescription,
                           QWidget* window, std::function<void(int returnCode)> completion)>;

    static QYGistAccountHook& shared();

    qint64 authenticatedServerType() const { return m_serverType ? m_serverType() : 0; }
    QString authorizedUsername() const { return m_username ? m_username() : QString(); }
    bool isSignedIn() const { return authenticatedServerType() != 0; }
    bool hasPublishSheet() const { return bool(m_publishSheet); }
    void showPublishSheet(const QYSnippet::Ptr& snippet, bool update, const QString& description,
                          QWidget* window, std::function<void(int)> completion) const {
        if (m_publishSheet)
            m_publishSheet(snippet, update, description, window, std::move(completion));
    }
    // Opens the Accounts preference pane; nothing until one is connected.
    void showAccountsPreferences() const {
        if (m_showAccounts)
            m_showAccounts();
    }

    // The connection to the real client.
    void connect(std::function<qint64()> serverType, std::function<QString()> username,
                 PublishSheet publishSheet, std::function<void()> showAccounts) {
        m_serverType = std::move(serverType);
        m_username = std::move(username);
        m_publishSheet = std::move(publishSheet);
        m_showAccounts = std::move(showAccounts);
    }

private:
    std::function<qint64()> m_serverType;
    std::function<QString()> m_username;
    PublishSheet m_publishSheet;
    std::function<void()> m_showAccounts;
};
