#pragma once

class QYGitHubClient;

// Connects the snippet list's gist commands (QYGistAccountHook) to a GitHub client: the account
// the client keeps answers whether someone is signed in and as whom, the client's publish sheet
// publishes and updates gists, and "Open Preferences" of the account-required alert opens the
// Accounts pane. Without a client, the program's shared client, reached when first asked.
void connectGistAccountHook(QYGitHubClient* client = nullptr);
