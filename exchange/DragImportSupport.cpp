/*
 * Decides whether a dropped URL can be imported, from its location and file extension alone, sorts
 * a whole drop with that test, and words the import's progress line.
 */
#include "exchange/DragImportSupport.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "exchange/PlainTextImportOperation.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace dragimport {

const QStringList& pasteboardTypes() {
    static const QStringList types{QStringLiteral("text/uri-list")};
    return types;
}

bool isImportable(const QUrl& url) {
    if (!url.isLocalFile())
        return false;
    const QString extension = importsupport::filenameExtension(QFileInfo(url.toLocalFile()).fileName());
    if (extension.isEmpty())
        return false;
    // Only the extension goes into the lookup: "notes.md" is looked up as "file.md", so the base
    // name has no say, and the first type found decides.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    return !types.isEmpty() && types.first().inherits(QStringLiteral("text/plain"));
}

SplitURLs splitURLs(const QList<QUrl>& urls) {
    SplitURLs split;
    for (const QUrl& url : urls)
        (isImportable(url) ? split.importable : split.skipped).append(url);
    return split;
}

QString statusText(qint64 handled, qint64 total) {
    if (handled < total) {
        QString text = QYLocalizedString("Imported %ld out of %ld files…", "Import progress window text");
        const qsizetype first = text.indexOf(QStringLiteral("%ld"));
        if (first >= 0)
            text.replace(first, 3, QString::number(handled));
        // The first number has replaced its placeholder by now, so this search finds the next one:
        // 3 and 10 give "3 out of 10".
        const qsizetype second = text.indexOf(QStringLiteral("%ld"));
        if (second >= 0)
            text.replace(second, 3, QString::number(total));
        return text;
    }
    return QYLocalizedString("Finalizing…", "Import progress window text");
}

} // namespace dragimport
