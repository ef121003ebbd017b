#pragma once

#include "library/QYSnippet.h"

#include <QString>

#include <functional>

class SearchSessionAnalyticsHelper;

// What the panel and the Alfred connection need of the application shell, which is built on top
// of them. The shell fills these in at launch; each one left empty does nothing (tests leave
// them empty or record the calls).
//
// Main thread.
struct QuickAccessServices {
    // Brings the main window forward unless it is already key and visible.
    std::function<void()> orderMainWindowIfNecessary;
    // Selects the snippet (and fragment, when given) in the main window's lists.
    std::function<void(const QYSnippet::Ptr& snippet, const QString& fragmentUUID)> openSnippet;
    std::function<void(const QString& snippetUUID, const QString& fragmentUUID)> openSnippetWithUUID;
    // Shows the preferences window.
    std::function<void()> openPreferences;
    // Shows the preferences window at its Languages pane (the preferences window when empty).
    std::function<void()> openLanguagesPreferences;
    // Stamps today as an active day in the record of use.
    std::function<void()> logActiveDay;
    // The session's search-session analytics; null when there is none.
    std::function<SearchSessionAnalyticsHelper*()> searchSessions;
    // Asks whether a link may copy or paste a snippet: the snippet's title and the action's
    // title ("Copy" or "Paste"); true to go on. Without it links are refused.
    std::function<bool(const QString& snippetTitle, const QString& actionTitle)> confirmLinkAction;

    static QuickAccessServices& shared();
};
