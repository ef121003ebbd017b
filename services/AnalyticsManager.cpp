/*
 * Hands usage events, handled errors and exceptions to an analytics service client and counts a
 * crash of the previous run. The tracking methods ask sendUsage() first, then build the properties
 * (and attachments for errors), give the report to the client and pass the same report to
 * deliver(). shared() queues the set-up and the crash bookkeeping; both can find a crash, and an
 * atomic flag lets only one count it. The application's callbacks are copied out under one mutex
 * and called after it is released. Reports from the shipped client return through postReport(),
 * which takes them to the main queue and then to a network queue.
 */
#include "services/AnalyticsManager.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/UbiquitousKeyValueStore.h"
#include "services/AppRatingsDefaults.h"
#include "services/EndpointCollection.h"
#include "services/QueuedAnalyticsServiceClient.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>

#ifndef QUILLERY_ANALYTICS_ENDPOINT
// These two fallbacks apply only when the build does not define the names itself; both are string
// literals because they are used inside QStringLiteral.
#define QUILLERY_ANALYTICS_ENDPOINT ""
#endif
#ifndef QUILLERY_ANALYTICS_SECRET
#define QUILLERY_ANALYTICS_SECRET ""
#endif

namespace {

// Because std::exception is polymorphic, typeid on the reference yields the class that was thrown,
// not the base. The demangler allocates its result with malloc, so it is released with free after
// QString has copied the text; when demangling fails, the raw type name is used and freeing null
// does nothing.
QString className(const std::exception& exception) {
    const std::type_info& type = typeid(exception);
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

// Strips periods from both ends and keeps the inner ones, so that errorMessage() can append ";
// Reason=" without a stray full stop before it. "..a.b." becomes "a.b". For "..." begin runs up to
// 3, the second loop does not start, and the result is empty.
QString trimmedPeriods(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('.'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('.'))
        --end;
    return text.mid(begin, end - begin);
}

// Lists are joined by hand because QVariant::toString() gives no text for a list of several
// entries: ("a", "b") becomes "a, b".
QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// The shipped client posts each report on the manager's network queue, only when the build
// names an endpoint.
std::shared_ptr<AnalyticsServiceClient> makeShippedClient(AnalyticsManager* manager) {
    // The function given to the client holds a bare pointer to the manager, so it must not be
    // called once the manager is gone.
    const QString endpoint = QStringLiteral(QUILLERY_ANALYTICS_ENDPOINT);
    return std::make_shared<QueuedAnalyticsServiceClient>(
        endpoint, [manager](const QString& address, const QVariantMap& report) {
            manager->postReport(address, report);
        });
}

} // namespace

AnalyticsManager& AnalyticsManager::shared() {
    // A function-local static is initialized once even when several threads arrive together. The
    // object is created with new and not deleted here, so the queued blocks and observers below
    // can keep its pointer for the rest of the process.
    static AnalyticsManager* instance = [] {
        auto* manager = new AnalyticsManager();
        // The set-up is cheap for our client and keeps no thread of its own, so it runs on the
        // main queue, after whatever queued it.
        platform::MainQueue::async([manager] { manager->setUpUsageService(); });
        // Queued after the set-up. If the client has already reported a crash there, the flag in
        // setDidCrashInLastSession() keeps this step from counting it again.
        platform::MainQueue::async([manager] {
            manager->performCrashBookkeeping(StateDefaults::shared(), AppRatingsDefaults::shared());
        });
        // Static, so that the observation outlives this function and later consent changes still
        // reach the manager.
        static platform::UserDefaults::Observation consentObservation =
            platform::UserDefaults::standardUserDefaults().addObserver(
                QString(UserDefaultsKey::sendDiagnosticInformation), [manager](const QString&) {
                    // The observer's argument is ignored and the new value is read from the stored
                    // setting. This is the sendUsage() of QYUserDefaults, not the manager's own,
                    // which asks the consent provider.
                    manager->usageConsentDidChange(QYUserDefaults::standardUserDefaults().sendUsage());
                });
        // External changes are only logged. Nothing needs refreshing here, since allUserDevices()
        // reads the store anew on each call.
        static QMetaObject::Connection keyValueObservation = QObject::connect(
            &platform::UbiquitousKeyValueStore::defaultStore(),
            &platform::UbiquitousKeyValueStore::didChangeExternally, [](int reason) {
                const QString prefix = QStringLiteral("ubiquitousKeyValueStoreDidChangeExternally(_:)");
                switch (reason) {
                case platform::UbiquitousKeyValueStore::ServerChange:
                case platform::UbiquitousKeyValueStore::InitialSyncChange:
                    QY_LOG(info, analytics,
                           prefix + QStringLiteral(" called due to a server or initial sync change."));
                    break;
                case platform::UbiquitousKeyValueStore::QuotaViolationChange:
                    QY_LOG(error, analytics,
                           prefix +
                               QStringLiteral(
                                   " called with reason: NSUbiquitousKeyValueStoreQuotaViolationChange"));
                    break;
                case platform::UbiquitousKeyValueStore::AccountChange:
                    QY_LOG(warning, analytics,
                           prefix +
                               QStringLiteral(" called with reason: NSUbiquitousKeyValueStoreAccountChange"));
                    break;
                // The reason arrives as a plain int, so a value outside the known ones can get
                // here; its number is logged.
                default:
                    QY_LOG(warning, analytics,
                           prefix + QStringLiteral(" called with an unknown change reason: %1").arg(reason));
                }
            });
        return manager;
    }();
    return *instance;
}

// The shipped client is made while the manager is still under construction, and m_client is
// declared before the mutex and the queue provider. Its posting function must therefore not run
// until the constructor has finished.
AnalyticsManager::AnalyticsManager(std::shared_ptr<AnalyticsServiceClient> client)
    : m_client(client ? std::move(client) : makeShippedClient(this)) {}

AnalyticsManager::~AnalyticsManager() = default;

// ---------------------------------------------------------------------------------------------
// Set-up and consent

void AnalyticsManager::setUpUsageService() {
    using Service = AnalyticsServiceClient::Service;
    m_client->setMaxStorageSize(maximumStorageSize, [](bool succeeded) {
        if (!succeeded)
            QY_LOG(error, analytics,
                   QStringLiteral("Could not set the maximum storage space of usage reports."));
    });
    // Registered before start(), so that the client already knows whom to ask for attachments and
    // whom to tell about sending when its services come up.
    m_client->setCrashDelegate(this);
    // Read once and used for the service list, the started flag and both enable calls, so that
    // these agree even if the setting changes during the set-up.
    const bool consent = sendUsage();
    // The crash service is configured in every launch so that consent given later needs no
    // restart; it only sends while consent is on.
    const QList<Service> services =
        consent ? QList<Service>{Service::Crashes, Service::Analytics} : QList<Service>{Service::Crashes};
    QY_LOG(debug, analytics,
           consent ? QStringLiteral("Starting services: Crashes, Analytics")
                   : QStringLiteral("Starting services: Crashes"));
    m_client->start(QStringLiteral(QUILLERY_ANALYTICS_SECRET), services);
    // Tells usageConsentDidChange() whether Analytics still has to be started. When the launch
    // begins without consent this stays false, and the first consent given later starts the
    // service.
    m_isAnalyticsServiceStarted = consent;
    m_client->setUserId(Environment::anonymousUserID());
    m_client->setEnabled(Service::Analytics, consent);
    m_client->setEnabled(Service::Crashes, consent);
    // A locale without a territory has no country to name, so no code is set in that case.
    const QLocale locale;
    if (locale.territory() != QLocale::AnyTerritory)
        m_client->setCountryCode(QLocale::territoryToCode(locale.territory()));
    // The client's own crash detection is a second source beside the normal-quit record read in
    // performCrashBookkeeping().
    if (m_client->hasCrashedInLastSession()) {
        QY_LOG(warning, analytics,
               QStringLiteral("The analytics service reports a crash in the last session."));
        setDidCrashInLastSession();
    }
}

// Applies a changed setting to a running client. Starting happens at most once, while enabling and
// disabling follow each change.
void AnalyticsManager::usageConsentDidChange(bool consent) {
    using Service = AnalyticsServiceClient::Service;
    QY_LOG(info, analytics,
           QStringLiteral("Send analytics user preference changed to ") +
               (consent ? QStringLiteral("true") : QStringLiteral("false")));
    if (!m_client->isConfigured())
        return; // the set-up reads the setting itself
    // The exchange both tests and sets the flag, so two calls at once cannot start the service
    // twice. Off at launch, then on: it returns false and the service starts. Off and on again: it
    // returns true and only the enable calls below run. Without consent the exchange is not
    // reached and the flag keeps its value.
    if (consent && !m_isAnalyticsServiceStarted.exchange(true)) {
        QY_LOG(debug, analytics, QStringLiteral("Starting service: Analytics"));
        m_client->startService(Service::Analytics);
    }
    m_client->setEnabled(Service::Analytics, consent);
    m_client->setEnabled(Service::Crashes, consent);
}

// Returns copies, so that callers run the functions without holding the lock. The mutex is not
// recursive: a provider that called one of the setters while the lock was held would deadlock.
AnalyticsManager::Seams AnalyticsManager::seams() const {
    std::lock_guard lock(m_mutex);
    return m_seams;
}

// Without a provider the answer is no, so reports made before the application has set one are
// dropped, not kept for later.
bool AnalyticsManager::sendUsage() const {
    const ConsentProvider consent = seams().consent;
    return consent && consent();
}

// A call already under way keeps the copy it took from seams(); the new provider counts from the
// next query on.
void AnalyticsManager::setConsentProvider(ConsentProvider provider) {
    std::lock_guard lock(m_mutex);
    m_seams.consent = std::move(provider);
}

void AnalyticsManager::setPreferencesDumpProvider(TextProvider provider) {
    std::lock_guard lock(m_mutex);
    m_seams.preferencesDump = std::move(provider);
}

void AnalyticsManager::setSender(Sender sender) {
    std::lock_guard lock(m_mutex);
    m_seams.sender = std::move(sender);
}

// ---------------------------------------------------------------------------------------------
// Crash record

void AnalyticsManager::setDidCrashInLastSession() {
    // Both the state record and the client may report the crash, from different threads: only
    // the first change from false to true counts it.
    bool expected = false;
    if (!m_didCrashInLastSession.compare_exchange_strong(expected, true))
        return;
    // The client can report a crash before performCrashBookkeeping() has named a record, so the
    // shared one stands in.
    AppRatingsDefaults& record = m_crashRecord ? *m_crashRecord : AppRatingsDefaults::shared();
    // This is the time at which the crash was noticed in the present run, not the time at which
    // the previous run ended.
    record.setDateLastCrash(QDateTime::currentDateTimeUtc());
    record.setTimesCrashed(record.timesCrashed() + 1);
}

// Detects an unclean end by a flag that stays false while the program runs. After a normal quit it
// reads true and nothing is counted; after a crash nobody has set it back, so the next launch
// finds false and counts one.
void AnalyticsManager::performCrashBookkeeping(StateDefaults& state, AppRatingsDefaults& record) {
    // Must come before the check below, so that a crash found there goes to the record passed in.
    // A record already set, by setCrashRecord() or an earlier call, is kept.
    if (!m_crashRecord)
        m_crashRecord = &record;
    if (!state.didQuitNormally()) {
        QY_LOG(warning, analytics, QStringLiteral("App did not quit normally during the last session."));
        setDidCrashInLastSession();
    }
    // Must follow the check above: cleared earlier, the flag would make each launch look like one
    // after a crash.
    state.setDidQuitNormally(false);
}

// ---------------------------------------------------------------------------------------------
// Devices

void AnalyticsManager::updateUserDeviceIdentifiers() {
    platform::UbiquitousKeyValueStore& store =
        m_keyValueStore ? *m_keyValueStore : platform::UbiquitousKeyValueStore::defaultStore();
    // On failure no mark is written, and nothing here tries again; a later call starts from the
    // beginning.
    if (!store.synchronize()) {
        QY_LOG(error, analytics,
               QStringLiteral("NSUbiquitousKeyValueStore failed to perform initial synchronization!"));
        return;
    }
    const QString key = userDeviceIdPrefix + Environment::anonymousUserID();
    // An existing mark is left alone, which spares the store a needless write. A key that is
    // absent reads as false.
    if (store.boolForKey(key))
        return;
    store.setBool(true, key);
}

QStringList AnalyticsManager::allUserDevices() const {
    const platform::UbiquitousKeyValueStore& store =
        m_keyValueStore ? *m_keyValueStore : platform::UbiquitousKeyValueStore::defaultStore();
    QStringList devices;
    // The keys themselves carry the identifiers and the stored values are not looked at: "ud_42"
    // yields "42". Other keys in the shared store are passed over.
    for (const QString& key : store.dictionaryRepresentation().keys()) {
        if (key.startsWith(userDeviceIdPrefix))
            devices.append(key.mid(userDeviceIdPrefix.size()));
    }
    return devices;
}

// ---------------------------------------------------------------------------------------------
// Posts to the maker's server

void AnalyticsManager::submitAppRatingsResultIfNeeded(const AppRatings::EvaluationResult& result,
                                                      QYBackgroundNetworkQueue& queue) {
    using Classification = AppRatings::Classification;
    // With aborted evaluations gone here, whatever is not passed can be written as "Fail" below.
    if (!sendUsage() || result.classification == Classification::aborted)
        return;
    // Turns a string map into a variant map, so that it can sit as a nested table inside the
    // posted data.
    const auto table = [](const QMap<QString, QString>& map) {
        QVariantMap variant;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            variant.insert(it.key(), it.value());
        return variant;
    };
    // Score and threshold are sent as text with two decimals, so 0.876 goes out as "0.88".
    const QVariantMap data{
        {QStringLiteral("AnonymousUserID"), Environment::anonymousUserID()},
        {QStringLiteral("Model"), result.model},
        {QStringLiteral("Version"), Environment::appVersion().asString()},
        {QStringLiteral("Score"), QString::asprintf("%.2f", double(result.summaryScore))},
        {QStringLiteral("Threshold"), QString::asprintf("%.2f", double(result.threshold))},
        {QStringLiteral("Classification"),
         result.classification == Classification::passed ? QStringLiteral("Pass") : QStringLiteral("Fail")},
        {QStringLiteral("Disqualifiers"), table(result.disqualifiers)},
        {QStringLiteral("ScoreContributors"), table(result.scoreContributors)},
    };
    QY_LOG(debug, analytics, [&] {
        QStringList entries;
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            entries.append(it.key() + QStringLiteral(" = ") + describe(it.value()));
        return QStringLiteral("Submitting AppRatings.EvaluationResult: {") +
               entries.join(QStringLiteral("; ")) + QLatin1Char('}');
    }());
    queue.addOperation(QYBackgroundNetworkOperation::operationWithPath(
        EndpointCollection::shared().appRatings().toString(), {{QStringLiteral("Data"), data}}));
}

void AnalyticsManager::setReportQueueProvider(ReportQueueProvider provider) {
    std::lock_guard lock(m_mutex);
    m_reportQueueProvider = std::move(provider);
}

// Only the provider is copied under the lock. The queued block captures the provider, the address
// and the report by value and does not use the manager, so it does not depend on the caller's
// arguments still being alive when it runs.
void AnalyticsManager::postReport(const QString& address, const QVariantMap& report) {
    ReportQueueProvider provider;
    {
        std::lock_guard lock(m_mutex);
        provider = m_reportQueueProvider;
    }
    // The session makes its queue on first use, on the main thread; reports come from any thread.
    platform::MainQueue::async([provider = std::move(provider), address, report] {
        QYBackgroundNetworkQueue* queue = provider ? provider() : &QYBackgroundNetworkQueue::shared();
        if (queue)
            queue->addOperation(QYBackgroundNetworkOperation::operationWithPath(address, report));
    });
}

// The result names the machine through "AnonymousUserID". A caller that must not do so has to
// remove that key, as sendAnalyticsPromptResponse() does for a declined answer.
QVariantMap AnalyticsManager::deviceInfo() {
    return {
        {QStringLiteral("Device"), Environment::hardwareModel()},
        {QStringLiteral("App"), Environment::appVersion().asString()},
        {QStringLiteral("Build"), Environment::fullVersionString()},
        {QStringLiteral("OS"), Environment::systemVersion()},
        {QStringLiteral("AnonymousUserID"), Environment::anonymousUserID()},
        {QStringLiteral("Edition"), Environment::edition()},
        {QStringLiteral("CodeType"), Environment::codeType()},
    };
}

// Does not ask sendUsage(), because a refusal is posted as well and the setting would hold it
// back.
void AnalyticsManager::sendAnalyticsPromptResponse(bool repeating, const QString& variation, bool accepted,
                                                   qint64 daysActive, QYBackgroundNetworkQueue& queue) {
    QVariantMap info = deviceInfo();
    // Someone who declined does not want to be known to the server: the answer is counted, the
    // machine is not named.
    if (!accepted)
        info.remove(QStringLiteral("AnonymousUserID"));
    const QVariantMap record{
        {QStringLiteral("Info"), info},
        {QStringLiteral("Repeating"), repeating},
        {QStringLiteral("Variation"), variation},
        {QStringLiteral("Accepted"), accepted},
        {QStringLiteral("DaysActive"), daysActive},
    };
    queue.addOperation(QYBackgroundNetworkOperation::operationWithPath(
        EndpointCollection::shared().analyticsPrompt().toString(), record,
        QStringLiteral("sendAnalyticsPromptResponse"), true));
}

// ---------------------------------------------------------------------------------------------
// Properties

AnalyticsProperties AnalyticsManager::commonEventProperties() {
    return {
        {QStringLiteral("AnonymousUserID"), Environment::anonymousUserID()},
        {QStringLiteral("DeveloperDevice"),
         Environment::isDeveloperDevice() ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("Locale"), QLocale().name()},
        {QStringLiteral("Device"), Environment::hardwareModel() + QLatin1Char('_') + Environment::codeType()},
        {QStringLiteral("Build"), Environment::fullVersionString()},
        {QStringLiteral("MacOS"), Environment::systemVersion()},
    };
}

// Adds the caller's entries only where the common ones leave a key free. With {"Build": "x",
// "Count": "3"} and the description "Opened", the result has the common six plus "Count" and
// "Description", and "Build" keeps its common value.
AnalyticsProperties AnalyticsManager::eventProperties(const QString& description,
                                                      const AnalyticsProperties& properties) {
    AnalyticsProperties own = properties;
    // Null and empty differ here: a null description adds no key, while an empty one that is not
    // null adds "Description" with empty text. A given description replaces a "Description" among
    // the caller's properties.
    if (!description.isNull())
        own.insert(QStringLiteral("Description"), description);
    AnalyticsProperties result = commonEventProperties();
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!result.contains(it.key()))
            result.insert(it.key(), it.value());
    }
    return result;
}

// Builds the text from the outside in. Domain "Net", code 5, description "Timed out.", reason "No
// route." and no suggestion give "[Net 5] Timed out; Reason=No route".
QString AnalyticsManager::errorMessage(const platform::Error& error) {
    QString message = QStringLiteral("[%1 %2] %3")
                          .arg(error.domain())
                          .arg(error.code())
                          .arg(trimmedPeriods(error.localizedDescription()));
    const QString reason = error.localizedFailureReason();
    if (!reason.isEmpty())
        message += QStringLiteral("; Reason=") + trimmedPeriods(reason);
    const QString suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.isEmpty())
        message += QStringLiteral("; Suggestion=") + trimmedPeriods(suggestion);
    // Each underlying error is appended by the same method, so a chain reads from the outermost
    // error to its cause. The recursion ends at a missing or null error and needs a chain that
    // does not loop back.
    if (const std::shared_ptr<const platform::Error> underlying = error.underlyingError();
        underlying && !underlying->isNull())
        message += QStringLiteral(" << ") + errorMessage(*underlying);
    return message;
}

// Expects lines in the layout of currentCallStackSymbols(): number, module, address, then symbol
// and offset. "2 quillery 0x12ab run() + 24" splits into six pieces, and those from the fourth on
// give "run() + 24". The name may match anywhere in the line, in any case.
QString AnalyticsManager::mostRelevantCallStack(const QStringList& callStackSymbols) {
    for (const QString& line : callStackSymbols) {
        if (!line.contains(QStringLiteral("quillery"), Qt::CaseInsensitive))
            continue;
        // The columns are padded with runs of spaces; without SkipEmptyParts the empty pieces
        // would shift the count of three used below.
        const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Too few pieces for the expected layout: the line is returned whole rather than lost.
        if (pieces.size() < 4)
            return line;
        return pieces.mid(3).join(QLatin1Char(' '));
    }
    return QString();
}

QStringList AnalyticsManager::currentCallStackSymbols(int skipFrames) {
    void* frames[128];
    const int count = backtrace(frames, 128);
    QStringList lines;
    // frames[0] is this function, which the extra 1 leaves out. With skipFrames 1 the loop starts
    // at frames[2], so the direct caller is left out too, as long as neither call was inlined. If
    // nothing remains, the list is empty.
    for (int i = skipFrames + 1; i < count; ++i) {
        Dl_info info{};
        QString module = QStringLiteral("???");
        QString symbol = QStringLiteral("???");
        qlonglong offset = 0;
        if (dladdr(frames[i], &info) != 0) {
            if (info.dli_fname)
                module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
            // With a known symbol the offset counts from the symbol's start; otherwise it counts
            // from the module's load address, so the frame can still be located.
            if (info.dli_sname) {
                int status = 0;
                char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                // Plain C names are not mangled and fail to demangle, so the name is then used as
                // it stands.
                symbol = QString::fromUtf8(status == 0 && demangled ? demangled : info.dli_sname);
                std::free(demangled);
                offset = qlonglong(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_saddr));
            } else if (info.dli_fbase) {
                offset = qlonglong(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase));
            }
        }
        // Negative widths align to the left, which gives fixed columns. The number restarts at 0
        // for the first frame kept: i = 2 with skipFrames 1 prints 0.
        lines.append(QStringLiteral("%1 %2 0x%3 %4 + %5")
                         .arg(i - skipFrames - 1, -3)
                         .arg(module, -34)
                         .arg(quintptr(frames[i]), 16, 16, QLatin1Char('0'))
                         .arg(symbol)
                         .arg(offset));
    }
    return lines;
}

// Gathers settings and logs without asking for consent itself; the tracking methods check it
// before they call here. An attachment the client does not make is left out, so the list can be
// shorter than two.
QList<AnalyticsAttachment> AnalyticsManager::errorAttachments() {
    const TextProvider dump = seams().preferencesDump;
    const QString preferences = dump ? dump() : QString();
    // Comes before logsString() is read below, so that entries logged up to now can be part of
    // "Logs.txt".
    Logger::shared().synchronize();
    QList<AnalyticsAttachment> attachments;
    if (auto attachment =
            m_client->makeAttachment(QStringLiteral("Preferences.txt"),
                                     Environment::stringValue() + QStringLiteral("\n\n") + preferences))
        attachments.append(*attachment);
    if (auto attachment = m_client->makeAttachment(QStringLiteral("Logs.txt"), Logger::shared().logsString()))
        attachments.append(*attachment);
    return attachments;
}

// ---------------------------------------------------------------------------------------------
// Reports

void AnalyticsManager::track(const QString& name, const QString& description,
                             const AnalyticsProperties& properties) {
    // Checked before anything is built, so a dropped event costs no more than the consent query.
    if (!sendUsage())
        return;
    AnalyticsReport report;
    report.kind = AnalyticsReport::Kind::Event;
    report.name = name;
    report.properties = eventProperties(description, properties);
    m_client->trackEvent(report.name, report.properties);
    deliver(report);
    // Shows the properties as the caller passed them, without the common ones that went into the
    // report.
    QY_LOG(debug, analytics, [&] {
        QStringList entries;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            entries.append(it.key() + QStringLiteral(" = ") + it.value());
        return QStringLiteral("[Event] ") + name + QStringLiteral(": ") + description + QStringLiteral(" {") +
               entries.join(QStringLiteral("; ")) + QLatin1Char('}');
    }());
}

// The consent check is left to the overload it forwards to.
void AnalyticsManager::track(AnalyticsName name, const QString& description,
                             const AnalyticsProperties& properties) {
    track(rawValue(name), description, properties);
}

// The common last step of handled errors, custom errors and exceptions. It has no consent check of
// its own, so callers must have made it. If the client makes no record, the report is dropped and
// the sender does not see it either.
void AnalyticsManager::reportError(AnalyticsReport::Kind kind, const QString& type, const QString& message,
                                   const AnalyticsProperties& properties,
                                   QList<AnalyticsAttachment> attachments) {
    const std::optional<AnalyticsExceptionRecord> record = m_client->makeExceptionRecord(type, message, {});
    if (!record)
        return;
    AnalyticsReport report;
    report.kind = kind;
    report.name = type;
    report.message = message;
    report.properties = properties;
    report.attachments = std::move(attachments);
    m_client->trackError(*record, report.properties, report.attachments);
    deliver(report);
}

void AnalyticsManager::trackError(const platform::Error& error, const QString&,
                                  const AnalyticsProperties& properties) {
    // Error reports carry the user's settings and logs: they leave only with consent.
    if (!sendUsage())
        return;
    AnalyticsProperties merged = eventProperties(QString(), properties);
    const QVariantMap userInfo = error.userInfo();
    // Inserted after the merge, so a user-info entry replaces a property of the same name,
    // including a common one.
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        merged.insert(it.key(), describe(it.value()));
    reportError(AnalyticsReport::Kind::HandledError, errorTrace(error), errorMessage(error), merged,
                errorAttachments());
}

void AnalyticsManager::trackCustomError(const QString& type, const QString& message,
                                        const AnalyticsProperties& properties) {
    if (!sendUsage())
        return;
    reportError(AnalyticsReport::Kind::CustomError, type, message, eventProperties(QString(), properties),
                errorAttachments());
}

void AnalyticsManager::trackException(const std::exception& exception) {
    if (!sendUsage())
        return;
    // The 1 leaves this method's own frame out of the stack. Moving the call into a helper would
    // add a frame and need a larger number.
    trackException(className(exception), QString::fromUtf8(exception.what()), currentCallStackSymbols(1));
}

void AnalyticsManager::trackException(const QString& name, const QString& reason,
                                      const QStringList& callStackSymbols, const QVariantMap& userInfo) {
    if (!sendUsage())
        return;
    AnalyticsProperties base;
    // All or nothing: one value that is not a string discards the whole user info. {"a": "x", "b":
    // 5} leaves base empty, although "a" had already been copied.
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            base.clear();
            break;
        }
        base.insert(it.key(), it.value().toString());
    }
    AnalyticsProperties properties = eventProperties(QString(), base);
    // Set after the merge, so entries named "type" or "name" in the user info cannot displace the
    // exception's own.
    properties.insert(QStringLiteral("type"), QStringLiteral("exception"));
    properties.insert(QStringLiteral("name"), name);
    // The user info may hold a "reason" of its own; removing it keeps that text from passing for
    // the exception's reason. The call stack entry below follows the same rule.
    if (reason.isEmpty())
        properties.remove(QStringLiteral("reason"));
    else
        properties.insert(QStringLiteral("reason"), reason);
    const QString relevant = mostRelevantCallStack(callStackSymbols);
    if (relevant.isEmpty())
        properties.remove(QStringLiteral("mostRelevantCallStack"));
    else
        properties.insert(QStringLiteral("mostRelevantCallStack"), relevant);
    // The stack goes last, after the settings and logs, which keeps the order of attachments that
    // AnalyticsReport describes.
    QList<AnalyticsAttachment> attachments = errorAttachments();
    if (auto symbols = m_client->makeAttachment(QStringLiteral("CallStackSymbols.txt"),
                                                name + QLatin1Char(' ') + reason + QStringLiteral("\n\n") +
                                                    callStackSymbols.join(QLatin1Char('\n'))))
        attachments.append(*symbols);
    reportError(AnalyticsReport::Kind::Exception, name, reason, properties, std::move(attachments));
}

// Exactly one of the two functions runs: a sender that is set takes the place of logging. It is
// called outside the lock, on the thread that made the report.
void AnalyticsManager::deliver(const AnalyticsReport& report) {
    const Sender sender = seams().sender;
    (sender ? sender : logReport)(report);
}

void AnalyticsManager::logReport(const AnalyticsReport& report) {
    QY_LOG(verbose, analytics, [&] {
        // Indexed by the value of AnalyticsReport::Kind, so the order must match the enum:
        // CustomError is 2 and picks "custom error". A new kind needs its entry here, or the index
        // runs past the end.
        static const char* const kinds[] = {"event", "handled error", "custom error", "exception"};
        QStringList properties;
        for (auto it = report.properties.cbegin(); it != report.properties.cend(); ++it)
            properties.append(it.key() + QLatin1Char('=') + it.value());
        // All four texts go into a single arg() call, which fills the places in one pass; a "%1"
        // inside a name or message is thus left as it is. An event "Open" with one property reads:
        // [Analytics] event "Open" {Build=7}.
        return QStringLiteral("[Analytics] %1 \"%2\"%3 {%4}")
            .arg(QLatin1String(kinds[static_cast<int>(report.kind)]), report.name,
                 report.message.isEmpty() ? QString() : QStringLiteral(": ") + report.message,
                 properties.join(QStringLiteral(", ")));
    }());
}

// ---------------------------------------------------------------------------------------------
// Crash-service delegate

void AnalyticsManager::crashReportSendingFailed(const QString& errorDescription) {
    // The failure is only logged; nothing here sends the report again.
    QY_LOG(error, analytics, QStringLiteral("Failed to send the crash report: ") + errorDescription);
}

void AnalyticsManager::crashReportSendingSucceeded() {
    QY_LOG(info, analytics, QStringLiteral("Sent the crash report."));
}

// Has no consent check of its own. It relies on setUpUsageService() and usageConsentDidChange()
// enabling the Crashes service only while consent is on.
QList<AnalyticsAttachment> AnalyticsManager::attachmentsForCrashReport() {
    return errorAttachments();
}
