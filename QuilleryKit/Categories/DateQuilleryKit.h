#pragma once

#include <QDateTime>

// Whether the date lies within the last `days` days: not later than now, and fewer than `days`
// whole days (counted in the user's calendar and time zone) have passed since. A date earlier
// today is within any number of days from 1 on; 0 days holds for no date.
bool isWithin(const QDateTime& date, int days);
// The same against a given "now", for callers that already hold one and for tests.
bool isWithin(const QDateTime& date, int days, const QDateTime& now);
