#pragma once

#include <QVariant>

#include <optional>

// The value transformers of the preference fields. Forward, every one passes the stored value
// through; backward (from the field to the setting) each keeps the typed number within its range
// and stands in a fixed value for text that is no number. All give numbers.

// Tab width: 1 to 16; no whole number gives 4.
struct QYTabWidthValueTransformer {
    static QVariant transformedValue(const QVariant& value) { return value; }
    static QVariant reverseTransformedValue(const QVariant& value);
};

// Positive whole numbers: below 1, and no whole number, give 1.
struct QYPositiveIntegerValueTransformer {
    static QVariant transformedValue(const QVariant& value) { return value; }
    static QVariant reverseTransformedValue(const QVariant& value);
};

// Wrap indent: 0 to 16; no whole number gives 4.
struct QYWrappedIndentValueTransformer {
    static QVariant transformedValue(const QVariant& value) { return value; }
    static QVariant reverseTransformedValue(const QVariant& value);
};

// Line height multiple: 1.0 to 100.0; no number gives 1.0.
struct QYLineHeightValueTransformer {
    static QVariant transformedValue(const QVariant& value) { return value; }
    static QVariant reverseTransformedValue(const QVariant& value);
};

namespace ValueTransformers {
// The whole number a value stands for: a number (truncated), or text that reads as one.
std::optional<qint64> integerValue(const QVariant& value);
// The number a value stands for: a number, or text that reads as one.
std::optional<double> doubleValue(const QVariant& value);
} // namespace ValueTransformers
