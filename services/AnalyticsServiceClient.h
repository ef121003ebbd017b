#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

using AnalyticsProperties = QMap<QString, QString>;

// A text file sent with an error report ("Preferences.txt", "Logs.txt", ...).
struct AnalyticsAttachment {
    QString fileName;
    QString text;
    bool operator==(const AnalyticsAttachment&) const = default;
};

// What the crash service knows of a handled error or exception.
struct AnalyticsExceptionRecord {
    QString type;
    QString message;
    QStringList stackTrace;
};

// Told by the crash service how sending its reports went, and asked for their attachments.
class AnalyticsCrashDelegate {
public:
    virtual ~AnalyticsCrashDelegate() = default;
    virtual void crashReportSendingFailed(const QString& errorDescription) = 0;
    virtual void crashReportSendingSucceeded() = 0;
    virtual QList<AnalyticsAttachment> attachmentsForCrashReport() = 0;
};

// A usage-analytics and crash-report service: the usage-event service takes named events with
// text properties, the crash service handled errors with properties and attachments. Events of a
// service that is not enabled are dropped. Callable from any thread.
class AnalyticsServiceClient {
public:
    enum class Service { Crashes, Analytics };

    virtual ~AnalyticsServiceClient() = default;

    virtual void setMaxStorageSize(qint64 bytes, std::function<void(bool succeeded)> completion) = 0;
    virtual void setCrashDelegate(AnalyticsCrashDelegate* delegate) = 0;
    virtual void start(const QString& appSecret, const QList<Service>& services) = 0;
    virtual bool isConfigured() const = 0;
    virtual void startService(Service service) = 0;
    virtual void setEnabled(Service service, bool enabled) = 0;
    virtual void setUserId(const QString& userId) = 0;
    virtual void setCountryCode(const QString& countryCode) = 0;
    virtual bool hasCrashedInLastSession() const = 0;

    virtual void trackEvent(const QString& name, const AnalyticsProperties& properties) = 0;
    virtual void trackError(const AnalyticsExceptionRecord& record, const AnalyticsProperties& properties,
                            const QList<AnalyticsAttachment>& attachments) = 0;

    virtual std::optional<AnalyticsExceptionRecord>
    makeExceptionRecord(const QString& type, const QString& message, const QStringList& stackTrace) {
        return AnalyticsExceptionRecord{type, message, stackTrace};
    }
    virtual std::optional<AnalyticsAttachment> makeAttachment(const QString& fileName, const QString& text) {
        return AnalyticsAttachment{fileName, text};
    }
};
