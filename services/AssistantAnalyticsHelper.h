#pragma once

#include <QString>

class AnalyticsManager;

// The "Assistant Action" usage event: what the user did with a snippet in the assistant panel
// or a preview popover, and how the command was given.
class AssistantAnalyticsHelper {
public:
    AssistantAnalyticsHelper() = delete;

    // The sources 0 to 5 ("NSTableViewRowAction" ... "PopoverActionButton"); nothing for any
    // other number.
    static QString sourceText(int source);

    // The action code becomes its name (1 "CopyToClipboard", 2 "OpenInMainWindow", any other
    // "PasteToKeyApp").
    static void trackAction(int actionCode, int source, AnalyticsManager& analytics);
    static void trackQuickLookWithSource(int source, AnalyticsManager& analytics);
    // A source outside 0 to 5 sends nothing.
    static void track(const QString& action, int source, AnalyticsManager& analytics);
};
