/*
 * Registers four callbacks with the gist hook: two read the account from a GitHub client, one
 * builds and starts the publish sheet, and one opens the accounts pane. Registering them does not
 * touch the client.
 */
#include "app/GistAccountConnection.h"

#include "app/preferences/Preferences.h"
#include "browser/QYGistAccountHook.h"
#include "github/QYGitHubClient.h"
#include "github/UI/QYAccountsPrefPaneController.h"
#include "github/UI/QYGitHubPublishResultWindowController.h"
#include "github/UI/QYGitHubPublishWindowController.h"

#include <QWidget>

void connectGistAccountHook(QYGitHubClient* client) {
    // The shared client is made on first use, not at launch.
    const auto account = [client]() -> QYGitHubClient& {
        // Evaluated on each call, so a null client is resolved only when a callback runs. A client
        // passed in is held as a plain pointer and must outlive the callbacks.
        return client ? *client : QYGitHubClient::sharedClient();
    };
    QYGistAccountHook::shared().connect(
        [account] { return qint64(account().authenticatedServerType()); },
        [account] { return account().authorizedUsername(); },
        [account](const QYSnippet::Ptr& snippet, bool update, const QString& proposedDescription,
                  QWidget* window, std::function<void(int)> completion) {
            // A new sheet for every opening; the sheet queue deletes it once it ended.
            auto* sheet = new QYGitHubPublishWindowController(window, &account());
            // The update flag picks the mode, and the sheet is prepared before beginSheet starts
            // it.
            if (update)
                sheet->prepareUpdateWindowWithSnippet(snippet, proposedDescription);
            else
                sheet->prepareCreateWindowWithSnippet(snippet, proposedDescription);
            sheet->beginSheet(window, std::move(completion));
        },
        [] { Preferences::shared().showWindowWithTabClass<QYAccountsPrefPaneController>(); });
}
