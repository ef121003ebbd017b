#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// What the drag import accepts, apart from its windows, so that the snippet list and the tests
// share one rule.
namespace dragimport {

// The pasteboard types a view that takes file drops for import registers: the file-URL type.
const QStringList& pasteboardTypes();

// A URL is importable when it is a local file URL whose extension names a type that is text
// (the MIME database's type for the extension inherits text/plain). Only the name is tested.
bool isImportable(const QUrl& url);

// The URLs split in drop order.
struct SplitURLs {
    QList<QUrl> importable;
    QList<QUrl> skipped;
};
SplitURLs splitURLs(const QList<QUrl>& urls);

// The status line of the progress sheet for `handled` of `total` files.
QString statusText(qint64 handled, qint64 total);

} // namespace dragimport
