#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

class LoggingLevel;

// Measures named intervals in milliseconds and reports them through the logger, in the Signpost
// domain, as "⏱️ " followed by the message.
class SignpostLogger {
public:
    static SignpostLogger& shared();

    SignpostLogger() = default;
    SignpostLogger(const SignpostLogger&) = delete;
    SignpostLogger& operator=(const SignpostLogger&) = delete;

    // Starts (or restarts) the interval named `identifier` now.
    void resetTimerForIdentifier(const QString& identifier);

    // Logs the time since the identifier's last reset, formatted "%.4lfms". `format` takes that
    // text for its one "%@" ("%%" is a percent sign); without a format the message is
    // "Time elapsed for <identifier>: <elapsed>". The start is kept, so later reports measure
    // from the same start. An identifier never reset logs "Timer for <identifier> not found!".
    void logTimeElapsed(const QString& identifier, const LoggingLevel& level,
                        const std::optional<QString>& format = std::nullopt);
    void logTimeElapsedForIdentifier(const QString& identifier, const LoggingLevel& logLevel,
                                     const std::optional<QString>& format = std::nullopt) {
        logTimeElapsed(identifier, logLevel, format);
    }

private:
    // Start times in milliseconds of absolute time. Callers on different queues time different
    // intervals, so the map itself is locked.
    std::mutex m_mutex;
    QHash<QString, double> m_dict;
};
