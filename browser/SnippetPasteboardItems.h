#pragma once

#include "library/QYSnippet.h"

#include <QList>

class QMimeData;

// Several snippets on one drag. A pasteboard item of Qt holds one value per type, so the first
// snippet goes under the snippet type itself (what every reader of one snippet expects) and each
// further one under the snippet type followed by "#" and its position.
namespace SnippetPasteboardItems {

void writeSnippets(QMimeData& mimeData, const QList<QYSnippet::Ptr>& snippets);
// Every snippet on the drag, in order; items that do not read are skipped.
QList<QYSnippet::Ptr> readSnippets(const QMimeData& mimeData);

} // namespace SnippetPasteboardItems
