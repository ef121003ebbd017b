/*
 * Turns a numeric command source into text and sends it with the action's name as one analytics
 * event. Both public entry points go through track, which drops the event when the source has no
 * text.
 */
#include "services/AssistantAnalyticsHelper.h"

#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "services/AnalyticsManager.h"

QString AssistantAnalyticsHelper::sourceText(int source) {
    static const char* const sources[] = {
        "NSTableViewRowAction", "RightArrow", "DoubleClick", "Primary", "Alt", "PopoverActionButton"};
    if (source < 0 || source > 5)
        return QString();
    return QString::fromLatin1(sources[source]);
}

void AssistantAnalyticsHelper::trackAction(int actionCode, int source, AnalyticsManager& analytics) {
    track(assistantActionName(unsigned(actionCode)), source, analytics);
}

void AssistantAnalyticsHelper::trackQuickLookWithSource(int source, AnalyticsManager& analytics) {
    track(QStringLiteral("QuickLook"), source, analytics);
}

void AssistantAnalyticsHelper::track(const QString& action, int source, AnalyticsManager& analytics) {
    const QString key = sourceText(source);
    if (key.isNull())
        return;
    // "QuickLook" with source 3 is sent with Key "Primary" and Combined "QuickLook-Primary".
    analytics.track(
        AnalyticsName::AssistantAction, action,
        {{QStringLiteral("Key"), key}, {QStringLiteral("Combined"), action + QLatin1Char('-') + key}});
}
