#include "search/QYSearchDocument.h"

#include "library/ModelEnvironment.h"

#include <QStringList>

QYSearchDocument::TagTitles QYSearchDocument::currentTagTitles() {
    TagTitles titles;
    for (const QYTag::Ptr& tag : ModelEnvironment::current()->libraryTags()) {
        // The first tag of a UUID wins, as in QYSnippet::tags().
        if (tag && !titles.contains(tag->UUID()))
            titles.insert(tag->UUID(), tag->title());
    }
    return titles;
}

QYSearchDocument QYSearchDocument::fromSnippet(const QYSnippet::Ptr& snippet, const TagTitles& tagTitles) {
    QYSearchDocument document;
    if (!snippet)
        return document;
    document.snippet = snippet;
    document.UUID = snippet->UUID();
    document.title = snippet->title();

    // The same lines as QYSnippet::stringRepresentation().
    QStringList tagNames;
    for (const QString& uuid : snippet->tagUUIDs()) {
        const auto it = tagTitles.constFind(uuid);
        if (it != tagTitles.constEnd())
            tagNames.append(it.value());
    }
    QStringList lines{document.title, tagNames.join(QLatin1Char(' '))};
    for (const QYSnippetPart::Ptr& part : snippet->parts()) {
        if (part)
            lines.append(part->stringRepresentation());
    }
    document.stringRepresentation = lines.join(QLatin1Char('\n'));
    return document;
}

QYSearchDocument QYSearchDocument::fromSnippet(const QYSnippet::Ptr& snippet) {
    return fromSnippet(snippet, currentTagTitles());
}
