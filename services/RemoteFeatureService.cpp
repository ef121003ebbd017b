/*
 * Builds the features request and applies its reply to two stores. The operation's completion
 * block passes the reply to fetchRemote, which keeps it and then runs updateUserDefaults and
 * applyRemoteDefaults; both read the kept reply, so it must be stored first. Each entry is checked
 * against a table of known keys and brought to the expected type by conformingValue before it is
 * written. An entry that fails is logged and skipped without stopping the rest.
 */
#include "services/RemoteFeatureService.h"

#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/QYBackgroundNetworkOperation.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "services/EndpointCollection.h"
#include "services/RemoteDefaults.h"

#include <QHash>
#include <QMetaType>
#include <QUuid>

#include <cmath>

namespace {

// Text for the log only. Lists are joined by hand because QVariant::toString gives an empty text
// for a list of several elements.
QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return QLatin1Char('(') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(')');
    return value.toString();
}

// Checks every element because toStringList would turn numbers into text without complaint. An
// empty list passes, which lets a reply clear a list; an invalid variant, as a missing key gives,
// does not.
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

struct RemoteSetting {
    QLatin1StringView key;
    SettingType type;
};

// What a features reply may change in the user's settings: how the editor, the lists and the
// search look and behave. Nothing the user decides for their data or privacy is on it (consent,
// sync, where the library and backups live, credentials), nor debug switches, theme and language
// identifiers, shortcuts or predicates: a server must never be able to turn those.
constexpr RemoteSetting kRemotelyAdjustableSettings[] = {
    {UserDefaultsKey::snippetsSortMethod, SettingType::Integer},
    {UserDefaultsKey::snippetsSortOrder, SettingType::Integer},
    {UserDefaultsKey::tagsSortMethod, SettingType::Integer},
    {UserDefaultsKey::searchScopeTitleOnly, SettingType::Boolean},
    {UserDefaultsKey::fuzzySearch, SettingType::Boolean},
    {UserDefaultsKey::searchArrangeByRelevance, SettingType::Boolean},
    {UserDefaultsKey::searchIgnoresCase, SettingType::Boolean},
    {UserDefaultsKey::indentMethod, SettingType::String},
    {UserDefaultsKey::tabSize, SettingType::Integer},
    {UserDefaultsKey::wrapIndentSize, SettingType::Integer},
    {UserDefaultsKey::useSoftWrap, SettingType::Boolean},
    {UserDefaultsKey::showInvisibles, SettingType::Boolean},
    {UserDefaultsKey::showSidebar, SettingType::Boolean},
    {UserDefaultsKey::showTags, SettingType::Boolean},
    {UserDefaultsKey::showNotes, SettingType::Boolean},
    {UserDefaultsKey::enableWrapIndent, SettingType::Boolean},
    {UserDefaultsKey::compactMode, SettingType::Boolean},
    {UserDefaultsKey::printHeaderAndFooter, SettingType::Boolean},
    {UserDefaultsKey::autoSortFoldersAndSmartGroups, SettingType::Boolean},
    {UserDefaultsKey::editorLineHeightMultiple, SettingType::Double},
    {UserDefaultsKey::autoIndentOnReturn, SettingType::Boolean},
    {UserDefaultsKey::autoCloseBrackets, SettingType::Boolean},
    {UserDefaultsKey::previewerEnabled, SettingType::Boolean},
    {UserDefaultsKey::previewerMode, SettingType::Integer},
    {UserDefaultsKey::scrollSyncEnabled, SettingType::Boolean},
    {UserDefaultsKey::twoWayScrollSyncEnabled, SettingType::Boolean},
    {UserDefaultsKey::automaticLinkDetection, SettingType::Boolean},
    {UserDefaultsKey::automaticFormatWhenPasting, SettingType::Boolean},
    {UserDefaultsKey::highlightCurrentLine, SettingType::Boolean},
    {UserDefaultsKey::languageDetectMode, SettingType::Integer},
    {UserDefaultsKey::snippetListIncludesSubfolders, SettingType::Boolean},
};

// Booleans and numeric texts are left out on purpose: QVariant would convert true to 1 and "4" to
// 4, and a reply of the wrong type would then slip through.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The value in the form the setting keeps, or nothing when the reply sent another type. JSON
// knows only one kind of number, so a whole double is taken for an integer setting.
QVariant conformingValue(SettingType type, const QVariant& value) {
    switch (type) {
    case SettingType::Boolean:
        // Only a real boolean is taken, so 0 and 1 are refused. A false value is still a valid
        // variant, and callers test isValid, not the value itself.
        return value.typeId() == QMetaType::Bool ? value : QVariant();
    case SettingType::Integer:
    case SettingType::UnsignedInteger: {
        if (!isNumber(value))
            return QVariant();
        const double number = value.toDouble();
        // A whole number is one that equals its truncation: 4.0 passes and 4.5 does not. The bound
        // of 9.0e15 lies just under 2^53, up to which a double holds every integer exactly, and
        // keeps the cast to qint64 below in range. The finite check comes first because infinity
        // equals its own truncation.
        if (!std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 9.0e15 ||
            (type == SettingType::UnsignedInteger && number < 0))
            return QVariant();
        // Stored as a 64-bit integer whichever numeric type arrived, so 4 and 4.0 leave the same
        // value.
        return QVariant(qint64(number));
    }
    case SettingType::Double:
        // An integer is accepted and widened, so a reply may write 1 for 1.0.
        return isNumber(value) && std::isfinite(value.toDouble()) ? QVariant(value.toDouble()) : QVariant();
    case SettingType::String:
        return value.typeId() == QMetaType::QString ? value : QVariant();
    case SettingType::StringArray:
        return isStringList(value) ? QVariant(value.toStringList()) : QVariant();
    }
    // Reached only for a type without a case above; the invalid variant makes the caller refuse
    // the value.
    return QVariant();
}

// The types of the remote settings, so that a reply cannot store a text where a switch belongs.
std::optional<SettingType> remoteDefaultsType(const QString& property) {
    // Built on the first call and kept. The names must match those RemoteDefaults declares.
    static const QHash<QString, SettingType> types{
        {QStringLiteral("featureFlags"), SettingType::StringArray},
        {QStringLiteral("disableAppRatingsUI"), SettingType::Boolean},
        {QStringLiteral("disabledAppRatingQualifications"), SettingType::StringArray},
        {QStringLiteral("appRatingsScoreThreshold"), SettingType::Double},
        {QStringLiteral("disableLanguageDetection"), SettingType::Boolean},
        {QStringLiteral("alwaysReloadInsteadOfCalculatingDifferences"), SettingType::Boolean},
    };
    const auto it = types.constFind(property);
    if (it == types.cend())
        return std::nullopt;
    return *it;
}

QString launchRequestIdentifier() {
    // Created on first use and then the same for the rest of the process, so repeated requests of
    // one launch share it. It is held in memory only, so the next launch gets another. Id128
    // writes 32 hexadecimal digits without braces or hyphens.
    static const QString identifier = QUuid::createUuid().toString(QUuid::Id128);
    return identifier;
}

} // namespace

// A linear search through the short table, by exact key. Having no type means the key may not be
// changed, so adding a row to the table is what opens a setting to the reply.
std::optional<SettingType> RemoteFeatureService::remotelyAdjustableSettingType(const QString& key) {
    for (const RemoteSetting& setting : kRemotelyAdjustableSettings) {
        if (setting.key == key)
            return setting.type;
    }
    return std::nullopt;
}

std::shared_ptr<RemoteFeatureService> RemoteFeatureService::shared() {
    // The static pointer keeps the shared service alive until the program ends, so weak pointers
    // to it can be locked throughout the run.
    static std::shared_ptr<RemoteFeatureService> instance = std::make_shared<RemoteFeatureService>(
        platform::UserDefaults::standardUserDefaults(), RemoteDefaults::shared());
    return instance;
}

// Both stores are held by reference, not owned; they must outlive the service.
RemoteFeatureService::RemoteFeatureService(platform::UserDefaults& userDefaults,
                                           RemoteDefaults& remoteDefaults)
    : m_userDefaults(userDefaults), m_remoteDefaults(remoteDefaults) {}

QVariantMap RemoteFeatureService::requestParameters() {
    // The consent is read at each call, so a change of the setting takes effect with the next
    // request built.
    return requestParameters(QYUserDefaults::standardUserDefaults().sendUsage());
}

QVariantMap RemoteFeatureService::requestParameters(bool consent) {
    // Without consent nothing may tie the request to this machine from one launch to the next.
    return {
        {QStringLiteral("request_id"), consent ? Environment::anonymousUserID() : launchRequestIdentifier()}};
}

// The response alone decides: a map is applied even if an error comes with it. An empty map also
// counts as applied, though it changes nothing. Any other response leaves the last kept reply and
// both stores as they were.
void RemoteFeatureService::fetchRemote(const QVariant& response, const platform::Error& error,
                                       const std::function<void(bool)>& completion) {
    if (response.typeId() == QMetaType::QVariantMap) {
        m_responseDict = response.toMap();
        updateUserDefaults();
        applyRemoteDefaults();
        // Runs after both stores are written, so the caller can read the new values in it.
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
    // Covers a call before the first reply, when there is no map to read.
    if (!m_responseDict || m_responseDict->isEmpty())
        return;
    const QVariant defaults = m_responseDict->value(QStringLiteral("defaults"));
    // A missing "defaults" entry gives an invalid variant and ends here too, without a warning.
    if (defaults.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap entries = defaults.toMap();
    // For the tab size, an integer setting, 4.0 is written as 4, while "4" and 4.5 are refused
    // with a warning and the stored value stays.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const std::optional<SettingType> type = remotelyAdjustableSettingType(it.key());
        if (!type) {
            QY_LOG(warning, core,
                   QStringLiteral("Feature Service refused to override key [%1]: not a remote setting")
                       .arg(it.key()));
            continue;
        }
        const QVariant value = conformingValue(*type, it.value());
        if (!value.isValid()) {
            QY_LOG(warning, core,
                   QStringLiteral(
                       "Feature Service refused to override key [%1] with a value of the wrong type: %2")
                       .arg(it.key(), describe(it.value())));
            continue;
        }
        QY_LOG(warning, core,
               QStringLiteral("Feature Service overriding default value for key [%1] to %2")
                   .arg(it.key(), describe(value)));
        // The converted value is written, not the one received, so the store holds the type the
        // setting expects.
        m_userDefaults.setObject(value, it.key());
    }
}

void RemoteFeatureService::applyRemoteDefaults() {
    if (!m_responseDict || m_responseDict->isEmpty())
        return;
    const QVariant flags = m_responseDict->value(QStringLiteral("flags"));
    // The list replaces the earlier flags as a whole, and an empty one clears them. If "flags" is
    // missing or not a list of texts, the earlier flags stay.
    if (isStringList(flags))
        m_remoteDefaults.setFeatureFlags(flags.toStringList());
    // Read after the flags, so a reply without configurations still has its flags applied. A
    // "featureFlags" entry in here is written later than "flags" and wins over it.
    const QVariant configurations = m_responseDict->value(QStringLiteral("configurations"));
    if (configurations.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap entries = configurations.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const std::optional<SettingType> type = remoteDefaultsType(it.key());
        if (!type) {
            // The settings object logs a name it does not know.
            m_remoteDefaults.setValue(it.key(), it.value());
            continue;
        }
        const QVariant value = conformingValue(*type, it.value());
        if (!value.isValid()) {
            QY_LOG(warning, core,
                   QStringLiteral(
                       "Feature Service skipped configuration [%1] with a value of the wrong type: %2")
                       .arg(it.key(), describe(it.value())));
            continue;
        }
        // Written by name through the same store the typed accessors read. Settings the reply does
        // not mention keep their values.
        m_remoteDefaults.setValue(it.key(), value);
    }
}

// Only builds the operation; the caller has to start it. The parameters, and with them the
// consent, are fixed at this moment and not when the request is sent.
std::shared_ptr<QYBackgroundNetworkOperation>
RemoteFeatureService::makeFeaturesOperation(const std::weak_ptr<RemoteFeatureService>& service,
                                            std::function<void(bool)> completion) {
    auto operation = QYBackgroundNetworkOperation::operationWithPath(
        EndpointCollection::shared().features().toString(), requestParameters(), QStringLiteral("features"),
        true);
    // The block holds the service weakly, so a waiting request does not keep it alive.
    operation->addCompletionBlock([service, completion = std::move(completion)](
                                      const QVariant& response, const platform::Error& error) {
        // Locking keeps the service alive while the reply is handled. If it is already gone, the
        // reply is dropped and the completion is not called.
        if (auto strong = service.lock())
            strong->fetchRemote(response, error, completion);
    });
    return operation;
}
