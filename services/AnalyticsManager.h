#pragma once

#include "platform/foundation/Error.h"
#include "services/AnalyticsName.h"
#include "services/AnalyticsServiceClient.h"
#include "services/AppRatings.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class AppRatingsDefaults;
class QYBackgroundNetworkQueue;
class StateDefaults;
namespace platform {
class UbiquitousKeyValueStore;
}

// One report as it was handed to the service client.
struct AnalyticsReport {
    enum class Kind { Event, HandledError, CustomError, Exception };
    Kind kind = Kind::Event;
    // The event name, or the error's type (its errorTrace, the custom type name, the exception's
    // name).
    QString name;
    // For errors and exceptions: the message.
    QString message;
    AnalyticsProperties properties;
    // For errors and exceptions: "Preferences.txt", "Logs.txt" and, for exceptions,
    // "CallStackSymbols.txt", in that order.
    QList<AnalyticsAttachment> attachments;
};

// The one object through which the program reports usage events and handled errors, and keeps
// the crash record of each launch.
//
// Nothing leaves without the user's consent ("Preferences SendDiagnosticInformation"): usage
// events, handled errors and exceptions alike are dropped while it is off, and the client's
// services are disabled. Every call returns at once and never fails.
class AnalyticsManager : public AnalyticsCrashDelegate {
public:
    using ConsentProvider = std::function<bool()>;
    using TextProvider = std::function<QString()>;
    using Sender = std::function<void(const AnalyticsReport&)>;

    static constexpr qint64 maximumStorageSize = 20971520;
    static inline const QString userDeviceIdPrefix = QStringLiteral("ud_");

    // The process-wide manager. Making it queues the service set-up and the crash bookkeeping of
    // this launch on the main queue and follows the consent setting from then on.
    static AnalyticsManager& shared();

    // Without a client the shipped one is used, with no endpoint.
    explicit AnalyticsManager(std::shared_ptr<AnalyticsServiceClient> client = nullptr);
    ~AnalyticsManager() override;

    void track(const QString& name, const QString& description = QString(),
               const AnalyticsProperties& properties = {});
    void track(AnalyticsName name, const QString& description = QString(),
               const AnalyticsProperties& properties = {});
    // Reported under the error's errorTrace with its user-info entries; the description is not
    // used.
    void trackError(const platform::Error& error, const QString& description = QString(),
                    const AnalyticsProperties& properties = {});
    void trackCustomError(const QString& type, const QString& message,
                          const AnalyticsProperties& properties = {});
    // Takes the call stack where it is called: call it in the handler that caught the exception.
    void trackException(const std::exception& exception);
    void trackException(const QString& name, const QString& reason, const QStringList& callStackSymbols,
                        const QVariantMap& userInfo = {});

    // The six properties of every report: "AnonymousUserID", "DeveloperDevice", "Locale",
    // "Device", "Build", "MacOS".
    static AnalyticsProperties commonEventProperties();
    // The caller's properties with "Description" set when given, under the common ones: a
    // caller never replaces a common key.
    static AnalyticsProperties eventProperties(const QString& description,
                                               const AnalyticsProperties& properties);
    // "[domain code] description; Reason=…; Suggestion=… << underlying message".
    static QString errorMessage(const platform::Error& error);
    // The symbol and offset of the first frame in the program's own code; empty when none.
    static QString mostRelevantCallStack(const QStringList& callStackSymbols);
    // The call stack of the calling thread, one line per frame: number, module, address, symbol
    // and offset.
    static QStringList currentCallStackSymbols(int skipFrames = 0);
    // "Preferences.txt" (the diagnostic text and the settings dump) and "Logs.txt".
    QList<AnalyticsAttachment> errorAttachments();

    // Whether the user allows reports; false until a consent provider is set.
    bool sendUsage() const;

    // Hands the client its configuration and services (consent read now), and leaves the crash
    // service's word on the previous run in the crash record.
    void setUpUsageService();
    // The consent setting changed to `consent`.
    void usageConsentDidChange(bool consent);
    bool isAnalyticsServiceStarted() const { return m_isAnalyticsServiceStarted; }

    // Whether the previous run ended without a normal quit, as far as known so far.
    bool didCrashInLastSession() const { return m_didCrashInLastSession.load(); }
    // Records the crash of the previous run once per launch, however many signals report it.
    void setDidCrashInLastSession();
    // Reads the previous run's normal-quit record and leaves "not quit normally" for this run:
    // finding it false counts a crash. The application sets the record back when it terminates
    // normally.
    void performCrashBookkeeping(StateDefaults& state, AppRatingsDefaults& record);
    // Where crashes are counted; the shared record when none is set.
    void setCrashRecord(AppRatingsDefaults* record) { m_crashRecord = record; }

    // Marks this machine among the user's devices in the key-value store shared between them.
    void updateUserDeviceIdentifiers();
    QStringList allUserDevices() const;
    void setKeyValueStore(platform::UbiquitousKeyValueStore* store) { m_keyValueStore = store; }

    // Posts a passed or failed evaluation to the maker's server on the queue, while the user
    // allows usage reports.
    void submitAppRatingsResultIfNeeded(const AppRatings::EvaluationResult& result,
                                        QYBackgroundNetworkQueue& queue);
    // Posts the answer to the consent prompt; a declined answer carries nothing that names the
    // machine.
    void sendAnalyticsPromptResponse(bool repeating, const QString& variation, bool accepted,
                                     qint64 daysActive, QYBackgroundNetworkQueue& queue);

    // The queue the usage client posts its reports on. A run has one background queue, the
    // application session's: the session names it here. Without a provider the process-wide
    // queue is used (a process without a session); a provider answering nullptr (the session has
    // shut down) drops the report.
    using ReportQueueProvider = std::function<QYBackgroundNetworkQueue*()>;
    void setReportQueueProvider(ReportQueueProvider provider);
    // Queues one report for the address; from any thread, the queue is asked on the main thread.
    void postReport(const QString& address, const QVariantMap& report);
    // "Device", "App", "Build", "OS", "AnonymousUserID", "Edition", "CodeType".
    static QVariantMap deviceInfo();

    // The seams the application fills at launch.
    void setConsentProvider(ConsentProvider provider);
    // The preferences dump of "Preferences.txt".
    void setPreferencesDumpProvider(TextProvider provider);
    // Sees every report handed to the client (tests); an empty function logs them at verbose
    // level.
    void setSender(Sender sender);
    AnalyticsServiceClient& client() const { return *m_client; }

    // AnalyticsCrashDelegate
    void crashReportSendingFailed(const QString& errorDescription) override;
    void crashReportSendingSucceeded() override;
    QList<AnalyticsAttachment> attachmentsForCrashReport() override;

private:
    struct Seams {
        ConsentProvider consent;
        TextProvider preferencesDump;
        Sender sender;
    };
    Seams seams() const;
    void deliver(const AnalyticsReport& report);
    void reportError(AnalyticsReport::Kind kind, const QString& type, const QString& message,
                     const AnalyticsProperties& properties, QList<AnalyticsAttachment> attachments);
    static void logReport(const AnalyticsReport& report);

    std::shared_ptr<AnalyticsServiceClient> m_client;
    mutable std::mutex m_mutex;
    Seams m_seams;
    std::atomic<bool> m_didCrashInLastSession{false};
    std::atomic<bool> m_isAnalyticsServiceStarted{false};
    AppRatingsDefaults* m_crashRecord = nullptr;
    platform::UbiquitousKeyValueStore* m_keyValueStore = nullptr;
    ReportQueueProvider m_reportQueueProvider;
};
