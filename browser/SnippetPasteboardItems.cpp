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
            QMimeData item;
            snippet->writeToMimeData(item);
            mimeData.setData(typeForPosition(position), item.data(QYSnippet::PasteboardType));
        }
        ++position;
    }
}

QList<QYSnippet::Ptr> readSnippets(const QMimeData& mimeData) {
    QList<QYSnippet::Ptr> snippets;
    for (qsizetype position = 0; mimeData.hasFormat(typeForPosition(position)); ++position) {
        const QYSnippet::Ptr snippet = QYSnippet::initWithPasteboardPropertyList(
            mimeData.data(typeForPosition(position)), QYSnippet::PasteboardType);
        if (snippet)
            snippets.append(snippet);
    }
    return snippets;
}

} // namespace SnippetPasteboardItems
