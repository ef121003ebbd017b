/*
 * Gives the model classes one way to look up texts, build errors and print them, make identities
 * and share strings. The functions keep no state of their own: the string pool belongs to the
 * caller, who passes it in each time.
 */
#include "library/LibrarySupport.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QUuid>

namespace librarysupport {

QString localized(const char* key) {
    return QYLocalizedString(key);
}

platform::Error quilleryError(qint64 code, const QString& description, const QString& recoverySuggestion,
                              const QString& reason, const platform::Error& underlying) {
    return errorWithCode(code, description, recoverySuggestion, reason, underlying);
}

QString errorDescription(const platform::Error& error) {
    if (error.isNull())
        return QStringLiteral("(null)");
    QString text = QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
                       .arg(error.domain())
                       .arg(error.code())
                       .arg(error.localizedDescription());
    const QString suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.isEmpty())
        text += QStringLiteral(" (%1)").arg(suggestion);
    // Recurses, so a chain of causes prints as nested UnderlyingError= parts and ends at the first
    // error without a cause.
    if (const std::shared_ptr<const platform::Error> underlying = error.underlyingError())
        text += QStringLiteral(" UnderlyingError=") + errorDescription(*underlying);
    return text;
}

void shareStringWithPool(QString& string, QSet<QString>& pool) {
    if (string.isNull())
        return;
    const auto found = pool.constFind(string);
    // The first of several equal strings goes into the pool and is left as it is; each later one
    // is replaced by the pool's copy, which lets go of its own buffer.
    if (found == pool.constEnd())
        pool.insert(string);
    else
        string = *found;
}

QString newUUIDString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace librarysupport
