#pragma once

#include "library/QYSnippet.h"

#include <QDBusContext>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// The Alfred connection. Where the launcher's workflow would post a query and read the answer
// from a named pasteboard, here one session-bus method on the program's bus name does both:
// com.halvorn.Quillery.AlfredConnection.Query(version, userInfo) at /com/halvorn/Quillery/
// AlfredConnection runs the request and answers what the pasteboard holds afterwards. Only callers
// of the program's own user are answered.
//
// The `alfred` link action (quillery:alfred/<UUID>?modifier=alt) lives here too.
//
// Main thread.
class QYAlfredConnectionManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.halvorn.Quillery.AlfredConnection")
public:
    static inline const QString objectPath = QStringLiteral("/com/halvorn/Quillery/AlfredConnection");
    static inline const QString interfaceName = QStringLiteral("com.halvorn.Quillery.AlfredConnection");
    static inline const QString pasteboardName = QStringLiteral("com.halvorn.Quillery.AlfredPasteboard");
    static constexpr qint64 SessionTimeoutSeconds = 1800;

    explicit QYAlfredConnectionManager(QObject* parent = nullptr);
    ~QYAlfredConnectionManager() override;

    // Puts the connection on the session bus; false when there is no bus.
    bool registerOnSessionBus();

    // One request as the workflow's notification carries it: the version and the user info
    // ("action", "query", "verbose"; values that are not text count as missing).
    void alfredDidUpdateQuery(const QString& version, const QVariantMap& userInfo);
    void handleRequestWithAction(const QString& action, const QString& query);
    QString xmlForSearchQuery(const QString& query) const;
    // The result XML of a list of snippets.
    static QString xmlForSnippets(const QList<QYSnippet::Ptr>& snippets, quint64 secondaryAction);
    // The first fragment's content of the snippet with the UUID; "" when none has it.
    QString pastedContentFromSnippetUUID(const QString& UUID) const;

    // The link action: the primary action, or the secondary one with the modifier "alt", on the
    // snippet with the UUID. Copying and pasting ask the user first; a UUID no snippet has does
    // nothing but log. True when an action ran.
    bool performLinkAction(const QString& snippetUUID, const QString& modifier);

    // The named pasteboard's text.
    QString pasteboardString() const { return m_pasteboard; }
    QDateTime lastActivity() const { return m_lastActivity; }
    // The clock of the session rule (tests move it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

public slots:
    // The bus method: runs the request and answers the pasteboard's text after it.
    Q_SCRIPTABLE QString Query(const QString& version, const QVariantMap& userInfo);

private:
    bool callerIsSameUser();

    QDateTime m_lastActivity;
    QString m_pasteboard;
    std::function<QDateTime()> m_clock;
    bool m_registered = false;
};
