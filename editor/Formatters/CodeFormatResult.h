#pragma once

#include <QString>

#include <limits>

// What one successful formatting gives: the formatted text and, when the formatter reports one,
// where the cursor goes in it (UTF-16 offset). Only formatters make these.
class CodeFormatResult {
public:
    // The cursor of a formatter that reports none.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    CodeFormatResult(QString source, qint64 cursor) : m_source(std::move(source)), m_cursor(cursor) {}

    const QString& source() const { return m_source; }
    qint64 cursor() const { return m_cursor; }

    bool operator==(const CodeFormatResult&) const = default;

private:
    QString m_source;
    qint64 m_cursor;
};
