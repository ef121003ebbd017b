#pragma once

#include <QMap>
#include <QString>

// Facts about the machine and its system, read from the files every Linux system keeps:
// os-release (/etc/os-release, else /usr/lib/os-release) and the firmware's DMI table under
// /sys/class/dmi/id, which is readable without root. The root is a parameter so that tests can
// hand in a folder laid out the same way.
//
// None of them fails: a missing or unreadable file gives the documented fallback.

// The NAME entry of os-release ("Debian GNU/Linux"); "Linux" when missing, as os-release defines.
QString systemNameString(const QString& rootPath = QStringLiteral("/"));

// The VERSION_ID entry of os-release ("12"), else its BUILD_ID (rolling releases have only that);
// "Unknown" when neither is there.
QString systemVersionString(const QString& rootPath = QStringLiteral("/"));

// The DMI product name ("ThinkPad X1 Carbon Gen 9"), trimmed; "Unknown" when missing or blank.
QString hardwareModelName(const QString& rootPath = QStringLiteral("/"));

// The entries of an os-release file: KEY=value lines, values unquoted ("..." with backslash
// escapes, or '...'), comments and malformed lines skipped.
QMap<QString, QString> parseOSRelease(const QByteArray& contents);
