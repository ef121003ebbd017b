#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The platform's date styles that the backups show, made from the locale's own formats: Qt has
// short and long forms only, the backups need the medium ones too.
namespace backupdates {

// Hours, minutes and seconds without the zone ("h:mm:ss AP").
QString mediumTimeFormat(const QLocale& locale = QLocale());
// The month abbreviated, without the weekday ("MMM d, yyyy").
QString mediumDateFormat(const QLocale& locale = QLocale());
// Short date and medium time, joined as the locale's date-time patterns join them.
QString shortDateMediumTime(const QDateTime& date, const QLocale& locale = QLocale());
QString mediumDateMediumTime(const QDateTime& date, const QLocale& locale = QLocale());

} // namespace backupdates
