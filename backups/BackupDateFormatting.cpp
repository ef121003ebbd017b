/*
 * Derives medium date and time patterns from the locale's long ones by cutting out the time zone
 * and the weekday and shortening the month. The two joining functions convert the moment to local
 * time first, then format its date and time separately.
 */
#include "backups/BackupDateFormatting.h"

#include <QRegularExpression>

namespace backupdates {

QString mediumTimeFormat(const QLocale& locale) {
    // The long time format is the medium one plus the zone.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // "h:mm:ss AP t" becomes "h:mm:ss AP". The pattern also takes brackets around the zone and the
    // spaces beside it, so no empty "()" stays behind.
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?\\bt+\\b\\)?\\s*"));
    format.remove(zone);
    return format.trimmed();
}

QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // "dddd, MMMM d, yyyy" loses "dddd, " here and then ends as "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("\\bdddd\\b[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString shortDateMediumTime(const QDateTime& date, const QLocale& locale) {
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), mediumTimeFormat(locale));
}

QString mediumDateMediumTime(const QDateTime& date, const QLocale& locale) {
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(local.time(), mediumTimeFormat(locale));
}

} // namespace backupdates
