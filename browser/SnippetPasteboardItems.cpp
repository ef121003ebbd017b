/*
 * Packs a list of snippets into one mime object and unpacks it again, both directions deriving
 * each format name from the snippet's position. Reading keeps its last result in function statics,
 * shared by all callers.
 */
#include "browser/SnippetPasteboardItems.h"

#include <QMimeData>

namespace SnippetPasteboardItems {

namespace {
QString typeForPosition(qsizetype position) {
    return position == 0 ? QYSnippet::PasteboardType
                         : QYSnippet::PasteboardType + QLatin1Char('#') + QString::number(position);
}
} // namespace

void writeSnippets(QMimeData& mimeData, const QList<QYSnippet::Ptr>& snippets) {
    qsizetype position = 0;
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (!snippet)
            continue;
        if (position == 0) {
            snippet->writeToMimeData(mimeData);
        } else {
            // The snippet writes itself under the plain type, which the first one holds already,
            // so its bytes go through a scratch object.
            QMimeData item;
            snippet->writeToMimeData(item);
            mimeData.setData(typeForPosition(position), item.data(QYSnippet::PasteboardType));
        }
        // Null snippets use up no position: A, null, B land on 0 and 1. A gap would end the
        // reading early.
        ++position;
    }
}

QList<QYSnippet::Ptr> readSnippets(const QMimeData& mimeData) {
    // A drag asks on every move of the pointer and once more on the drop: the items of the drag
    // in progress are decoded once. The bytes themselves identify the drag (Qt shares them).
    static const QMimeData* cachedData = nullptr;
    static QByteArray cachedFirst;
    static qsizetype cachedCount = -1;
    static QList<QYSnippet::Ptr> cached;
    qsizetype count = 0;
    while (mimeData.hasFormat(typeForPosition(count)))
        ++count;
    const QByteArray first = mimeData.data(QYSnippet::PasteboardType);
    if (&mimeData == cachedData && count == cachedCount && first.constData() == cachedFirst.constData() &&
        first == cachedFirst)
        return cached;
    QList<QYSnippet::Ptr> snippets;
    for (qsizetype position = 0; mimeData.hasFormat(typeForPosition(position)); ++position) {
        const QYSnippet::Ptr snippet = QYSnippet::initWithPasteboardPropertyList(
            mimeData.data(typeForPosition(position)), QYSnippet::PasteboardType);
        if (snippet)
            snippets.append(snippet);
    }
    cachedData = &mimeData;
    // Holding this shared copy keeps its buffer allocated, so an equal address in the check above
    // means the same buffer.
    cachedFirst = first;
    cachedCount = count;
    cached = snippets;
    return snippets;
}

} // namespace SnippetPasteboardItems
