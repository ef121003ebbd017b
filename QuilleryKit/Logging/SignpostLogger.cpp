/*
 * Times named intervals and hands the result to the shared logger. A reset stores the current time
 * under the identifier in a hash guarded by a mutex, and a later report subtracts that stored time
 * from its own reading. The report does its work inside the message callback, so a line that the
 * filter drops costs neither a clock reading nor a lock.
 */
#include "QuilleryKit/Logging/SignpostLogger.h"

#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/PropertyList.h"

#include <chrono>

namespace {

// Milliseconds since the reference date (2001-01-01 UTC).
double absoluteTimeInMilliseconds() {
    const double sinceEpoch =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return sinceEpoch - double(platform::PropertyList::kReferenceDateOffset) * 1000.0;
}

// Puts `argument` in place of each "%@" and reads "%%" as a percent sign; anything else is kept
// as written, so a stray placeholder can never read a missing argument.
QString substitute(const QString& format, const QString& argument) {
    // One pass over the format, and inserted text is not scanned again. With "1.5000ms", the
    // format "Took %@ (100%%)" becomes "Took 1.5000ms (100%)", while "%d" or a final lone "%"
    // stays.
    QString result;
    result.reserve(format.size() + argument.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'@') {
                result += argument;
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                result += u'%';
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

} // namespace

SignpostLogger& SignpostLogger::shared() {
    // Never deleted, so it can still be used while other static objects are being destroyed.
    static SignpostLogger* logger = new SignpostLogger;
    return *logger;
}

void SignpostLogger::resetTimerForIdentifier(const QString& identifier) {
    const double now = absoluteTimeInMilliseconds();
    std::lock_guard lock(m_mutex);
    m_dict.insert(identifier, now);
}

void SignpostLogger::logTimeElapsed(const QString& identifier, const LoggingLevel& level,
                                    const std::optional<QString>& format) {
    Logger::log(level, LoggingDomain::signpost(), __FILE__, __func__, __LINE__, [&]() -> QString {
        const double now = absoluteTimeInMilliseconds();
        std::optional<double> start;
        {
            // Held for the lookup only; the text is built after the lock is released.
            std::lock_guard lock(m_mutex);
            const auto it = m_dict.constFind(identifier);
            if (it != m_dict.constEnd())
                start = *it;
        }
        QString message;
        if (start) {
            const QString elapsed = QString::asprintf("%.4lfms", now - *start);
            // Both values go into a single arg() call, so an identifier that itself contains "%2"
            // is not expanded.
            message = format ? substitute(*format, elapsed)
                             : QStringLiteral("Time elapsed for %1: %2").arg(identifier, elapsed);
        } else {
            message = QStringLiteral("Timer for ") + identifier + QStringLiteral(" not found!");
        }
        return QStringLiteral(u"\u23F1\uFE0F ") + message;
    });
}
