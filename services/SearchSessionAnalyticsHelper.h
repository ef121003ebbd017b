#pragma once

#include <QHash>
#include <QString>

class AnalyticsManager;

// Folds a whole search, from the first typed character until the field is cleared, into one
// "Search" usage event per search field (medium), and sends one-off events for searches that
// arrive from outside.
//
// Main thread.
class SearchSessionAnalyticsHelper {
public:
    enum class Medium { MainWindow = 0, Assistant = 1, AlfredWorkflow = 2, CustomLink = 3 };
    enum class Action { List = 0, Open = 1, Copy = 2, Paste = 3 };

    struct SearchSession {
        Medium medium = Medium::MainWindow;
        Action action = Action::List;
        bool filters = false;
    };

    explicit SearchSessionAnalyticsHelper(AnalyticsManager& analytics);

    static QString text(Medium medium);
    static QString text(Action action);

    // Opens a session of the medium unless one is open.
    void startSession(Medium medium);
    // Marks the open session of the medium as having used search tokens.
    void recordFilterUsageForCurrentSessionWith(Medium medium);
    // Closes the open session of the medium and sends its event.
    void endSession(Medium medium);
    // Sends one event at once, unless a session of the medium is open.
    void trackSingleSession(Medium medium, Action action, bool filters);

    bool hasOpenSession(Medium medium) const { return m_currentSessions.contains(text(medium)); }

private:
    void send(const SearchSession& session);

    AnalyticsManager& m_analytics;
    QHash<QString, SearchSession> m_currentSessions;
};
