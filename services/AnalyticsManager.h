#pragma once

#include "platform/foundation/Error.h"
#include "services/AnalyticsName.h"
#include "services/AppRatings.h"

#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>

using AnalyticsProperties = QMap<QString, QString>;

class AppRatingsDefaults;
class QYBackgroundNetworkQueue;
class StateDefaults;

// One report as it would leave the program.
struct AnalyticsReport {
    enum class Kind { Event, HandledError, CustomError, Exception };
    Kind kind = Kind::Event;
    // The event name, or the error's type (its errorTrace, the custom type name, the exception's
    // class name).
    QString name;
    // For custom errors and exceptions: the message.
    QString message;
    AnalyticsProperties properties;
    // For custom errors: recent log text ("Logs") and the preferences dump ("Preferences").
    AnalyticsProperties attachments;
};

// Reports usage events and handled errors, when the user allows it. Every call returns at once
// and never fails.
//
// No usage-analytics service is connected yet: a report goes to the sender, which by default
// only logs it at verbose level. The application sets the consent check to the setting
// "Preferences SendDiagnosticInformation"; until it does, nothing is reported at all.
class AnalyticsManager {
public:
    using ConsentProvider = std::function<bool()>;
    using PropertiesProvider = std::function<AnalyticsProperties()>;
    using TextProvider = std::function<QString()>;
    using Sender = std::function<void(const AnalyticsReport&)>;

    // The process-wide manager. Making it queues the crash bookkeeping of this launch on the
    // main queue (performCrashBookkeeping with the shared settings objects).
    static AnalyticsManager& shared();

    AnalyticsManager();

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
    void trackException(const std::exception& exception);

    // Whether the user allows reports; false until a consent provider is set.
    bool sendUsage() const;

    // Whether the previous run ended without a normal quit, as far as known so far.
    bool didCrashInLastSession() const;
    // Reads the previous run's normal-quit record and leaves "not quit normally" for this run:
    // finding it false counts a crash (logged, and counted with its date in the record of use).
    // The application sets the record back when it terminates normally.
    void performCrashBookkeeping(StateDefaults& state, AppRatingsDefaults& record);

    // Marks this machine among the user's devices. Linux has no key-value store shared between
    // the user's machines, so there is nothing to mark and the list of devices stays empty.
    void updateUserDeviceIdentifiers();
    QStringList allUserDevices() const;

    // Posts a passed or failed evaluation to the maker's server on the queue, while the user
    // allows usage reports.
    void submitAppRatingsResultIfNeeded(const AppRatings::EvaluationResult& result,
                                        QYBackgroundNetworkQueue& queue);

    // The seams the application fills at launch.
    void setConsentProvider(ConsentProvider provider);
    // Properties sent with every event and custom error (version, edition, ...).
    void setCommonPropertiesProvider(PropertiesProvider provider);
    // The preferences dump attached to custom errors.
    void setPreferencesDumpProvider(TextProvider provider);
    // Where reports go; an empty function restores the logging sender.
    void setSender(Sender sender);

private:
    struct Seams {
        ConsentProvider consent;
        PropertiesProvider commonProperties;
        TextProvider preferencesDump;
        Sender sender;
    };
    Seams seams() const;
    static void logReport(const AnalyticsReport& report);

    mutable std::mutex m_mutex;
    Seams m_seams;
    bool m_didCrashInLastSession = false;
};
