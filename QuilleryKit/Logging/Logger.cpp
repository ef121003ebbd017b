/*
 * Turns log calls into dated text lines for two rolling files, and holds the printf-style
 * formatter for messages. The calling thread formats the line and hands it to the logger queue,
 * whose block appends it to the info or error manager; each manager has a queue of its own for
 * memory and disk. Levels and domains are recognised by address, so filtering and routing depend
 * on the shared instances. The logger queue must drain before the managers are saved or destroyed,
 * because its blocks append to them.
 */
#include "QuilleryKit/Logging/Logger.h"

#include "QuilleryKit/Logging/LogFileManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessShutdown.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/types.h>

// MARK: - Levels and domains

#define QY_SHARED_LEVEL(name, raw)                                                                           \
    const LoggingLevel& LoggingLevel::name() {                                                               \
        static const LoggingLevel level(QStringLiteral(raw));                                                \
        return level;                                                                                        \
    }
// Each accessor hands out one static object, and the code below compares levels by address.
// Another object with the same raw text is therefore a different level, with no emoji and no file.
// A new shared level also needs a place in emoji(), isSharedLevel() and write().
QY_SHARED_LEVEL(debug, "DEBUG")
QY_SHARED_LEVEL(console, "CONSOLE")
QY_SHARED_LEVEL(verbose, "VERBOSE")
QY_SHARED_LEVEL(info, "INFO")
QY_SHARED_LEVEL(warning, "WARNING")
QY_SHARED_LEVEL(error, "ERROR")
#undef QY_SHARED_LEVEL

QString LoggingLevel::stringValue() const {
    // Pads or cuts to seven columns, the length of "CONSOLE" and "WARNING", so "INFO" gains three
    // spaces and the next column lines up.
    return m_rawValue.leftJustified(7, u' ', true);
}

QString LoggingLevel::emoji() const {
    if (this == &debug() || this == &console())
        return QStringLiteral(u"\u2692\uFE0F");
    if (this == &verbose())
        return QStringLiteral(u"\U0001F4AC");
    if (this == &info())
        return QStringLiteral(u"\u2139\uFE0F");
    if (this == &warning())
        return QStringLiteral(u"\u26A0\uFE0F");
    if (this == &error())
        return QStringLiteral(u"\u274C");
    // A level that is not one of the shared objects ends here, with a null string.
    return QString();
}

#define QY_SHARED_DOMAIN(name, raw)                                                                          \
    const LoggingDomain& LoggingDomain::name() {                                                             \
        static const LoggingDomain domain(QStringLiteral(raw));                                              \
        return domain;                                                                                       \
    }
QY_SHARED_DOMAIN(general, "General")
QY_SHARED_DOMAIN(core, "Core")
QY_SHARED_DOMAIN(coreUI, "Core UI")
QY_SHARED_DOMAIN(analytics, "Analytics")
QY_SHARED_DOMAIN(network, "Network")
QY_SHARED_DOMAIN(library, "Library")
QY_SHARED_DOMAIN(github, "GitHub")
QY_SHARED_DOMAIN(editor, "Editor")
QY_SHARED_DOMAIN(signpost, "Signpost")
QY_SHARED_DOMAIN(testing, "Testing")
QY_SHARED_DOMAIN(debug, "Debug")
#undef QY_SHARED_DOMAIN

QString LoggingDomain::stringValue() const {
    // Nine columns fit "Analytics" exactly; "Core" gains five spaces, and a longer name would be
    // cut.
    return m_rawValue.leftJustified(9, u' ', true);
}

// MARK: - Logger

namespace {

// Every line is dated in Pacific time, whatever the user's zone, so that lines from different
// machines read alike. Without that zone in the system's database we keep the local one.
// Never destroyed: background queues may still log while the process exits.
const QTimeZone& lineTimeZone() {
    static const QTimeZone* zone = [] {
        QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
        return new QTimeZone(pacific.isValid() ? pacific : QTimeZone::systemTimeZone());
    }();
    return *zone;
}

QString lastPathComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isSharedLevel(const LoggingLevel& level) {
    return &level == &LoggingLevel::debug() || &level == &LoggingLevel::console() ||
           &level == &LoggingLevel::verbose() || &level == &LoggingLevel::info() ||
           &level == &LoggingLevel::warning() || &level == &LoggingLevel::error();
}

} // namespace

// Members are destroyed in reverse order of declaration, so anything the queue's blocks use has to
// be declared above the queue.
struct Logger::Impl {
    std::unique_ptr<LogFileManager> infoLog;
    std::unique_ptr<LogFileManager> errorLog;
    // Stopped before the managers go: its blocks append to them.
    std::unique_ptr<platform::DispatchQueue> loggerQueue;
};

Logger::Logger() : Logger(LogFileManager::defaultDirectory(), LogFileManager::kDefaultSaveDelay) {}

Logger::Logger(const QString& logsDirectory, std::chrono::milliseconds saveDelay)
    : d(std::make_unique<Impl>()) {
    d->loggerQueue = std::make_unique<platform::DispatchQueue>(QStringLiteral("com.Quillery.logger"));
    // Without a purge limit the manager derives 1000 * 1.2 = 1200: memory may grow to 1200 lines
    // between saves, and the next line cuts it back to the newest 1000.
    d->infoLog = std::make_unique<LogFileManager>(LogFileIdentifier::info, 1000, std::nullopt, logsDirectory,
                                                  saveDelay);
    d->errorLog = std::make_unique<LogFileManager>(LogFileIdentifier::error, 1000, std::nullopt,
                                                   logsDirectory, saveDelay);
}

Logger::~Logger() {
    // Hand every submitted line to its file before the queue goes.
    d->loggerQueue->sync([] {});
    // This brings the lines only as far as the managers' memory. Their destructors cancel the
    // pending save, so whoever needs the lines on disk calls synchronize() first.
    d->loggerQueue.reset();
}

Logger& Logger::shared() {
    // Lives for the whole process: any thread may log until the very end. Its threads do not:
    // at the end of the process the lines logged so far go to disk and the queues close.
    static Logger* logger = [] {
        auto* shared = new Logger;
        // Registered inside the static's initialiser, so the step is added once, however many
        // threads ask for the logger first.
        platform::ProcessShutdown::addStep(QStringLiteral("the logger"), [shared] { shared->synchronize(); });
        return shared;
    }();
    return *logger;
}

// Drops the debug, console and verbose levels in every domain, and the debug domain at every
// level. A caller's own level passes here but is stopped in submit().
bool Logger::passesFilter(const LoggingLevel& level, const LoggingDomain& domain) {
    return &level != &LoggingLevel::debug() && &level != &LoggingLevel::console() &&
           &level != &LoggingLevel::verbose() && &domain != &LoggingDomain::debug();
}

void Logger::log(const LoggingLevel& level, const LoggingDomain& domain, const char* file,
                 const char* function, unsigned line, const std::function<QString()>& message) {
    if (!passesFilter(level, domain))
        return;
    // The message function runs only once the filter has passed, so a dropped line never pays for
    // building its text.
    shared().logUnfiltered(level, domain, message ? message() : QString(), file, line);
}

void Logger::log(const LoggingLevel& level, const QString& message, const LoggingDomain& domain,
                 const QString& file, const QString& function, unsigned line) {
    if (!passesFilter(level, domain))
        return;
    // Formatting here rather than in the queue's block dates the line by the moment of the call,
    // not by when the queue gets to it.
    submit(formatLine(level, domain, message, file, line), level);
}

// Skipping the filter is the way debug and verbose lines reach the info file.
void Logger::logUnfiltered(const LoggingLevel& level, const LoggingDomain& domain, const QString& message,
                           const char* file, unsigned line) {
    submit(formatLine(level, domain, message, QString::fromUtf8(file), line), level);
}

QString Logger::formatLine(const LoggingLevel& level, const LoggingDomain& domain, const QString& message,
                           const QString& file, unsigned line) {
    const QString date =
        QDateTime::currentDateTimeUtc().toTimeZone(lineTimeZone()).toString(u"yyyy-MM-dd HH:mm:ss.zzz");
    const QString separator = QStringLiteral(" | ");
    QString result;
    // The 48 covers all but the three variable texts: 9 for separators, 2 for the emoji, 1 space,
    // 7 for the level, 9 for the domain, 10 for the brackets, colon and suffix, and up to 10
    // digits of line number.
    result.reserve(date.size() + message.size() + file.size() + 48);
    result += date;
    result += separator;
    result += level.emoji();
    result += u' ';
    result += level.stringValue();
    result += separator;
    result += domain.stringValue();
    result += separator;
    // From here the line reads, for example, "Saved [Store.cpp:42] (MAS)" for a file given as
    // "src/Store.cpp".
    result += message;
    result += QStringLiteral(" [");
    result += lastPathComponent(file);
    result += u':';
    result += QString::number(line);
    result += QStringLiteral("] (MAS)");
    return result;
}

void Logger::submit(const QString& line, const LoggingLevel& level) {
    // A level of the caller's own making goes to no file, and it may be gone by the time the
    // queue runs: only the shared levels travel.
    if (!isSharedLevel(level))
        return;
    // The block keeps the address because write() tells levels apart by it; a copied level would
    // match no branch there.
    const LoggingLevel* sharedLevel = &level;
    d->loggerQueue->async([this, line, sharedLevel] { write(line, *sharedLevel); });
}

// Warnings and errors go to one file; info, verbose and debug go to the other. The console level
// matches neither branch, so its lines are not stored.
void Logger::write(const QString& line, const LoggingLevel& level) {
    if (&level == &LoggingLevel::warning() || &level == &LoggingLevel::error())
        d->errorLog->append(line);
    else if (&level == &LoggingLevel::info() || &level == &LoggingLevel::verbose() ||
             &level == &LoggingLevel::debug())
        d->infoLog->append(line);
}

// Reads the managers directly, so a line still waiting on the logger queue is not included yet.
QString Logger::logsString() {
    QStringList lines = d->infoLog->logs();
    lines += d->errorLog->logs();
    // Every line starts with its timestamp, so a plain sort interleaves the files chronologically.
    lines.sort(Qt::CaseSensitive);
    return lines.join(u'\n');
}

qsizetype Logger::numberOfLogs() {
    return d->infoLog->logs().size() + d->errorLog->logs().size();
}

// Only schedules the writes and returns; synchronize() is the call that waits for them.
void Logger::save() {
    d->infoLog->save();
    d->errorLog->save();
}

void Logger::synchronize() {
    // The order matters. Draining this queue first puts every submitted line in its manager;
    // save() then queues the write behind those lines, and the empty sync block waits until that
    // write has run. Saving first could leave the newest lines out.
    d->loggerQueue->sync([] {});
    for (LogFileManager* manager : {d->infoLog.get(), d->errorLog.get()}) {
        manager->save();
        manager->writeQueue().sync([] {});
    }
}

LogFileManager& Logger::infoLog() {
    return *d->infoLog;
}

LogFileManager& Logger::errorLog() {
    return *d->errorLog;
}

// MARK: - Message formatting

namespace {

enum class Length { none, hh, h, l, ll, j, z, t, L };

// The spec must hold exactly one conversion, matching T, since snprintf cannot check the type of
// its argument.
template <class T> void appendPrintf(QByteArray& out, const QByteArray& spec, T value) {
    char small[128];
    const int needed = std::snprintf(small, sizeof small, spec.constData(), value);
    if (needed < 0)
        return;
    // The returned length leaves out the terminating NUL: 127 characters still fit the small
    // buffer, while 128 need a second pass into 129 bytes.
    if (size_t(needed) < sizeof small) {
        out.append(small, needed);
        return;
    }
    QByteArray big(needed + 1, Qt::Uninitialized);
    std::snprintf(big.data(), size_t(big.size()), spec.constData(), value);
    out.append(big.constData(), needed);
}

// Applies printf's width, precision and '-' flag to text that printf itself cannot print.
void appendText(QByteArray& out, QString text, const QByteArray& flags, int width, int precision) {
    // Lengths count UTF-16 units, not bytes, and cutting comes before padding: "abcdef" with width
    // 6, precision 3 and '-' gives "abc" and three spaces. A negative precision means no limit.
    if (precision >= 0 && text.size() > precision)
        text.truncate(precision);
    if (width > text.size()) {
        const QString padding(width - text.size(), u' ');
        text = flags.contains('-') ? text + padding : padding + text;
    }
    out += text.toUtf8();
}

int readNumber(const char*& p) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Growth stops at a million, so the result is at most 9999999 and cannot overflow, yet the
        // remaining digits are still consumed. Without digits the result is 0, which gives "%.f" a
        // precision of zero.
        if (value < 1000000)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return int(value);
}

} // namespace

// Walks the format and handles one conversion at a time: numbers go to snprintf with a rebuilt
// spec, text goes through appendText(). Each argument must be taken in order and with its exact
// type, or the later ones are misread. The output gathers as UTF-8 and is decoded once at the end.
QString formatLogMessageV(const char* format, va_list args) {
    if (!format)
        return QString();
    va_list ap;
    // Works on a copy, so the caller's list is left as it was and the caller still ends it.
    va_copy(ap, args);
    QByteArray out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        QByteArray flags;
        // The test for *p is needed because strchr also finds the terminating NUL, which would
        // carry the loop past the end of the format.
        while (*p && std::strchr("-+ #0'", *p))
            flags += *p++;
        int width = -1;
        if (*p == '*') {
            ++p;
            width = va_arg(ap, int);
            // As in printf, a negative width argument means left alignment: -8 becomes the '-'
            // flag and width 8.
            if (width < 0) {
                flags += '-';
                width = -width;
            }
        } else if (*p >= '0' && *p <= '9') {
            width = readNumber(p);
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                // A negative argument counts as no precision, because later uses test for >= 0.
                precision = va_arg(ap, int);
            } else {
                precision = readNumber(p);
            }
        }
        Length length = Length::none;
        // The two-letter modifiers are tested first; otherwise "%hhd" would be taken as 'h'
        // followed by an unknown conversion 'h'.
        if (p[0] == 'h' && p[1] == 'h') {
            length = Length::hh;
            p += 2;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = Length::ll;
            p += 2;
        } else if (*p == 'h') {
            length = Length::h, ++p;
        } else if (*p == 'l') {
            length = Length::l, ++p;
        } else if (*p == 'q') {
            length = Length::ll, ++p;
        } else if (*p == 'j') {
            length = Length::j, ++p;
        } else if (*p == 'z') {
            length = Length::z, ++p;
        } else if (*p == 't') {
            length = Length::t, ++p;
        } else if (*p == 'L') {
            length = Length::L, ++p;
        }
        const char conversion = *p;
        // The format ended inside a conversion: "50%" keeps its final '%' as plain text.
        if (!conversion) {
            out.append(start);
            break;
        }
        ++p;

        // Any '*' is replaced by its number here, so snprintf needs just one argument. The length
        // modifier is left out, and each case adds the one that fits the value it passes.
        QByteArray spec = "%" + flags;
        if (width >= 0)
            spec += QByteArray::number(width);
        if (precision >= 0)
            spec += '.' + QByteArray::number(precision);

        switch (conversion) {
        case 'd':
        case 'i': {
            // Each length is read at its own promoted type and then widened, so a single "lld"
            // prints them all. The narrowing casts matter: 300 under "%hhd" prints as 44.
            long long value = 0;
            switch (length) {
            case Length::hh:
                value = static_cast<signed char>(va_arg(ap, int));
                break;
            case Length::h:
                value = static_cast<short>(va_arg(ap, int));
                break;
            case Length::l:
                value = va_arg(ap, long);
                break;
            case Length::ll:
                value = va_arg(ap, long long);
                break;
            case Length::j:
                value = va_arg(ap, intmax_t);
                break;
            case Length::z:
                value = va_arg(ap, ssize_t);
                break;
            case Length::t:
                value = va_arg(ap, ptrdiff_t);
                break;
            default:
                value = va_arg(ap, int);
                break;
            }
            appendPrintf(out, spec + "lld", value);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            // Narrowing to an unsigned type before widening prevents sign extension: -1 under
            // "%hhx" prints ff, not sixteen f digits.
            unsigned long long value = 0;
            switch (length) {
            case Length::hh:
                value = static_cast<unsigned char>(va_arg(ap, unsigned));
                break;
            case Length::h:
                value = static_cast<unsigned short>(va_arg(ap, unsigned));
                break;
            case Length::l:
                value = va_arg(ap, unsigned long);
                break;
            case Length::ll:
                value = va_arg(ap, unsigned long long);
                break;
            case Length::j:
                value = va_arg(ap, uintmax_t);
                break;
            case Length::z:
                value = va_arg(ap, size_t);
                break;
            case Length::t:
                value = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
                break;
            default:
                value = va_arg(ap, unsigned);
                break;
            }
            appendPrintf(out, spec + "ll" + conversion, value);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == Length::L)
                appendPrintf(out, spec + 'L' + conversion, va_arg(ap, long double));
            else
                appendPrintf(out, spec + conversion, va_arg(ap, double));
            break;
        case 'c':
            if (length == Length::l) {
                // Variadic calls promote small types, so the value is read as wint_t and then
                // narrowed.
                const wchar_t c = wchar_t(va_arg(ap, wint_t));
                appendText(out, QString::fromWCharArray(&c, 1), flags, width, -1);
            } else {
                appendPrintf(out, spec + 'c', va_arg(ap, int));
            }
            break;
        case 'C': // one UTF-16 code unit
            appendText(out, QString(QChar(char16_t(va_arg(ap, int)))), flags, width, -1);
            break;
        case 's':
            if (length == Length::l) {
                const wchar_t* text = va_arg(ap, const wchar_t*);
                appendText(out, text ? QString::fromWCharArray(text) : QStringLiteral("(null)"), flags, width,
                           precision);
            } else {
                // The text is decoded up to its NUL before the precision applies, so it must be
                // terminated even when a precision is given. Cutting after decoding also keeps a
                // multi-byte sequence whole.
                const char* text = va_arg(ap, const char*);
                appendText(out, text ? QString::fromUtf8(text) : QStringLiteral("(null)"), flags, width,
                           precision);
            }
            break;
        case 'S': { // NUL-terminated UTF-16
            const char16_t* text = va_arg(ap, const char16_t*);
            appendText(out, text ? QString::fromUtf16(text) : QStringLiteral("(null)"), flags, width,
                       precision);
            break;
        }
        case '@': {
            // Expects a pointer to a QString, not the string itself; it is read at once and need
            // not outlive the call.
            const QString* text = va_arg(ap, const QString*);
            appendText(out, text ? *text : QStringLiteral("(null)"), flags, width, precision);
            break;
        }
        case 'p':
            appendPrintf(out, spec + 'p', va_arg(ap, void*));
            break;
        // The argument is still taken, so the conversions that follow read their own.
        case 'n':
            // Never write through a pointer that came with a log message.
            (void)va_arg(ap, void*);
            break;
        default:
            // Not a conversion we know: show it as written and take no argument.
            out.append(start, p - start);
            break;
        }
    }
    va_end(ap);
    return QString::fromUtf8(out);
}

QString formatLogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    QString message = formatLogMessageV(format, args);
    va_end(args);
    return message;
}

void logMessage(const LoggingLevel& level, const LoggingDomain& domain, const char* file,
                const char* function, unsigned line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is built before log() applies its filter, so the arguments must be valid even for a
    // level that will be dropped.
    const QString message = formatLogMessageV(format, args);
    va_end(args);
    Logger::shared().log(level, message, domain, QString::fromUtf8(file), QString::fromUtf8(function), line);
}
