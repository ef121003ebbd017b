/*
 * Answers questions about the host by reading small text files beneath a given root folder. The
 * two os-release getters load and parse that file afresh on each call and pick keys from the
 * resulting map, while the hardware getter reads its file directly. Nothing is cached, and each
 * getter replaces an empty result with its own fallback text.
 */
#include "QuilleryKit/Environment/MachineInfo.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024); // these files are tiny; never read a runaway file whole
}

QMap<QString, QString> osRelease(const QString& rootPath) {
    const QDir root(rootPath);
    // The first candidate that exists decides, even when it cannot be opened or holds no entries;
    // the second is then not consulted.
    for (const char* candidate : {"etc/os-release", "usr/lib/os-release"}) {
        const QString path = root.filePath(QString::fromLatin1(candidate));
        if (QFile::exists(path))
            return parseOSRelease(readSmallFile(path));
    }
    return {};
}

QString unquoted(const QString& raw) {
    if (raw.size() >= 2 && raw.front() == u'\'' && raw.back() == u'\'')
        return raw.mid(1, raw.size() - 2);
    if (raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"') {
        QString value;
        const QString inner = raw.mid(1, raw.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // The backslash is dropped only before one of the four listed characters: a\"b becomes
            // a"b, while a\nb keeps its backslash. The last character has no successor, so it is
            // copied as it is.
            if (inner[i] == u'\\' && i + 1 < inner.size() && QStringLiteral("\"\\$`").contains(inner[i + 1]))
                ++i;
            value += inner[i];
        }
        return value;
    }
    return raw;
}

} // namespace

QMap<QString, QString> parseOSRelease(const QByteArray& contents) {
    QMap<QString, QString> entries;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Rejects both a line without '=' (-1) and one with an empty key (0).
        if (equals <= 0)
            continue;
        // Inserting replaces, so the last of several equal keys wins.
        entries.insert(line.left(equals).trimmed(), unquoted(line.mid(equals + 1).trimmed()));
    }
    return entries;
}

QString systemNameString(const QString& rootPath) {
    const QString name = osRelease(rootPath).value(QStringLiteral("NAME"));
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString systemVersionString(const QString& rootPath) {
    const auto entries = osRelease(rootPath);
    for (const char* key : {"VERSION_ID", "BUILD_ID"}) {
        const QString value = entries.value(QString::fromLatin1(key));
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("Unknown");
}

QString hardwareModelName(const QString& rootPath) {
    const QString name =
        QString::fromUtf8(
            readSmallFile(QDir(rootPath).filePath(QStringLiteral("sys/class/dmi/id/product_name"))))
            .trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}
