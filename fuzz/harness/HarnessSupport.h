#pragma once

#include <QVariant>

namespace fuzzharness {

// Property-list values compared exactly: numbers by value whatever their integer type, reals bit
// for bit (NaN equals NaN), dates to the millisecond (to the whole second that holds them with
// `wholeSecondDates`, as the XML form keeps them), containers member by member.
bool samePropertyListValue(const QVariant& a, const QVariant& b, bool wholeSecondDates = false);

// Whether every date in the value lies where property-list writers can keep it (they clamp the
// rest on purpose, to 32-bit seconds from 2001).
bool datesWritable(const QVariant& value);

} // namespace fuzzharness
