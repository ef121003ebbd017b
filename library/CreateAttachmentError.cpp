/*
 * Turns a refused attachment into text for the user: one title shared by both errors, and a
 * message picked by the error's value. The size-limit message formats the store's own limit
 * constant, so the wording follows that limit when it changes.
 */
#include "library/CreateAttachmentError.h"

#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"

#include <QLocale>

namespace {

// The size in the decimal count style of the platform's byte-count formatter: 1000 bytes to the
// kilobyte, at most three significant digits ("100 MB").
QString decimalByteCount(qint64 bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at the last unit, so the index stays inside the table and larger counts remain in TB.
    while (value >= 1000.0 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 %2").arg(bytes).arg(QLatin1String(units[0]));
    // 1500000 bytes become 1.5 with unit MB, print as "1.50" and are trimmed to "1.5 MB".
    const int decimals = value >= 100.0 ? 0 : (value >= 10.0 ? 1 : 2);
    QString number = QString::number(value, 'f', decimals);
    // Only fractions lose trailing zeros; without this test "100" would shrink to "1".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QString errorTitle(CreateAttachmentError) {
    return librarysupport::localized("Failed to add attachment.");
}

QString errorMessage(CreateAttachmentError error) {
    switch (error) {
    case CreateAttachmentError::notFileURL:
        return librarysupport::localized("The selected item is not a valid file.");
    case CreateAttachmentError::maxFileSizeExceeded:
        // The size goes in after localization, so a translation can place %@ where its grammar
        // needs it.
        return librarysupport::localized("The selected file exceeds the size limit of %@.")
            .replace(QStringLiteral("%@"), decimalByteCount(QYDataCenter::MaximumAttachmentFileSize));
    }
    return QString();
}
