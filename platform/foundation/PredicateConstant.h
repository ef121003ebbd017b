#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// The right-hand side of a comparison predicate: a string, a number, a date, or a date relative
// to the moment of evaluation ("now minus so many seconds", the form the relative-date rows of the
// smart-group editor store).
class PredicateConstant {
public:
    enum class Kind { String, Number, Date, DateBeforeNow };

    // The empty string.
    PredicateConstant() = default;

    static PredicateConstant fromString(const QString& text);
    static PredicateConstant fromNumber(double number);
    // Booleans are numbers, 1 or 0, as the predicate format writes them.
    static PredicateConstant fromBoolean(bool value);
    static PredicateConstant fromDate(const QDateTime& date);
    // Seconds since 2001-01-01 00:00:00 UTC, the form the predicate format writes dates in.
    static PredicateConstant fromReferenceTime(double seconds);
    // The date `seconds` before the moment the predicate is evaluated.
    static PredicateConstant secondsBeforeNow(double seconds);

    Kind kind() const { return m_kind; }
    // Valid for String.
    QString stringValue() const { return m_string; }
    // The number for Number, the reference time for Date, the interval for DateBeforeNow.
    double numberValue() const { return m_number; }
    // Valid for Date.
    QDateTime dateValue() const;

    // The text of the constant in a predicate format string: "text" with backslash escapes,
    // 42, CAST(722000000.000000, "NSDate"), CAST(CAST(now(), "NSNumber") - 172802, "NSDate").
    QString predicateFormat() const;

    bool operator==(const PredicateConstant& other) const;

private:
    PredicateConstant(Kind kind, QString string, double number)
        : m_kind(kind), m_string(std::move(string)), m_number(number) {}

    Kind m_kind = Kind::String;
    QString m_string;
    double m_number = 0;
};

} // namespace platform
