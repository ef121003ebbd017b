/*
 * Loads a log file's lines from a property list into memory and announces their number on standard
 * output.
 */
#include "QuilleryKit/Logging/LogFile.h"

#include "platform/foundation/PropertyList.h"

#include <QUrl>

#include <cstdio>

namespace {

QStringList readLines(const QString& path) {
    const QVariant root = platform::PropertyList::readFile(path);
    // A failed read and a root of another type both end here, with no lines.
    if (root.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList items = root.toList();
    QStringList lines;
    lines.reserve(items.size());
    for (const QVariant& item : items) {
        // One stray value makes the whole file suspect: start over rather than guess.
        if (item.typeId() != QMetaType::QString)
            return {};
        lines.append(item.toString());
    }
    return lines;
}

} // namespace

LogFile::LogFile(const QString& filePath) : path(filePath), logs(readLines(filePath)) {
    const QByteArray message = QStringLiteral("[Console] Log file %1 loaded with %2 messages.\n")
                                   .arg(QUrl::fromLocalFile(path).toString())
                                   .arg(logs.size())
                                   .toUtf8();
    // Goes straight to stdout because this runs while a Logger is still building its managers,
    // when the shared logger may not exist yet.
    std::fwrite(message.constData(), 1, size_t(message.size()), stdout);
    std::fflush(stdout);
}
