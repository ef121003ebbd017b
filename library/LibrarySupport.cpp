#include "library/LibrarySupport.h"

#include <QCoreApplication>
#include <QUuid>

namespace librarysupport {

QString localized(const char* key) {
    return QCoreApplication::translate("Localizable", key);
}

platform::Error quilleryError(qint64 code, const QString& description, const QString& recoverySuggestion,
                              const QString& reason, const platform::Error& underlying) {
    QVariantMap info;
    info.insert(platform::Error::LocalizedDescriptionKey,
                description.isEmpty() ? localized("The operation couldn’t be completed.") : description);
    if (!recoverySuggestion.isNull())
        info.insert(platform::Error::LocalizedRecoverySuggestionKey, recoverySuggestion);
    if (!reason.isNull())
        info.insert(platform::Error::LocalizedFailureReasonKey, reason);
    return platform::Error(QStringLiteral("Quillery"), code, info,
                           underlying.isNull() ? nullptr
                                               : std::make_shared<const platform::Error>(underlying));
}

QString newUUIDString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace librarysupport
