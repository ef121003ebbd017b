/*
 * Keeps the start-at-login choice in the autostart file alone, with no state between calls, so
 * each question reads the file anew. Writing takes the launcher's path through execValue, which
 * quotes and then escapes it, into a complete entry. Reading goes through readEntry and then
 * execArguments, which undoes those two layers in the opposite order, and launchAtLogin finally
 * checks that the first argument is an executable file. The two directions must stay inverse, or
 * an entry just written could read as off.
 */
#include "app/LaunchdUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// The characters after which an argument must be quoted, and those that need a backslash
// inside the quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Shared by both directions: execValue puts a backslash before these, and execArguments rejects a
// quoted backslash that stands before anything else.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// Escapes of a string value: backslash, and the white space that would end or change the line.
QString escapeString(const QString& text) {
    QString escaped;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// Undoes escapeString and also takes "\s" for a space, which escapeString never writes. An unknown
// escape loses its backslash, while a lone backslash at the end of the text is kept.
QString unescapeString(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            plain += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case 's':
            plain += QLatin1Char(' ');
            break;
        case 'n':
            plain += QLatin1Char('\n');
            break;
        case 't':
            plain += QLatin1Char('\t');
            break;
        case 'r':
            plain += QLatin1Char('\r');
            break;
        default:
            plain += next;
        }
    }
    return plain;
}

// Holds the keys of the [Desktop Entry] group only, with their values still escaped.
struct Entry {
    QHash<QString, QString> values;
};

// Gives nothing for a file that cannot be opened or lacks the group. When a key occurs twice, the
// later value replaces the earlier one.
std::optional<Entry> readEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    Entry entry;
    bool inGroup = false;
    bool sawGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == kGroup;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without "=" or with nothing before it rejects the whole file, even when it stands
        // outside the group that is read.
        if (equals <= 0)
            return std::nullopt;
        if (inGroup)
            entry.values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

} // namespace

QString LaunchdUtil::autostartEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + launcherBundleIdentifier + QStringLiteral(".desktop");
}

QString LaunchdUtil::launcherPath() {
    return launcherPathFor(QCoreApplication::applicationFilePath());
}

QString LaunchdUtil::launcherPathFor(const QString& programPath) {
    QDir prefix = QFileInfo(programPath).dir();
    prefix.cdUp();
    return QDir::cleanPath(prefix.filePath(QStringLiteral("libexec/quillery/quillery-launchd")));
}

namespace {
// Folders usually carry the execute bit too, so that bit alone would let a folder pass. Links are
// followed: one to an executable file counts.
bool isProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
} // namespace

bool LaunchdUtil::launchAtLogin() {
    const std::optional<QString> program = autostartProgram(autostartEntryPath());
    return program && isProgram(*program);
}

void LaunchdUtil::setLaunchAtLogin(bool enabled) {
    setLaunchAtLoginFor(enabled, launcherPath());
}

void LaunchdUtil::setLaunchAtLoginFor(bool enabled, const QString& launcher) {
    const QString path = autostartEntryPath();
    if (!enabled) {
        QFile::remove(path);
        return;
    }
    if (!isProgram(launcher))
        return;
    // QSaveFile does not make missing folders, and the autostart folder may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(autostartEntry(launcher));
    // Only the commit puts the new text at the path; until then an earlier entry stays as it was.
    file.commit();
}

std::optional<QString> LaunchdUtil::autostartProgram(const QString& entryPath) {
    const std::optional<Entry> entry = readEntry(entryPath);
    if (!entry)
        return std::nullopt;
    // A missing key gives an empty string and so counts as not hidden; only the exact lower-case
    // "true" hides the entry.
    if (unescapeString(entry->values.value(QStringLiteral("Hidden"))) == QStringLiteral("true"))
        return std::nullopt;
    const std::optional<QStringList> arguments = execArguments(entry->values.value(QStringLiteral("Exec")));
    if (!arguments || arguments->isEmpty())
        return std::nullopt;
    return arguments->first();
}

QByteArray LaunchdUtil::autostartEntry(const QString& program) {
    const QStringList lines{
        kGroup,
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Quillery"),
        QStringLiteral("Comment=Starts Quillery at login"),
        QStringLiteral("Exec=") + execValue(program),
        QStringLiteral("Terminal=false"),
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Two layers go on in order: quoting for the command line, then escaping for the file. For
// /opt/a$b the quotes give "/opt/a\$b", and escapeString doubles the backslash, so the file holds
// "/opt/a\\$b".
QString LaunchdUtil::execValue(const QString& program) {
    // Field codes start with "%": a literal one is doubled.
    QString argument = program;
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool needsQuotes =
        std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return kReserved.contains(c); });
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (QChar c : argument) {
            if (kEscapedInQuotes.contains(c))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = quoted + QLatin1Char('"');
    }
    return escapeString(argument);
}

// Takes the file's escapes off first, then splits at spaces outside quotes: "/opt/a\\$b" becomes
// "/opt/a\$b" and then the one argument /opt/a$b. A blank value gives an empty list, not a
// failure.
std::optional<QStringList> LaunchdUtil::execArguments(const QString& value) {
    const QString command = unescapeString(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == command.size() || !kEscapedInQuotes.contains(command.at(i + 1)))
                    return std::nullopt;
                current += command.at(++i);
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        // Kept apart from the text gathered so far, so that a pair of quotes with nothing between
        // them still counts as an empty argument.
        inArgument = true;
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            current += c;
    }
    // A quote left open makes the whole value malformed.
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    // "%%" is a literal percent sign; other field codes do not belong in this entry.
    for (QString& argument : arguments) {
        // Runs after the splitting, on each finished argument: 100%% becomes 100%, while %u or a
        // single % at the end rejects the value.
        QString plain;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument.at(i) != QLatin1Char('%')) {
                plain += argument.at(i);
                continue;
            }
            if (i + 1 < argument.size() && argument.at(i + 1) == QLatin1Char('%')) {
                plain += QLatin1Char('%');
                ++i;
                continue;
            }
            return std::nullopt;
        }
        argument = plain;
    }
    return arguments;
}
