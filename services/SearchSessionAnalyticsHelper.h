#pragma once

class AnalyticsManager;

// Groups search actions into sessions per medium for the "Search" usage event.
class SearchSessionAnalyticsHelper {
public:
    enum class Medium { MainWindow = 0, Assistant = 1, AlfredWorkflow = 2, CustomLink = 3 };
    enum class Action { List = 0, Open = 1, Copy = 2, Paste = 3 };

    explicit SearchSessionAnalyticsHelper(AnalyticsManager& analytics);

    // One complete session in one event.
    void trackSingleSession(Medium medium, Action action, bool filters);

private:
    AnalyticsManager& m_analytics;
};
