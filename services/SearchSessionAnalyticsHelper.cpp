#include "services/SearchSessionAnalyticsHelper.h"

#include "services/AnalyticsManager.h"

SearchSessionAnalyticsHelper::SearchSessionAnalyticsHelper(AnalyticsManager& analytics)
    : m_analytics(analytics) {}

void SearchSessionAnalyticsHelper::trackSingleSession(Medium medium, Action action, bool filters) {
    static const char* const media[] = {"Main Window", "Assistant", "Alfred Workflow", "Custom Link"};
    static const char* const actions[] = {"List", "Open", "Copy", "Paste"};
    m_analytics.track(AnalyticsName::Search, QString(),
                      {{QStringLiteral("medium"), QString::fromLatin1(media[int(medium)])},
                       {QStringLiteral("action"), QString::fromLatin1(actions[int(action)])},
                       {QStringLiteral("filter"), filters ? QStringLiteral("Yes") : QStringLiteral("No")}});
}
