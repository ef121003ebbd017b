#pragma once

#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "platform/foundation/Error.h"

#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}
class QYBackgroundNetworkOperation;
class RemoteDefaults;

// Receives and applies the maker's remote-features reply: overrides of settings, feature flags
// and the tuning of the rating rules. One reply per process is enough; nothing of it is kept
// across launches except what it writes into the settings.
//
// Main thread only.
class RemoteFeatureService {
public:
    static std::shared_ptr<RemoteFeatureService> shared();

    RemoteFeatureService(platform::UserDefaults& userDefaults, RemoteDefaults& remoteDefaults);

    // The last reply, nothing before the first.
    std::optional<QVariantMap> responseDict() const { return m_responseDict; }

    // {"request_id": the anonymous user identifier}, while the user allows usage reports; without
    // that consent an identifier made afresh for each launch.
    static QVariantMap requestParameters();
    static QVariantMap requestParameters(bool consent);

    // The type of a user setting the reply's "defaults" may change; nothing for every other key.
    static std::optional<SettingType> remotelyAdjustableSettingType(const QString& key);

    // The handler of the features reply: a dictionary is kept and applied (completion true);
    // anything else is logged (completion false).
    void fetchRemote(const QVariant& response, const platform::Error& error,
                     const std::function<void(bool applied)>& completion = {});
    // Writes the reply's "defaults" into the user defaults: only the remotely adjustable settings,
    // and only values of their type; everything else is refused with a warning.
    void updateUserDefaults();
    // Writes the reply's "flags" and "configurations" into the remote defaults; a configuration
    // of the wrong type is skipped with a warning.
    void applyRemoteDefaults();

    // The features request: a POST of requestParameters() to the features endpoint, identifier
    // "features", replacing one that waits; its reply reaches the service only while it lives.
    static std::shared_ptr<QYBackgroundNetworkOperation>
    makeFeaturesOperation(const std::weak_ptr<RemoteFeatureService>& service,
                          std::function<void(bool applied)> completion = {});

private:
    platform::UserDefaults& m_userDefaults;
    RemoteDefaults& m_remoteDefaults;
    std::optional<QVariantMap> m_responseDict;
};
