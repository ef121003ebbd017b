#pragma once

#include <QString>

#include <functional>

// Levels and domains are compared by identity: only the shared instances are recognised by the
// filter, the emoji table and the routing to files.
class LoggingLevel {
public:
    explicit LoggingLevel(const QString& rawValue) : m_rawValue(rawValue) {}
    LoggingLevel(const LoggingLevel&) = delete;
    LoggingLevel& operator=(const LoggingLevel&) = delete;

    QString rawValue() const { return m_rawValue; }
    QString stringValue() const; // padded or cut to 7 characters
    QString emoji() const;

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

// The process-wide logger. Lines are formatted on the caller's thread and written to the info or
// error log file from the logger's own queue.
class Logger {
public:
    static Logger& shared();

    // Lazy entry: the message is built only when the line passes the filter.
    static void log(const LoggingLevel& level, const LoggingDomain& domain, const char* file,
                    const char* function, unsigned line, const std::function<QString()>& message);
    // Eager entry: the message is already built.
    void log(const LoggingLevel& level, const QString& message, const LoggingDomain& domain, const QString& file,
             const QString& function, unsigned line);

    static bool passesFilter(const LoggingLevel& level, const LoggingDomain& domain);
    static QString formatLine(const LoggingLevel& level, const LoggingDomain& domain, const QString& message,
                              const QString& file, unsigned line);
    // Routes a formatted line to its file; runs on the logger's queue.
    void write(const QString& line, const LoggingLevel& level);

    // All lines of both files, oldest first, joined by newlines.
    QString logsString();
    qsizetype numberOfLogs();
    void save();
    // Returns when every line logged before the call is in its file on disk.
    void synchronize();

    LogFileManager& infoLog();
    LogFileManager& errorLog();

    ~Logger();

private:
    Logger();
    struct Impl;
    Impl* d;
};

// The older code's entry point: a printf-style format where "%@" takes a QString pointer
// (const QString*). The message is built even when the line is then dropped.
void logMessage(const LoggingLevel& level, const LoggingDomain& domain, const char* file, const char* function,
                unsigned line, const char* format, ...);

// QY_LOG(info, library, QStringLiteral("Loaded %1 snippets").arg(n)): the message expression is
// evaluated only when the line is written.
#define QY_LOG(LEVEL, DOMAIN, ...)                                                                         \
    ::Logger::log(::LoggingLevel::LEVEL(), ::LoggingDomain::DOMAIN(), __FILE__, __func__, __LINE__,          \
                  [&]() -> QString { return (__VA_ARGS__); })
