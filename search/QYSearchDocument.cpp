/*
 * Reads a snippet into the pieces the indexes need and joins those pieces into its searchable
 * text. A caller with many snippets fetches the tag titles once and passes them to each
 * conversion. A rebuild has the text left out at first, while the engine's handling of single
 * changes has it made at once.
 */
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
    // Title, tag names, then each fragment's title, attachment names, note and content, one per
    // line; written into one buffer so the compact texts are widened only once.
    const QString tags = tagNames.join(QLatin1Char(' '));
    qsizetype size = title.size() + 1 + tags.size();
    for (const Fragment& fragment : fragments) {
        // The 4 counts the line feeds around title, attachment names and note. Each attachment
        // name adds one for a space, one more than the join uses: a title of 1, one name of 1 and
        // bounds of 2 and 3 reserve 4+1+2+3+2 = 12 for at most 11 characters.
        size += 4 + fragment.title.size() + fragment.note.utf16SizeBound() + fragment.content.utf16SizeBound();
        for (const QString& name : fragment.attachmentNames)
            size += name.size() + 1;
    }
    QString text;
    text.reserve(size);
    text.append(title).append(QLatin1Char('\n')).append(tags);
    for (const Fragment& fragment : fragments) {
        text.append(QLatin1Char('\n')).append(fragment.title).append(QLatin1Char('\n'));
        text.append(fragment.attachmentNames.join(QLatin1Char(' '))).append(QLatin1Char('\n'));
        fragment.note.appendTo(text);
        text.append(QLatin1Char('\n'));
        fragment.content.appendTo(text);
    }
    return text;
}

QYSearchDocument QYSearchDocument::fromSnippet(const QYSnippet::Ptr& snippet, const TagTitles& tagTitles,
                                               bool makeText) {
    QYSearchDocument document;
    // The empty document keeps a null snippet, which updateIndexForSnippet() reports instead of
    // indexing.
    if (!snippet)
        return document;
    document.snippet = snippet;
    document.UUID = snippet->UUID();
    document.title = snippet->title();
    // Names follow the snippet's own tag order; a UUID without a known title is left out.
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
    // Must come last, as the text is joined from the pieces filled above.
    if (makeText)
        document.stringRepresentation = document.makeStringRepresentation();
    return document;
}

QYSearchDocument QYSearchDocument::fromSnippet(const QYSnippet::Ptr& snippet) {
    return fromSnippet(snippet, currentTagTitles());
}
