/*
 * Turns what was typed into a preference field into a number fit to store. The two parsers give a
 * number or nothing; the four transformers at the end clamp that number or put a fixed default in
 * place of nothing. integerValue tries text as a whole number, then as an overlong string of
 * digits, then through doubleValue.
 */
#include "app/preferences/ValueTransformers.h"

#include <QLocale>
#include <QRegularExpression>

#include <limits>

#include <algorithm>
#include <cmath>

namespace ValueTransformers {

std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // The cast cuts off the fraction, 3.9 to 3; clamping comes first because casting a double
        // beyond the range of qint64 is undefined.
        return qint64(std::clamp(number, -9.0e15, 9.0e15));
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return number;
        // Digits beyond what fits still make a number: far out of every range.
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
        // Twenty nines overflow toLongLong and give the maximum here, which the tab width then
        // clamps to 16; with a minus sign it ends at 1.
        if (digits.match(text).hasMatch())
            return text.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        // Reads text such as 4.7 (gives 4) or 1e3 (gives 1000). The inner integerValue call gets a
        // double, so the recursion stops there.
        if (const std::optional<double> number = doubleValue(value))
            return integerValue(*number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> doubleValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // Infinity passes, and the line height clamps it to 100; NaN has no place in a range, so
        // it counts as no number.
        return std::isnan(number) ? std::nullopt : std::optional<double>(number);
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        double number = text.toDouble(&ok);
        // The form with a point is tried first, so 1.5 reads the same in each locale; 1,5 works
        // where the comma is the decimal sign.
        if (!ok)
            number = QLocale().toDouble(text, &ok);
        if (!ok || std::isnan(number))
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

} // namespace ValueTransformers

using ValueTransformers::doubleValue;
using ValueTransformers::integerValue;

QVariant QYTabWidthValueTransformer::reverseTransformedValue(const QVariant& value) {
    const std::optional<qint64> number = integerValue(value);
    // A typed 0 is a number and gives 1, while abc is none and gives 4.
    return number ? qint64(std::clamp<qint64>(*number, 1, 16)) : qint64(4);
}

QVariant QYPositiveIntegerValueTransformer::reverseTransformedValue(const QVariant& value) {
    const std::optional<qint64> number = integerValue(value);
    return number && *number > 0 ? *number : qint64(1);
}

QVariant QYWrappedIndentValueTransformer::reverseTransformedValue(const QVariant& value) {
    const std::optional<qint64> number = integerValue(value);
    return number ? qint64(std::clamp<qint64>(*number, 0, 16)) : qint64(4);
}

QVariant QYLineHeightValueTransformer::reverseTransformedValue(const QVariant& value) {
    const std::optional<double> number = doubleValue(value);
    return number ? std::clamp(*number, 1.0, 100.0) : 1.0;
}
