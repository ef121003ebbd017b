#pragma once

#include "library/QYSnippet.h"

#include <QHash>
#include <QString>

// What the search indexes hold of one snippet: its UUID, title and text representation, read
// from the snippet on the main thread so that the engine's queue never touches the model.
struct QYSearchDocument {
    QYSnippet::Ptr snippet;
    QString UUID;
    QString title;
    QString stringRepresentation;

    // Tag UUID to tag title, as the snippets' text representations name them.
    using TagTitles = QHash<QString, QString>;
    // The titles of the library's tags (from the model environment, like QYSnippet::tags()).
    static TagTitles currentTagTitles();

    // The snippet's document; the text is QYSnippet::stringRepresentation(), made with the given
    // tag titles so that a whole library costs one look-up of the tags.
    static QYSearchDocument fromSnippet(const QYSnippet::Ptr& snippet, const TagTitles& tagTitles);
    static QYSearchDocument fromSnippet(const QYSnippet::Ptr& snippet);
};
