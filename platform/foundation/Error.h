#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace platform {

class Error;

// Runs a recovery option of an error by its index; answers whether recovery succeeded.
class ErrorRecoveryAttempter {
public:
    virtual ~ErrorRecoveryAttempter() = default;
    virtual bool attemptRecovery(const Error& error, int optionIndex) = 0;
};

// An error value: a domain, a code and the user-info entries that describe it. Copies are cheap
// and share their parts; an error never changes once built.
class Error {
public:
    // User-info keys, spelt as the platform's own keys so that dumps and reports read alike.
    static inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
    static inline const QString LocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
    static inline const QString LocalizedRecoverySuggestionKey =
        QStringLiteral("NSLocalizedRecoverySuggestion");
    static inline const QString LocalizedRecoveryOptionsKey = QStringLiteral("NSLocalizedRecoveryOptions");
    static inline const QString UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
    static inline const QString RecoveryAttempterKey = QStringLiteral("NSRecoveryAttempter");
    static inline const QString FilePathKey = QStringLiteral("NSFilePath");

    // Domains of errors that come from below the program.
    static inline const QString CocoaDomain = QStringLiteral("NSCocoaErrorDomain");
    static inline const QString PosixDomain = QStringLiteral("NSPOSIXErrorDomain");

    Error() = default;
    Error(QString domain, qint64 code, QVariantMap userInfo = {},
          std::shared_ptr<const Error> underlying = nullptr,
          std::shared_ptr<ErrorRecoveryAttempter> recoveryAttempter = nullptr);

    bool isNull() const { return !d; }
    QString domain() const;
    qint64 code() const;
    // Text entries only; the underlying error and the attempter have their own accessors.
    QVariantMap userInfo() const;
    QVariant userInfoValue(const QString& key) const;
    std::shared_ptr<const Error> underlyingError() const;
    std::shared_ptr<ErrorRecoveryAttempter> recoveryAttempter() const;

    // The description entry, else a generic description naming the domain and code.
    QString localizedDescription() const;
    QString localizedRecoverySuggestion() const;
    QString localizedFailureReason() const;
    QStringList localizedRecoveryOptions() const;

    // An error of the POSIX domain for errno.
    static Error fromErrno(int errnum, const QString& path = {});

private:
    struct Data {
        QString domain;
        qint64 code = 0;
        QVariantMap userInfo;
        std::shared_ptr<const Error> underlying;
        std::shared_ptr<ErrorRecoveryAttempter> attempter;
    };
    std::shared_ptr<const Data> d;
};

} // namespace platform
