/*
 * Builds errors in the program's own domain and turns errors of any domain into text. Construction
 * fills a user-info map, and the readers take the description back out, treating the own domain
 * differently from others. The text for the user joins description and suggestion, while the trace
 * lists domains and codes along the chain of underlying errors.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"

#include "QuilleryKit/Errors/QYErrorRecoveryAttempter.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QStringList>
#include <QVariantMap>

// Null and empty texts differ here: a null reason or suggestion leaves its entry out and a null
// description is replaced by the generic one, while an empty text is stored as given.
platform::Error errorWithCode(qint64 code, const QString& description, const QString& recoverySuggestion,
                              const QString& reason, const platform::Error& underlyingError,
                              const QList<QYErrorRecoveryOption>& recoveryOptions) {
    QVariantMap userInfo;
    userInfo.insert(platform::Error::LocalizedDescriptionKey,
                    description.isNull() ? defaultDescription() : description);
    if (!reason.isNull())
        userInfo.insert(platform::Error::LocalizedFailureReasonKey, reason);
    std::shared_ptr<const platform::Error> underlying;
    if (!underlyingError.isNull())
        underlying = std::make_shared<const platform::Error>(underlyingError);
    if (!recoverySuggestion.isNull())
        userInfo.insert(platform::Error::LocalizedRecoverySuggestionKey, recoverySuggestion);

    std::shared_ptr<platform::ErrorRecoveryAttempter> attempter;
    if (!recoveryOptions.isEmpty()) {
        QList<QYErrorRecoveryOption> options = recoveryOptions;
        // Titles and attempter are built from this same extended list, so a position means the
        // same option in both. Two given options make three titles, with the dismiss option at
        // index 2.
        options.append(QYErrorRecoveryOption::dismissOption());
        QStringList titles;
        titles.reserve(options.size());
        for (const QYErrorRecoveryOption& option : options)
            titles.append(option.title());
        attempter = std::make_shared<QYErrorRecoveryAttempter>(options);
        userInfo.insert(platform::Error::LocalizedRecoveryOptionsKey, titles);
    }
    return platform::Error(QuilleryErrorDomain, code, userInfo, std::move(underlying), std::move(attempter));
}

QString defaultDescription() {
    return QYLocalizedString("The operation couldn’t be completed.");
}

std::shared_ptr<const platform::Error> underlyingError(const platform::Error& error) {
    return error.underlyingError();
}

QString nullableLocalizedDescription(const platform::Error& error) {
    // An error of the own domain answers its stored entry even when that is the generic sentence;
    // elsewhere that sentence counts as no description and gives a null string.
    if (error.domain() == QuilleryErrorDomain) {
        const QVariant entry = error.userInfoValue(platform::Error::LocalizedDescriptionKey);
        return entry.isValid() ? entry.toString() : QString();
    }
    const QString description = error.localizedDescription();
    return description == defaultDescription() ? QString() : description;
}

QString userDescription(const platform::Error& error) {
    // An empty text counts as missing, so the joined text never starts or ends with the space.
    QStringList parts;
    const QString description = nullableLocalizedDescription(error);
    if (!description.isEmpty())
        parts.append(description);
    const QString suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.isEmpty())
        parts.append(suggestion);
    if (parts.isEmpty())
        return QString();
    return parts.join(QLatin1Char(' '));
}

// Recurses from the outermost error inwards: code 3 in domain A caused by code 7 in domain B gives
// "A 3.B 7".
QString errorTrace(const platform::Error& error) {
    QString trace = QStringLiteral("%1 %2").arg(error.domain()).arg(error.code());
    if (const auto underlying = error.underlyingError())
        trace += QLatin1Char('.') + errorTrace(*underlying);
    return trace;
}
