#pragma once

#include <QString>

#include <chrono>
#include <cstdarg>
#include <functional>
#include <memory>
#include <type_traits>

// Levels and domains are compared by identity: only the shared instances are recognised by the
// filter, the emoji table and the routing to files. A level made from a raw string is equal to
// none of them: it passes the filter, shows no emoji and is written to no file.
class LoggingLevel {
public:
    explicit LoggingLevel(const QString& rawValue) : m_rawValue(rawValue) {}
    LoggingLevel(const LoggingLevel&) = delete;
    LoggingLevel& operator=(const LoggingLevel&) = delete;

    QString rawValue() const { return m_rawValue; }
    QString stringValue() const; // padded or cut to 7 characters
    QString emoji() const;       // empty for a level that is none of the shared ones

    static const LoggingLevel& debug();
    static const LoggingLevel& console();
    static const LoggingLevel& verbose();
    static const LoggingLevel& info();
    static const LoggingLevel& warning();
    static const LoggingLevel& error();

private:
    QString m_rawValue;
};

class LoggingDomain {
public:
    explicit LoggingDomain(const QString& rawValue) : m_rawValue(rawValue) {}
    LoggingDomain(const LoggingDomain&) = delete;
    LoggingDomain& operator=(const LoggingDomain&) = delete;

    QString rawValue() const { return m_rawValue; }
    QString stringValue() const; // padded or cut to 9 characters

    static const LoggingDomain& general();
    static const LoggingDomain& core();
    static const LoggingDomain& coreUI();
    static const LoggingDomain& analytics();
    static const LoggingDomain& network();
    static const LoggingDomain& library();
    static const LoggingDomain& github();
    static const LoggingDomain& editor();
    static const LoggingDomain& signpost();
    static const LoggingDomain& testing();
    static const LoggingDomain& debug();

private:
    QString m_rawValue;
};

class LogFileManager;

// The process-wide logger. Lines are formatted on the caller's thread and handed to the logger's
// own queue, which routes them to the info or the error log file.
class Logger {
public:
    static Logger& shared();

    // A logger whose two files live in `logsDirectory` and are written `saveDelay` after their
    // first unsaved line. The shared logger uses the user's Logs folder and 20 seconds; other
    // instances exist for tests.
    Logger(const QString& logsDirectory, std::chrono::milliseconds saveDelay);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Lazy entry, on the shared logger: the message is built only when the line passes the
    // filter, at most once, on the caller's thread.
    template <class Producer>
    requires std::is_invocable_r_v<QString, Producer&>
    static void log(const LoggingLevel& level, const LoggingDomain& domain, const char* file,
                    const char* function, unsigned line, Producer&& message) {
        if (!passesFilter(level, domain))
            return;
        shared().logUnfiltered(level, domain, message(), file, line);
    }
    static void log(const LoggingLevel& level, const LoggingDomain& domain, const char* file,
                    const char* function, unsigned line, const std::function<QString()>& message);
    // Eager entry: the message is already built. Same filter, format and routing.
    void log(const LoggingLevel& level, const QString& message, const LoggingDomain& domain,
             const QString& file, const QString& function, unsigned line);

    static bool passesFilter(const LoggingLevel& level, const LoggingDomain& domain);
    // One log line, dated now in Pacific time.
    static QString formatLine(const LoggingLevel& level, const LoggingDomain& domain, const QString& message,
                              const QString& file, unsigned line);
    // Routes a formatted line to its file; runs on the logger's queue.
    void write(const QString& line, const LoggingLevel& level);

    // All lines of both files in memory, sorted (so chronologically), joined by newlines.
    // Lines still waiting on the logger's queue are not included.
    QString logsString();
    // Lines of both files in memory, saved or not.
    qsizetype numberOfLogs();
    // Schedules a write of each file that changed.
    void save();
    // Returns when every line logged before the call is in its file on disk.
    void synchronize();

    LogFileManager& infoLog();
    LogFileManager& errorLog();

private:
    Logger();
    void logUnfiltered(const LoggingLevel& level, const LoggingDomain& domain, const QString& message,
                       const char* file, unsigned line);
    void submit(const QString& line, const LoggingLevel& level);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// Builds a message from a printf-style format. Besides the usual placeholders, "%@" takes a
// `const QString*` (a null pointer prints "(null)"); "%s" takes UTF-8 text, "%S" NUL-terminated
// UTF-16 and "%C" one UTF-16 code unit. "%n" writes nothing.
QString formatLogMessage(const char* format, ...);
QString formatLogMessageV(const char* format, va_list args);

// The older code's entry point, on the shared logger: a printf-style format where "%@" takes a
// `const QString*`, e.g. logMessage(..., "Loaded %d snippets from %@", n, &path). The message is
// built even when the line is then dropped.
void logMessage(const LoggingLevel& level, const LoggingDomain& domain, const char* file,
                const char* function, unsigned line, const char* format, ...);

// QY_LOG(info, library, QStringLiteral("Loaded %1 snippets").arg(n)): the message expression is
// evaluated only when the line is written.
#define QY_LOG(LEVEL, DOMAIN, ...)                                                                           \
    ::Logger::log(::LoggingLevel::LEVEL(), ::LoggingDomain::DOMAIN(), __FILE__, __func__, __LINE__,          \
                  [&]() -> QString { return (__VA_ARGS__); })
