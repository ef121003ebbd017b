/*
 * Answers a launcher's requests over the session bus and carries out the actions of its links.
 * Query() checks the caller, alfredDidUpdateQuery() takes the action and query out of the user
 * info, and handleRequestWithAction() leaves the answer in m_pasteboard for Query() to return. A
 * search produces an XML list whose items carry snippet UUIDs. A UUID then leads back to its
 * snippet, either through a fetch, which answers with the content of the first part, or through
 * performLinkAction(), which copies, opens or pastes. Both routes raise the same usage counter.
 */
#include "quickaccess/QYAlfredConnectionManager.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/ModelEnvironment.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "quickaccess/QYAlfredFeedbackItem.h"
#include "quickaccess/QYPasteManager.h"
#include "quickaccess/QuickAccessServices.h"
#include "search/QYSearchEngine.h"
#include "services/AnalyticsManager.h"
#include "services/AnalyticsName.h"
#include "services/SearchSessionAnalyticsHelper.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QLoggingCategory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcAlfred, "quillery.alfred", QtInfoMsg)

namespace {

// A text value of the user info, or a null string for a missing or non-text one.
QString stringValue(const QVariantMap& userInfo, const QString& key) {
    // A value can arrive wrapped in a QDBusVariant, so one layer is taken off before the type is
    // tested. The test is exact: a number 5 gives a null string and is not converted to "5".
    QVariant value = userInfo.value(key);
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::QString)
        return QString();
    return value.toString();
}

// One private-use character that the launcher's symbol font draws as a glyph.
QString glyph(char32_t code) {
    return QString::fromUcs4(&code, 1);
}

// The numbers match the branches of performLinkAction(): 1 copies, 2 opens, 3 pastes. Another
// number has no label.
QString secondaryActionLabel(quint64 action) {
    switch (action) {
    case 1:
        return QYLocalizedString("Copy to clipboard");
    case 2:
        return QYLocalizedString("Open in Quillery");
    case 3:
        return QYLocalizedString("Paste to active app");
    default:
        return QString();
    }
}

} // namespace

// Starting the last activity at the epoch puts it far in the past, so the first request counts as
// the start of a session.
QYAlfredConnectionManager::QYAlfredConnectionManager(QObject* parent)
    : QObject(parent), m_lastActivity(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }) {}

// Unregisters only what this object registered. Registration fails when the path is already taken,
// and that other object must then stay.
QYAlfredConnectionManager::~QYAlfredConnectionManager() {
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(objectPath);
}

bool QYAlfredConnectionManager::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Exports only slots marked as scriptable, so a new slot stays off the bus until it is marked.
    m_registered = bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    return m_registered;
}

// A direct call from inside the program has no D-Bus caller and passes. For a bus call, the bus
// itself is asked which user owns the sender's connection, and a lookup that fails counts as a
// refusal.
bool QYAlfredConnectionManager::callerIsSameUser() {
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == uint(::getuid()))
        return true;
    // Once an error reply is sent, Qt ignores the slot's return value, so the empty string Query()
    // returns does not reach the caller as a second answer.
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the program's own user may call it."));
    return false;
}

QString QYAlfredConnectionManager::Query(const QString& version, const QVariantMap& userInfo) {
    if (!callerIsSameUser())
        return QString();
    alfredDidUpdateQuery(version, userInfo);
    return m_pasteboard;
}

void QYAlfredConnectionManager::alfredDidUpdateQuery(const QString& version, const QVariantMap& userInfo) {
    const QString action = stringValue(userInfo, QStringLiteral("action"));
    const QString query = stringValue(userInfo, QStringLiteral("query"));
    const bool verbose = stringValue(userInfo, QStringLiteral("verbose")) == QLatin1String("true");
    // Only a missing or non-text value is null here. A query that is present but empty goes on to
    // be handled.
    if (action.isNull() || query.isNull()) {
        const QString message =
            QStringLiteral("Received Alfred request, but the action or query is missing. Action: %1, query: %2")
                .arg(action.isNull() ? QStringLiteral("(null)") : action,
                     query.isNull() ? QStringLiteral("(null)") : query);
        QY_LOG(error, general, message);
        qCWarning(lcAlfred).noquote() << message;
        return;
    }
    QY_LOG(verbose, general,
           QStringLiteral("Received Alfred request with version: %1, action: %2, query: %3")
               .arg(version.isNull() ? QStringLiteral("(null)") : version, action, query));
    if (verbose)
        qCInfo(lcAlfred).noquote() << QStringLiteral("Received Alfred request with action: %1, query: %2").arg(action, query);
    QElapsedTimer timer;
    timer.start();
    handleRequestWithAction(action, query);
    // Nanoseconds divided by 1e9 give seconds: 250,000,000 prints as 0.250000.
    if (verbose)
        qCInfo(lcAlfred).noquote() << QString::asprintf("Request fulfilled in %lf seconds.", timer.nsecsElapsed() / 1e9);
}

void QYAlfredConnectionManager::handleRequestWithAction(const QString& action, const QString& query) {
    const QDateTime now = m_clock();
    // The comparison is strict and counts whole seconds, so a gap of exactly the limit still
    // belongs to the same session. Each request moves the last activity forward, whatever its
    // action, so it is idle time and not total length that ends a session.
    if (m_lastActivity.secsTo(now) > SessionTimeoutSeconds)
        AnalyticsManager::shared().track(AnalyticsName::AlfredSessionStart);
    m_lastActivity = now;
    if (action == QLatin1String("search")) {
        m_pasteboard = xmlForSearchQuery(query);
    } else if (action == QLatin1String("fetch")) {
        // A fetch counts as a use whether or not the UUID leads to a snippet.
        m_pasteboard = pastedContentFromSnippetUUID(query);
        AnalyticsManager::shared().track(AnalyticsName::AlfredWorkflowAction, QStringLiteral("PasteToKeyApp (Direct)"),
                                         {{QStringLiteral("Modifier"), QStringLiteral("Command")}});
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        settings.setAlfredWorkflowUsedTimes(settings.alfredWorkflowUsedTimes() + 1);
    }
}

QString QYAlfredConnectionManager::xmlForSearchQuery(const QString& query) const {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // The title-only and case settings are passed inverted: switching either on hands the engine
    // false.
    const QList<QYSnippet::Ptr> snippets = QYSearchEngine::sharedEngine().snippetsWithKeyword(
        query, {}, !settings.searchScopeTitleOnly(), settings.searchUsesFuzzy(), !settings.searchIngoresCase());
    return xmlForSnippets(snippets, settings.assistantSecondaryAction());
}

QString QYAlfredConnectionManager::xmlForSnippets(const QList<QYSnippet::Ptr>& snippets, quint64 secondaryAction) {
    const QString pasteLabel = QYLocalizedString("Paste to active app");
    const QString altLabel = secondaryActionLabel(secondaryAction);
    // Folder titles are looked up once per folder.
    QHash<QString, QString> folders;
    QString xml;
    // A rough estimate that avoids repeated reallocation: 50 snippets reserve 20,064 characters. A
    // longer result still fits, as the string grows.
    xml.reserve(snippets.size() * 400 + 64);
    xml += QLatin1String("<?xml version=\"1.0\"?><items>");
    // One item serves all snippets. The two labels are set once, while the loop overwrites the
    // other fields each round; a new field that differs by snippet must be assigned every time, or
    // the previous snippet's value carries over.
    QYAlfredFeedbackItem item;
    item.subCmd = pasteLabel;
    item.subAlt = altLabel;
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (!snippet)
            continue;
        item.title = snippet->title();
        item.uid = snippet->UUID();
        // The argument is the UUID that pastedContentFromSnippetUUID() looks up when it comes back
        // as the query of a fetch.
        item.argument = *item.uid;
        auto folder = folders.constFind(snippet->folderUUID());
        if (folder == folders.cend())
            folder = folders.insert(snippet->folderUUID(), snippet->localizedCategory());
        QStringList languages;
        for (const QYSnippetPart::Ptr& part : snippet->parts()) {
            // A part without a language adds nothing, and a repeated name is kept once in order of
            // first appearance: Swift, C, Swift gives "Swift, C".
            const QString name = part && part->language() ? part->language()->displayName() : QString();
            if (!name.isEmpty() && !languages.contains(name))
                languages.append(name);
        }
        QString subtitle = glyph(0x100215) + QLatin1Char(' ') + *folder;
        const QStringList tags = snippet->tagNames();
        if (!tags.isEmpty())
            subtitle += QStringLiteral("  ") + glyph(0x1002E1) + QLatin1Char(' ') +
                        tags.join(QStringLiteral(", "));
        // Unlike the tags, which vanish together with their glyph when there are none, the
        // language glyph is added even for an empty list.
        subtitle += QStringLiteral("  ") + glyph(0x10065A) + QLatin1Char(' ') +
                    languages.join(QStringLiteral(", "));
        item.subtitle = subtitle;
        item.appendXMLRepresentation(xml);
    }
    xml += QLatin1String("</items>");
    return xml;
}

QString QYAlfredConnectionManager::pastedContentFromSnippetUUID(const QString& UUID) const {
    // No valid library, an unknown UUID and a snippet without parts all give an empty string that
    // is not null.
    if (!QYDataCenter::hasValidLibrary())
        return QString(QLatin1String(""));
    const QYSnippet::Ptr snippet = QYDataCenter::defaultCenter().snippetWithUUID(UUID);
    if (!snippet || snippet->parts().isEmpty())
        return QString(QLatin1String(""));
    return snippet->parts().constFirst()->content();
}

// Returns false, with nothing tracked or counted, for an action number out of range, an unknown
// snippet or a refused confirmation. A modifier other than "alt" selects the primary action.
bool QYAlfredConnectionManager::performLinkAction(const QString& snippetUUID, const QString& modifier) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const bool alternate = modifier == QLatin1String("alt");
    const quint64 action = alternate ? settings.assistantSecondaryAction() : settings.assistantPrimaryAction();
    // Turning other numbers away here lets the final else below stand for copying alone.
    if (action < 1 || action > 3)
        return false;
    const AnalyticsProperties properties{
        {QStringLiteral("Modifier"), alternate ? QStringLiteral("Option") : QStringLiteral("(none)")}};
    QuickAccessServices& services = QuickAccessServices::shared();
    // Looked up before the confirmation, which shows the snippet's title.
    const QYSnippet::Ptr snippet =
        QYDataCenter::hasValidLibrary() ? QYDataCenter::defaultCenter().snippetWithUUID(snippetUUID) : nullptr;
    if (!snippet) {
        // Nothing to copy or paste: the clipboard keeps what it had and no notice claims a copy.
        QY_LOG(warning, general, QStringLiteral("Alfred link names no snippet: %1").arg(snippetUUID));
        return false;
    }
    if (action == 1 || action == 3) {
        // Any page can open a link: copying or pasting happens only when the user says so.
        const QString actionTitle = action == 1 ? QYLocalizedString("Copy") : QYLocalizedString("Paste");
        // With no confirmation hook set, the answer is taken as no. Opening (2) skips the
        // question, as it neither copies nor pastes.
        if (!services.confirmLinkAction || !services.confirmLinkAction(snippet->title(), actionTitle)) {
            QY_LOG(info, general, QStringLiteral("Alfred link action on %1 was not confirmed.").arg(snippetUUID));
            return false;
        }
    }
    AnalyticsManager& analytics = AnalyticsManager::shared();
    SearchSessionAnalyticsHelper* sessions = services.searchSessions ? services.searchSessions() : nullptr;
    // Copy is the starting value, so the copy branch leaves it alone and the other two overwrite
    // it.
    SearchSessionAnalyticsHelper::Action sessionAction = SearchSessionAnalyticsHelper::Action::Copy;
    if (action == 3) {
        QYPasteManager::pasteStringToForegroundApp(pastedContentFromSnippetUUID(snippetUUID), double(0.3f));
        analytics.track(AnalyticsName::AlfredWorkflowAction, QStringLiteral("PasteToKeyApp (Quillery)"), properties);
        sessionAction = SearchSessionAnalyticsHelper::Action::Paste;
    } else if (action == 2) {
        // The main window is ordered first and the snippet opened after. A hook that is not set is
        // skipped, and the action is still tracked and counted.
        if (services.orderMainWindowIfNecessary)
            services.orderMainWindowIfNecessary();
        if (services.openSnippetWithUUID)
            services.openSnippetWithUUID(snippetUUID, QString());
        analytics.track(AnalyticsName::AlfredWorkflowAction, QStringLiteral("OpenInMainWindow"), properties);
        sessionAction = SearchSessionAnalyticsHelper::Action::Open;
    } else {
        const std::shared_ptr<ModelEnvironment> environment = ModelEnvironment::current();
        environment->copyPlainTextToClipboard(pastedContentFromSnippetUUID(snippetUUID));
        environment->showSnippetCopiedAlert();
        // Copying sends two events: this one, which tells the primary from the alternate action,
        // and the workflow event that the other branches send too.
        analytics.track(AnalyticsName::CopyToClipboard,
                        alternate ? QStringLiteral("Alfred Alternate") : QStringLiteral("Alfred Primary"));
        analytics.track(AnalyticsName::AlfredWorkflowAction, QStringLiteral("CopyToClipboard"), properties);
    }
    // Reached only after one of the three branches has run, so the early returns above leave the
    // count unchanged.
    settings.setAlfredWorkflowUsedTimes(settings.alfredWorkflowUsedTimes() + 1);
    if (sessions)
        sessions->trackSingleSession(SearchSessionAnalyticsHelper::Medium::AlfredWorkflow, sessionAction, false);
    return true;
}
