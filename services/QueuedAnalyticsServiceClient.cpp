/*
 * Turns tracked events and errors into variant maps and queues them under one mutex, dropping the
 * oldest once the byte limit is passed. A report is accepted only after start has run and while
 * its service is both started and enabled, so those calls must come before the first report. With
 * an endpoint and a poster, an accepted report sends the whole queue out at once; without them
 * reports stay in memory until the limit pushes them out.
 */
#include "services/QueuedAnalyticsServiceClient.h"

#include <QDateTime>

#include <utility>

namespace {

QVariantMap toVariantMap(const AnalyticsProperties& properties) {
    QVariantMap map;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// What a report costs of the storage: the UTF-8 bytes of every text it holds.
qint64 sizeOf(const QVariant& value) {
    // Keys count as well as values, and nested maps are followed: {"kind": "event"} costs 4 + 5 =
    // 9 bytes.
    if (value.typeId() == QMetaType::QVariantMap) {
        qint64 bytes = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            bytes += it.key().toUtf8().size() + sizeOf(it.value());
        return bytes;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        qint64 bytes = 0;
        for (const QVariant& element : value.toList())
            bytes += sizeOf(element);
        return bytes;
    }
    // Any other value counts by its text form, so the boolean true costs 4 bytes; a value without
    // a text form costs nothing.
    return value.toString().toUtf8().size();
}

} // namespace

QueuedAnalyticsServiceClient::QueuedAnalyticsServiceClient(QString endpoint, Poster poster)
    : m_endpoint(std::move(endpoint)), m_poster(std::move(poster)) {}

// A size of zero or less is refused and the earlier limit stays. Until a size is accepted the
// limit is 0, which enqueue takes as no limit.
void QueuedAnalyticsServiceClient::setMaxStorageSize(qint64 bytes, std::function<void(bool)> completion) {
    const bool accepted = bytes > 0;
    if (accepted) {
        std::lock_guard lock(m_mutex);
        m_maxStorageSize = bytes;
        while (m_waitingBytes > m_maxStorageSize && !m_waiting.empty()) {
            m_waitingBytes -= m_waiting.front().bytes;
            m_waiting.pop_front();
        }
    }
    // Called after the lock is released: the mutex is not recursive, so a completion that used the
    // client again would otherwise deadlock.
    if (completion)
        completion(accepted);
}

void QueuedAnalyticsServiceClient::setCrashDelegate(AnalyticsCrashDelegate*) {
    // Attachments come with each report; there are no crash reports of earlier runs to send.
}

// A repeated call replaces the secret and adds to the started services; it takes none away.
void QueuedAnalyticsServiceClient::start(const QString& appSecret, const QList<Service>& services) {
    std::lock_guard lock(m_mutex);
    m_configured = true;
    m_appSecret = appSecret;
    for (Service service : services) {
        if (!m_started.contains(service))
            m_started.append(service);
    }
}

bool QueuedAnalyticsServiceClient::isConfigured() const {
    std::lock_guard lock(m_mutex);
    return m_configured;
}

void QueuedAnalyticsServiceClient::startService(Service service) {
    std::lock_guard lock(m_mutex);
    if (!m_started.contains(service))
        m_started.append(service);
}

void QueuedAnalyticsServiceClient::setEnabled(Service service, bool enabled) {
    std::lock_guard lock(m_mutex);
    // Removing first keeps at most one entry per service. Reports already queued stay there when
    // their service is disabled.
    m_enabled.removeAll(service);
    if (enabled)
        m_enabled.append(service);
}

void QueuedAnalyticsServiceClient::setUserId(const QString& userId) {
    std::lock_guard lock(m_mutex);
    m_userId = userId;
}

void QueuedAnalyticsServiceClient::setCountryCode(const QString& countryCode) {
    std::lock_guard lock(m_mutex);
    m_countryCode = countryCode;
}

void QueuedAnalyticsServiceClient::trackEvent(const QString& name, const AnalyticsProperties& properties) {
    enqueue(Service::Analytics, {{QStringLiteral("kind"), QStringLiteral("event")},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("properties"), toVariantMap(properties)}});
}

void QueuedAnalyticsServiceClient::trackError(const AnalyticsExceptionRecord& record,
                                              const AnalyticsProperties& properties,
                                              const QList<AnalyticsAttachment>& attachments) {
    // The file name is the key, so of two attachments with the same name the later one is kept.
    QVariantMap files;
    for (const AnalyticsAttachment& attachment : attachments)
        files.insert(attachment.fileName, attachment.text);
    enqueue(Service::Crashes, {{QStringLiteral("kind"), QStringLiteral("error")},
                               {QStringLiteral("name"), record.type},
                               {QStringLiteral("message"), record.message},
                               {QStringLiteral("stackTrace"), record.stackTrace.join(QLatin1Char('\n'))},
                               {QStringLiteral("properties"), toVariantMap(properties)},
                               {QStringLiteral("attachments"), files}});
}

void QueuedAnalyticsServiceClient::enqueue(Service service, QVariantMap report) {
    std::deque<Waiting> toPost;
    {
        std::lock_guard lock(m_mutex);
        if (!m_configured || !m_started.contains(service) || !m_enabled.contains(service))
            return;
        // The date is set here, so a report that waits keeps the time it was made, not the time it
        // is posted.
        report.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        if (!m_userId.isEmpty())
            report.insert(QStringLiteral("userId"), m_userId);
        if (!m_countryCode.isEmpty())
            report.insert(QStringLiteral("countryCode"), m_countryCode);
        const qint64 bytes = sizeOf(report);
        // A report that is too big on its own is dropped before it is queued; otherwise the loop
        // below would throw out every older report and then this one.
        if (m_maxStorageSize > 0 && bytes > m_maxStorageSize)
            return;
        m_waiting.push_back({std::move(report), bytes});
        m_waitingBytes += bytes;
        // With a limit of 100 and reports of 60 and 30 waiting, a new one of 40 makes 130;
        // dropping the 60 leaves 70, and the loop stops.
        while (m_maxStorageSize > 0 && m_waitingBytes > m_maxStorageSize) {
            m_waitingBytes -= m_waiting.front().bytes;
            m_waiting.pop_front();
        }
        if (m_endpoint.isEmpty() || !m_poster)
            return;
        // The queue is taken over under the lock and posted after it, so the poster can call the
        // client without deadlock.
        toPost.swap(m_waiting);
        m_waitingBytes = 0;
        // The secret is added only to reports on their way out, so it is neither in waitingReports
        // nor counted in the bytes.
        for (Waiting& waiting : toPost)
            waiting.report.insert(QStringLiteral("appSecret"), m_appSecret);
    }
    for (const Waiting& waiting : toPost)
        m_poster(m_endpoint, waiting.report);
}

QList<QVariantMap> QueuedAnalyticsServiceClient::waitingReports() const {
    std::lock_guard lock(m_mutex);
    QList<QVariantMap> reports;
    for (const Waiting& waiting : m_waiting)
        reports.append(waiting.report);
    return reports;
}

qint64 QueuedAnalyticsServiceClient::waitingBytes() const {
    std::lock_guard lock(m_mutex);
    return m_waitingBytes;
}
