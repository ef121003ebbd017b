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

QString newUUIDString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace librarysupport
