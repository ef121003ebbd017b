/*
 * Builds in-memory snippets and records side effects for the quick access tests. The two recorder
 * classes work by lifetime: the constructor hooks into shared state, the analytics manager or the
 * model environment, and the destructor unhooks it. A recorder therefore has to exist before the
 * action it observes, and two of the same class must not overlap, as the later one replaces the
 * earlier one's hook.
 */
#pragma once

#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "services/AnalyticsManager.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <mutex>

namespace quickaccesstest {

// A snippet held only in memory: one fragment with the content, dated `modified` seconds after
// an arbitrary start.
inline QYSnippet::Ptr makeSnippet(const QString& title, qint64 modified, bool pinned = false,
                                  const QString& content = QString(), qint64 created = 0) {
    // Both dates are offsets from this fixed start: with created 0 and modified 60, the snippet
    // was changed a minute after its creation.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    // Also handed to the fragment as its last argument, which ties it to its snippet.
    const QString UUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto part = std::make_shared<QYSnippetPart>(QStringLiteral("Fragment"),
                                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                                QYLanguage::Ptr(), QString(), QList<QYUserAttachment::Ptr>(), content,
                                                start.addSecs(created), start.addSecs(created), UUID);
    auto snippet = std::make_shared<QYSnippet>(title, UUID,
                                               QString(), QStringList(), QString(), QString(), QString(),
                                               QList<QYSnippetPart::Ptr>{part}, pinned, start.addSecs(created),
                                               start.addSecs(modified));
    return snippet;
}

// A null entry becomes "(null)", so it shows up in a failed comparison instead of crashing the
// test.
inline QStringList titles(const QList<QYSnippet::Ptr>& snippets) {
    QStringList result;
    for (const QYSnippet::Ptr& snippet : snippets)
        result.append(snippet ? snippet->title() : QStringLiteral("(null)"));
    return result;
}

// Usage events as the analytics manager hands them on, with the user's consent given.
class RecordedEvents {
public:
    RecordedEvents() {
        AnalyticsManager::shared().setConsentProvider([] { return true; });
        AnalyticsManager::shared().setSender([this](const AnalyticsReport& report) {
            std::lock_guard lock(m_mutex);
            // Stored as name, bar, description; count() relies on the bar.
            m_names.append(report.name + QLatin1Char('|') + report.properties.value(QStringLiteral("Description")));
        });
    }
    // The sender refers to this object, so it has to be cleared before the object goes.
    ~RecordedEvents() { AnalyticsManager::shared().setSender({}); }
    int count(const QString& name) {
        // Lets pending events run before the lock is taken. The sender takes the same
        // non-recursive mutex, so running them under the lock could deadlock.
        testsupport::processEvents(std::chrono::milliseconds(20));
        std::lock_guard lock(m_mutex);
        int n = 0;
        // The bar makes the whole name count: "Create Snippet" does not match an entry such as
        // "Create Snippet Copy|".
        for (const QString& entry : m_names)
            n += entry.startsWith(name + QLatin1Char('|')) ? 1 : 0;
        return n;
    }

private:
    std::mutex m_mutex;
    QStringList m_names;
};

// The environment of the model with its clipboard and notices recorded.
class RecordedEnvironment {
public:
    RecordedEnvironment() : environment(std::make_shared<TestModelEnvironment>()) {
        ModelEnvironment::install(environment);
    }
    // Installs a fresh default environment, not the one that was there before.
    ~RecordedEnvironment() { ModelEnvironment::install(std::make_shared<ModelEnvironment>()); }
    std::shared_ptr<TestModelEnvironment> environment;
};

} // namespace quickaccesstest
