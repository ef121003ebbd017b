#pragma once

#include "services/AnalyticsServiceClient.h"

#include <QVariantMap>

#include <deque>
#include <mutex>

// The analytics client the program ships with. It keeps the reports of its enabled services in
// memory, at most the storage size in bytes (the oldest go first), and hands them to the poster
// only when an endpoint is configured (a build setting, empty by default: then nothing ever
// leaves the machine). Crashes of the previous run are not detected here: the program's own
// normal-quit record does that.
class QueuedAnalyticsServiceClient : public AnalyticsServiceClient {
public:
    // Sends one report to the endpoint; it must not block.
    using Poster = std::function<void(const QString& endpoint, const QVariantMap& report)>;

    explicit QueuedAnalyticsServiceClient(QString endpoint = QString(), Poster poster = {});

    void setMaxStorageSize(qint64 bytes, std::function<void(bool succeeded)> completion) override;
    void setCrashDelegate(AnalyticsCrashDelegate* delegate) override;
    void start(const QString& appSecret, const QList<Service>& services) override;
    bool isConfigured() const override;
    void startService(Service service) override;
    void setEnabled(Service service, bool enabled) override;
    void setUserId(const QString& userId) override;
    void setCountryCode(const QString& countryCode) override;
    bool hasCrashedInLastSession() const override { return false; }

    void trackEvent(const QString& name, const AnalyticsProperties& properties) override;
    void trackError(const AnalyticsExceptionRecord& record, const AnalyticsProperties& properties,
                    const QList<AnalyticsAttachment>& attachments) override;

    // The reports not handed to the poster, oldest first, and their size as counted against the
    // storage limit.
    QList<QVariantMap> waitingReports() const;
    qint64 waitingBytes() const;

private:
    struct Waiting {
        QVariantMap report;
        qint64 bytes = 0;
    };
    void enqueue(Service service, QVariantMap report);

    const QString m_endpoint;
    const Poster m_poster;
    mutable std::mutex m_mutex;
    bool m_configured = false;
    QString m_appSecret;
    QString m_userId;
    QString m_countryCode;
    qint64 m_maxStorageSize = 0;
    QList<Service> m_started;
    QList<Service> m_enabled;
    std::deque<Waiting> m_waiting;
    qint64 m_waitingBytes = 0;
};
