/*
 * Builds predicate constants and writes them as format text that PredicateParser can read back.
 * The factories reduce a value to a kind, a string and a double, leaving the unused part empty or
 * zero, and predicateFormat() picks the written shape by kind. Equality compares the same three
 * parts and so relies on that filling.
 */
#include "platform/foundation/PredicateConstant.h"

#include "platform/foundation/PropertyList.h"

#include <cmath>

namespace platform {

namespace {

// Numbers as the platform writes them: integral values without a fraction, others in the
// shortest form that reads back to the same double.
QString formatNumber(double number) {
    // The bound keeps the qint64 cast in range and also turns infinity away. 42.0 gives 42, while
    // 1e15 takes the line below and gives 1e+15.
    if (number == std::trunc(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString quoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        case '\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

} // namespace

PredicateConstant PredicateConstant::fromString(const QString& text) {
    return {Kind::String, text, 0};
}

PredicateConstant PredicateConstant::fromNumber(double number) {
    return {Kind::Number, {}, number};
}

PredicateConstant PredicateConstant::fromBoolean(bool value) {
    // The kind does not remember a boolean: fromBoolean(true) equals fromNumber(1), and both write
    // 1.
    return {Kind::Number, {}, value ? 1.0 : 0.0};
}

PredicateConstant PredicateConstant::fromDate(const QDateTime& date) {
    return {Kind::Date, {}, PropertyList::toReferenceTime(date)};
}

PredicateConstant PredicateConstant::fromReferenceTime(double seconds) {
    return {Kind::Date, {}, seconds};
}

PredicateConstant PredicateConstant::secondsBeforeNow(double seconds) {
    return {Kind::DateBeforeNow, {}, seconds};
}

QDateTime PredicateConstant::dateValue() const {
    return m_kind == Kind::Date ? PropertyList::fromReferenceTime(m_number) : QDateTime();
}

QString PredicateConstant::predicateFormat() const {
    switch (m_kind) {
    case Kind::String:
        return quoted(m_string);
    case Kind::Number:
        return formatNumber(m_number);
    case Kind::Date:
        // Fixed notation with six decimals keeps large reference times out of exponent form.
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(QString::number(m_number, 'f', 6));
    case Kind::DateBeforeNow:
        return QStringLiteral("CAST(CAST(now(), \"NSNumber\") - %1, \"NSDate\")").arg(formatNumber(m_number));
    }
    return {};
}

bool PredicateConstant::operator==(const PredicateConstant& other) const {
    return m_kind == other.m_kind && m_string == other.m_string && m_number == other.m_number;
}

} // namespace platform
