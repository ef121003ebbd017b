#include "services/AnalyticsManager.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AppRatingsDefaults.h"
#include "services/EndpointCollection.h"

#include <QDateTime>

#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

// Later maps win over earlier ones.
AnalyticsProperties merged(std::initializer_list<AnalyticsProperties> layers) {
    AnalyticsProperties result;
    for (const AnalyticsProperties& layer : layers)
        result.insert(layer);
    return result;
}

QString className(const std::exception& exception) {
    const std::type_info& type = typeid(exception);
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

} // namespace

AnalyticsManager& AnalyticsManager::shared() {
    static AnalyticsManager* instance = [] {
        auto* manager = new AnalyticsManager();
        platform::MainQueue::async([manager] {
            manager->performCrashBookkeeping(StateDefaults::shared(), AppRatingsDefaults::shared());
        });
        return manager;
    }();
    return *instance;
}

AnalyticsManager::AnalyticsManager() = default;

bool AnalyticsManager::didCrashInLastSession() const {
    std::lock_guard lock(m_mutex);
    return m_didCrashInLastSession;
}

void AnalyticsManager::performCrashBookkeeping(StateDefaults& state, AppRatingsDefaults& record) {
    if (!state.didQuitNormally()) {
        QY_LOG(warning, analytics, QStringLiteral("App did not quit normally during the last session."));
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            changed = !m_didCrashInLastSession;
            m_didCrashInLastSession = true;
        }
        if (changed) {
            record.setDateLastCrash(QDateTime::currentDateTimeUtc());
            record.setTimesCrashed(record.timesCrashed() + 1);
        }
    }
    state.setDidQuitNormally(false);
}

void AnalyticsManager::updateUserDeviceIdentifiers() {}

QStringList AnalyticsManager::allUserDevices() const {
    return {};
}

void AnalyticsManager::submitAppRatingsResultIfNeeded(const AppRatings::EvaluationResult& result,
                                                      QYBackgroundNetworkQueue& queue) {
    using Classification = AppRatings::EvaluationResult::Classification;
    if (!sendUsage() || result.classification == Classification::Aborted)
        return;
    const auto table = [](const QMap<QString, QString>& map) {
        QVariantMap variant;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            variant.insert(it.key(), it.value());
        return variant;
    };
    const QVariantMap data{
        {QStringLiteral("AnonymousUserID"), Environment::anonymousUserID()},
        {QStringLiteral("Model"), result.model},
        {QStringLiteral("Version"), Environment::appVersion().asString()},
        {QStringLiteral("Score"), QString::asprintf("%.2f", double(result.summaryScore))},
        {QStringLiteral("Threshold"), QString::asprintf("%.2f", double(result.threshold))},
        {QStringLiteral("Classification"),
         result.classification == Classification::Passed ? QStringLiteral("Pass") : QStringLiteral("Fail")},
        {QStringLiteral("Disqualifiers"), table(result.disqualifiers)},
        {QStringLiteral("ScoreContributors"), table(result.scoreContributors)},
    };
    QY_LOG(debug, analytics,
           QStringLiteral("Submitting AppRatings.EvaluationResult: ") + data.keys().join(QLatin1Char(',')));
    queue.addOperation(QYBackgroundNetworkOperation::operationWithPath(
        EndpointCollection::shared().appRatings().toString(), {{QStringLiteral("Data"), data}}));
}

AnalyticsManager::Seams AnalyticsManager::seams() const {
    std::lock_guard lock(m_mutex);
    return m_seams;
}

bool AnalyticsManager::sendUsage() const {
    const ConsentProvider consent = seams().consent;
    return consent && consent();
}

void AnalyticsManager::setConsentProvider(ConsentProvider provider) {
    std::lock_guard lock(m_mutex);
    m_seams.consent = std::move(provider);
}

void AnalyticsManager::setCommonPropertiesProvider(PropertiesProvider provider) {
    std::lock_guard lock(m_mutex);
    m_seams.commonProperties = std::move(provider);
}

void AnalyticsManager::setPreferencesDumpProvider(TextProvider provider) {
    std::lock_guard lock(m_mutex);
    m_seams.preferencesDump = std::move(provider);
}

void AnalyticsManager::setSender(Sender sender) {
    std::lock_guard lock(m_mutex);
    m_seams.sender = std::move(sender);
}

void AnalyticsManager::track(const QString& name, const QString& description,
                             const AnalyticsProperties& properties) {
    const Seams s = seams();
    if (!(s.consent && s.consent()))
        return;
    AnalyticsProperties own = properties;
    if (!description.isNull())
        own.insert(QStringLiteral("Description"), description);
    AnalyticsReport report;
    report.kind = AnalyticsReport::Kind::Event;
    report.name = name;
    // The caller's keys win over the common ones.
    report.properties = merged({s.commonProperties ? s.commonProperties() : AnalyticsProperties(), own});
    (s.sender ? s.sender : logReport)(report);
}

void AnalyticsManager::track(AnalyticsName name, const QString& description,
                             const AnalyticsProperties& properties) {
    track(rawValue(name), description, properties);
}

void AnalyticsManager::trackError(const platform::Error& error, const QString&,
                                  const AnalyticsProperties& properties) {
    const Seams s = seams();
    if (!(s.consent && s.consent()))
        return;
    AnalyticsProperties info;
    const QVariantMap userInfo = error.userInfo();
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
        const QVariant& value = it.value();
        // Recovery-option titles are the one list entry the builder writes.
        info.insert(it.key(), value.typeId() == QMetaType::QStringList
                                  ? value.toStringList().join(QStringLiteral(", "))
                                  : value.toString());
    }
    AnalyticsReport report;
    report.kind = AnalyticsReport::Kind::HandledError;
    report.name = errorTrace(error);
    report.properties = merged({info, properties});
    (s.sender ? s.sender : logReport)(report);
}

void AnalyticsManager::trackCustomError(const QString& type, const QString& message,
                                        const AnalyticsProperties& properties) {
    const Seams s = seams();
    if (!(s.consent && s.consent()))
        return;
    AnalyticsReport report;
    report.kind = AnalyticsReport::Kind::CustomError;
    report.name = type;
    report.message = message;
    report.properties =
        merged({s.commonProperties ? s.commonProperties() : AnalyticsProperties(), properties});
    report.attachments.insert(QStringLiteral("Logs"), Logger::shared().logsString());
    if (s.preferencesDump)
        report.attachments.insert(QStringLiteral("Preferences"), s.preferencesDump());
    (s.sender ? s.sender : logReport)(report);
}

void AnalyticsManager::trackException(const std::exception& exception) {
    const Seams s = seams();
    if (!(s.consent && s.consent()))
        return;
    AnalyticsReport report;
    report.kind = AnalyticsReport::Kind::Exception;
    report.name = className(exception);
    report.message = QString::fromUtf8(exception.what());
    (s.sender ? s.sender : logReport)(report);
}

void AnalyticsManager::logReport(const AnalyticsReport& report) {
    QY_LOG(verbose, analytics, [&] {
        static const char* const kinds[] = {"event", "handled error", "custom error", "exception"};
        QStringList properties;
        for (auto it = report.properties.cbegin(); it != report.properties.cend(); ++it)
            properties.append(it.key() + QLatin1Char('=') + it.value());
        return QStringLiteral("[Analytics] %1 \"%2\"%3 {%4}")
            .arg(QLatin1String(kinds[static_cast<int>(report.kind)]), report.name,
                 report.message.isEmpty() ? QString() : QStringLiteral(": ") + report.message,
                 properties.join(QStringLiteral(", ")));
    }());
}
