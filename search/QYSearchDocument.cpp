#include "search/QYSearchDocument.h"

#include "library/ModelEnvironment.h"

QYSearchDocument::TagTitles QYSearchDocument::currentTagTitles() {
    TagTitles titles;
    for (const QYTag::Ptr& tag : ModelEnvironment::current()->libraryTags()) {
        // The first tag of a UUID wins, as in QYSnippet::tags().
        if (tag && !titles.contains(tag->UUID()))
            titles.insert(tag->UUID(), tag->title());
    }
    return titles;
}

QString QYSearchDocument::makeStringRepresentation() const {
    QStringList lines{title, tagNames.join(QLatin1Char(' '))};
    for (const Fragment& fragment : fragments) {
        lines.append(QStringList{fragment.title, fragment.attachmentNames.join(QLatin1Char(' ')),
                                 fragment.note.toString(), fragment.content.toString()}
                         .join(QLatin1Char('\n')));
    }
    return lines.join(QLatin1Char('\n'));
}

QYSearchDocument QYSearchDocument::fromSnippet(const QYSnippet::Ptr& snippet, const TagTitles& tagTitles,
                                               bool makeText) {
    QYSearchDocument document;
    if (!snippet)
        return document;
    document.snippet = snippet;
    document.UUID = snippet->UUID();
    document.title = snippet->title();
    for (const QString& uuid : snippet->tagUUIDs()) {
        const auto it = tagTitles.constFind(uuid);
        if (it != tagTitles.constEnd())
            document.tagNames.append(it.value());
    }
    const QList<QYSnippetPart::Ptr> parts = snippet->parts();
    document.fragments.reserve(parts.size());
    for (const QYSnippetPart::Ptr& part : parts) {
        if (!part)
            continue;
        Fragment fragment{part->title(), {}, part->compactNote(), part->compactContent()};
        for (const QYUserAttachment::Ptr& attachment : part->attachments()) {
            if (attachment)
                fragment.attachmentNames.append(attachment->customName());
        }
        document.fragments.append(std::move(fragment));
    }
    if (makeText)
        document.stringRepresentation = document.makeStringRepresentation();
    return document;
}

QYSearchDocument QYSearchDocument::fromSnippet(const QYSnippet::Ptr& snippet) {
    return fromSnippet(snippet, currentTagTitles());
}
