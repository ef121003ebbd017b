/*
 * Keeps at most one open session per medium in a hash keyed by the medium's text, and turns it
 * into a single event when it ends. startSession opens it, recordFilterUsageForCurrentSessionWith
 * marks it, and endSession removes and sends it; the last two do nothing without an open session.
 * trackSingleSession bypasses the hash and sends at once.
 */
#include "services/SearchSessionAnalyticsHelper.h"

#include "services/AnalyticsManager.h"

SearchSessionAnalyticsHelper::SearchSessionAnalyticsHelper(AnalyticsManager& analytics)
    : m_analytics(analytics) {}

QString SearchSessionAnalyticsHelper::text(Medium medium) {
    // Indexed by the enum's value, so the order must follow Medium: 2 gives "Alfred Workflow". The
    // text doubles as the session key.
    static const char* const media[] = {"Main Window", "Assistant", "Alfred Workflow", "Custom Link"};
    return QString::fromLatin1(media[int(medium)]);
}

QString SearchSessionAnalyticsHelper::text(Action action) {
    static const char* const actions[] = {"List", "Open", "Copy", "Paste"};
    return QString::fromLatin1(actions[int(action)]);
}

void SearchSessionAnalyticsHelper::startSession(Medium medium) {
    const QString key = text(medium);
    if (!m_currentSessions.contains(key))
        m_currentSessions.insert(key, SearchSession{medium, Action::List, false});
}

void SearchSessionAnalyticsHelper::recordFilterUsageForCurrentSessionWith(Medium medium) {
    const auto it = m_currentSessions.find(text(medium));
    if (it != m_currentSessions.end())
        it->filters = true;
}

void SearchSessionAnalyticsHelper::endSession(Medium medium) {
    const auto it = m_currentSessions.find(text(medium));
    if (it == m_currentSessions.end())
        return;
    // Copied first, because erase invalidates the iterator.
    const SearchSession session = *it;
    m_currentSessions.erase(it);
    send(session);
}

void SearchSessionAnalyticsHelper::trackSingleSession(Medium medium, Action action, bool filters) {
    // The open session will send its own event for this medium when it ends.
    if (m_currentSessions.contains(text(medium)))
        return;
    send(SearchSession{medium, action, filters});
}

void SearchSessionAnalyticsHelper::send(const SearchSession& session) {
    m_analytics.track(
        AnalyticsName::Search, QString(),
        {{QStringLiteral("medium"), text(session.medium)},
         {QStringLiteral("action"), text(session.action)},
         {QStringLiteral("filter"), session.filters ? QStringLiteral("Yes") : QStringLiteral("No")}});
}
