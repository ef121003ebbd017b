#include "QuilleryKit/Categories/DateQuilleryKit.h"

namespace {

// Whole days from `from` to `to` (not earlier than `from`) in local time: the largest count of
// days that can be added to `from` without passing `to`. Adding days keeps the wall-clock time, so
// a day that is 23 or 25 hours long across a daylight-saving change still counts as one.
qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to) {
    const QDateTime start = from.toLocalTime();
    const QDateTime end = to.toLocalTime();
    qint64 days = start.date().daysTo(end.date());
    while (days > 0 && start.addDays(days) > end)
        --days;
    return days;
}

} // namespace

bool isWithin(const QDateTime& date, int days) {
    return isWithin(date, days, QDateTime::currentDateTime());
}

bool isWithin(const QDateTime& date, int days, const QDateTime& now) {
    if (!date.isValid() || !now.isValid() || date > now)
        return false;
    const qint64 elapsed = wholeDaysBetween(date, now);
    return elapsed >= 0 && elapsed < days;
}
