#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QCoreApplication>

QString QYLocalizedString(const char* key, const char* comment) {
    // One translation context for the whole program, like a single strings table.
    return QCoreApplication::translate("Quillery", key, comment);
}
