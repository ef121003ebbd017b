#include "services/RemoteFeatureService.h"

#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/QYBackgroundNetworkOperation.h"
#include "platform/foundation/UserDefaults.h"
#include "services/EndpointCollection.h"
#include "services/RemoteDefaults.h"

#include <QMetaType>

namespace {

QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return QLatin1Char('(') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(')');
    return value.toString();
}

bool isStringList(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return true;
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<RemoteFeatureService> RemoteFeatureService::shared() {
    static std::shared_ptr<RemoteFeatureService> instance = std::make_shared<RemoteFeatureService>(
        platform::UserDefaults::standardUserDefaults(), RemoteDefaults::shared());
    return instance;
}

RemoteFeatureService::RemoteFeatureService(platform::UserDefaults& userDefaults,
                                           RemoteDefaults& remoteDefaults)
    : m_userDefaults(userDefaults), m_remoteDefaults(remoteDefaults) {}

QVariantMap RemoteFeatureService::requestParameters() {
    return {{QStringLiteral("request_id"), Environment::anonymousUserID()}};
}

void RemoteFeatureService::fetchRemote(const QVariant& response, const platform::Error& error,
                                       const std::function<void(bool)>& completion) {
    if (response.typeId() == QMetaType::QVariantMap) {
        m_responseDict = response.toMap();
        updateUserDefaults();
        applyRemoteDefaults();
        if (completion)
            completion(true);
        return;
    }
    QY_LOG(error, core,
           QStringLiteral("Failed to reach features service: ") +
               (error.isNull() ? QStringLiteral("nil") : error.localizedDescription()));
    if (completion)
        completion(false);
}

void RemoteFeatureService::updateUserDefaults() {
    if (!m_responseDict || m_responseDict->isEmpty())
        return;
    const QVariant defaults = m_responseDict->value(QStringLiteral("defaults"));
    if (defaults.typeId() != QMetaType::QVariantMap)
        return;
    // The reply may tune the settings of the registration table only: a key outside it (where
    // the library lives, stored bookmarks) is nothing a remote switch has any business setting.
    const QVariantMap registered = m_userDefaults.registeredDefaults();
    const QVariantMap entries = defaults.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!registered.contains(it.key())) {
            QY_LOG(warning, core,
                   QStringLiteral("Feature Service refused to override unregistered key [%1]").arg(it.key()));
            continue;
        }
        QY_LOG(warning, core,
               QStringLiteral("Feature Service overriding default value for key [%1] to %2")
                   .arg(it.key(), describe(it.value())));
        m_userDefaults.setObject(it.value(), it.key());
    }
}

void RemoteFeatureService::applyRemoteDefaults() {
    if (!m_responseDict || m_responseDict->isEmpty())
        return;
    const QVariant flags = m_responseDict->value(QStringLiteral("flags"));
    if (isStringList(flags))
        m_remoteDefaults.setFeatureFlags(flags.toStringList());
    const QVariant configurations = m_responseDict->value(QStringLiteral("configurations"));
    if (configurations.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap entries = configurations.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_remoteDefaults.setValue(it.key(), it.value());
}

std::shared_ptr<QYBackgroundNetworkOperation>
RemoteFeatureService::makeFeaturesOperation(const std::weak_ptr<RemoteFeatureService>& service,
                                            std::function<void(bool)> completion) {
    auto operation = QYBackgroundNetworkOperation::operationWithPath(
        EndpointCollection::shared().features().toString(), requestParameters(), QStringLiteral("features"),
        true);
    operation->addCompletionBlock([service, completion = std::move(completion)](
                                      const QVariant& response, const platform::Error& error) {
        if (auto strong = service.lock())
            strong->fetchRemote(response, error, completion);
    });
    return operation;
}
