/*
 * Implements an error as a handle to one constant data block. A default-built error has no block,
 * so the accessors test the handle first and answer with empty values or zero, and the localized
 * texts are read from the user-info entries through userInfoValue().
 */
#include "platform/foundation/Error.h"

#include <cstring>

namespace platform {

Error::Error(QString domain, qint64 code, QVariantMap userInfo, std::shared_ptr<const Error> underlying,
             std::shared_ptr<ErrorRecoveryAttempter> recoveryAttempter)
    : d(std::make_shared<Data>(Data{std::move(domain), code, std::move(userInfo), std::move(underlying),
                                    std::move(recoveryAttempter)})) {}

QString Error::domain() const {
    return d ? d->domain : QString();
}
qint64 Error::code() const {
    return d ? d->code : 0;
}
QVariantMap Error::userInfo() const {
    return d ? d->userInfo : QVariantMap();
}
QVariant Error::userInfoValue(const QString& key) const {
    return d ? d->userInfo.value(key) : QVariant();
}
// Kept beside the user-info map, so constructing an error with an underlying one adds no
// UnderlyingErrorKey entry.
std::shared_ptr<const Error> Error::underlyingError() const {
    return d ? d->underlying : nullptr;
}
std::shared_ptr<ErrorRecoveryAttempter> Error::recoveryAttempter() const {
    return d ? d->attempter : nullptr;
}

QString Error::localizedDescription() const {
    const QString description = userInfoValue(LocalizedDescriptionKey).toString();
    // An empty description counts as a missing one. Domain NSPOSIXErrorDomain with code 2 and no
    // text ends in "(NSPOSIXErrorDomain error 2.)".
    if (!description.isEmpty())
        return description;
    if (!d)
        return QString();
    // The generic wording the platform uses for errors that bring no text of their own.
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(d->domain).arg(d->code);
}

QString Error::localizedRecoverySuggestion() const {
    return userInfoValue(LocalizedRecoverySuggestionKey).toString();
}

QString Error::localizedFailureReason() const {
    return userInfoValue(LocalizedFailureReasonKey).toString();
}

QStringList Error::localizedRecoveryOptions() const {
    return userInfoValue(LocalizedRecoveryOptionsKey).toStringList();
}

Error Error::fromErrno(int errnum, const QString& path) {
    QVariantMap info;
    // strerror() answers in the encoding of the C locale, hence the local 8-bit conversion.
    info.insert(LocalizedDescriptionKey, QString::fromLocal8Bit(std::strerror(errnum)));
    if (!path.isEmpty())
        info.insert(FilePathKey, path);
    return Error(PosixDomain, errnum, info);
}

} // namespace platform
