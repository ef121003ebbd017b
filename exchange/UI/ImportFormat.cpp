/*
 * Replaces printf-style placeholders in a format string with given texts, in one pass from left to
 * right.
 */
#include "exchange/UI/ImportFormat.h"


#include <QRegularExpression>

namespace importformat {

// For example, "%ld of %@, 50%%" with the single value "3" gives "3 of , 50%": missing values
// become empty, surplus ones are ignored, and inserted text is not scanned again.
QString fill(const QString& format, const QStringList& values) {
    static const QRegularExpression placeholder(QStringLiteral("%(%|@|l?l?[dus])"));
    QString result;
    qsizetype last = 0;
    qsizetype next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += format.mid(last, match.capturedStart() - last);
        if (match.captured(1) == QLatin1String("%"))
            result += QLatin1Char('%');
        else
            result += next < values.size() ? values.at(next++) : QString();
        last = match.capturedEnd();
    }
    result += format.mid(last);
    return result;
}

} // namespace importformat
