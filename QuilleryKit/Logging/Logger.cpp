// Temporary stand-in until the file-backed logger lands: lines go to standard error.
#include "QuilleryKit/Logging/Logger.h"

#include <QFileInfo>

#include <cstdarg>
#include <cstdio>

QString LoggingLevel::stringValue() const { return m_rawValue.leftJustified(7, u' ', true); }
QString LoggingLevel::emoji() const { return QString(); }
#define LEVEL(name, raw)                                                                                   \
    const LoggingLevel& LoggingLevel::name() {                                                             \
        static const LoggingLevel l(QStringLiteral(raw));                                                  \
        return l;                                                                                          \
    }
LEVEL(debug, "DEBUG")
LEVEL(console, "CONSOLE")
LEVEL(verbose, "VERBOSE")
LEVEL(info, "INFO")
LEVEL(warning, "WARNING")
LEVEL(error, "ERROR")
QString LoggingDomain::stringValue() const { return m_rawValue.leftJustified(9, u' ', true); }
#define DOMAIN(name, raw)                                                                                  \
    const LoggingDomain& LoggingDomain::name() {                                                           \
        static const LoggingDomain d(QStringLiteral(raw));                                                 \
        return d;                                                                                          \
    }
DOMAIN(general, "General")
DOMAIN(core, "Core")
DOMAIN(coreUI, "Core UI")
DOMAIN(analytics, "Analytics")
DOMAIN(network, "Network")
DOMAIN(library, "Library")
DOMAIN(github, "GitHub")
DOMAIN(editor, "Editor")
DOMAIN(signpost, "Signpost")
DOMAIN(testing, "Testing")
DOMAIN(debug, "Debug")

struct Logger::Impl {};
Logger::Logger() : d(new Impl) {}
Logger::~Logger() { delete d; }
Logger& Logger::shared() {
    static Logger* logger = new Logger;
    return *logger;
}
bool Logger::passesFilter(const LoggingLevel& level, const LoggingDomain& domain) {
    return &level != &LoggingLevel::debug() && &level != &LoggingLevel::console() &&
           &level != &LoggingLevel::verbose() && &domain != &LoggingDomain::debug();
}
void Logger::log(const LoggingLevel& level, const LoggingDomain& domain, const char* file, const char* function,
                 unsigned line, const std::function<QString()>& message) {
    if (!passesFilter(level, domain))
        return;
    shared().log(level, message(), domain, QString::fromUtf8(file), QString::fromUtf8(function), line);
}
void Logger::log(const LoggingLevel& level, const QString& message, const LoggingDomain& domain,
                 const QString& file, const QString&, unsigned line) {
    if (!passesFilter(level, domain))
        return;
    write(formatLine(level, domain, message, file, line), level);
}
QString Logger::formatLine(const LoggingLevel& level, const LoggingDomain& domain, const QString& message,
                           const QString& file, unsigned line) {
    return QStringLiteral("%1 | %2 | %3 [%4:%5] (MAS)")
        .arg(level.stringValue(), domain.stringValue(), message, QFileInfo(file).fileName())
        .arg(line);
}
void Logger::write(const QString& line, const LoggingLevel&) { std::fprintf(stderr, "%s\n", qPrintable(line)); }
QString Logger::logsString() { return {}; }
qsizetype Logger::numberOfLogs() { return 0; }
void Logger::save() {}
void Logger::synchronize() {}
void logMessage(const LoggingLevel& level, const LoggingDomain& domain, const char* file, const char* function,
                unsigned line, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Logger::shared().log(level, QString::fromUtf8(buffer), domain, QString::fromUtf8(file),
                         QString::fromUtf8(function), line);
}
