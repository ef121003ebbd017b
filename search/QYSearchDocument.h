#pragma once

#include "library/QYSnippet.h"
#include "search/CodedText.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What the search indexes hold of one snippet, read from it on the main thread so that the
// engine's queue never touches the model: its UUID, its title and the pieces of its text
// representation. The pieces are copies of the snippet's own strings (shared, not duplicated; a
// fragment's note and content in the compact form the fragment holds them);
// the text itself is joined from them where it is needed, which for a rebuild is on the queue.
struct QYSearchDocument {
    struct Fragment {
        QString title;
        QStringList attachmentNames;
        CompactText note;
        CompactText content;
    };

    QYSnippet::Ptr snippet;
    QString UUID;
    QString title;
    QStringList tagNames;
    QList<Fragment> fragments;
    // The text representation once made (fromSnippet() makes it unless asked not to).
    QString stringRepresentation;
    // The text representation as the keyword filter coded it, with the vocabulary of its terms
    // (none when the filter keeps no text for it): the ranking index holds the same block.
    CodedText codedText;
    std::shared_ptr<TermVocabulary> codedVocabulary;

    // QYSnippet::stringRepresentation() from the pieces: the title, the tag names joined by
    // spaces, then each fragment's title, attachment names, note and content, all joined by line
    // feeds.
    QString makeStringRepresentation() const;

    // Tag UUID to tag title, as the snippets' text representations name them.
    using TagTitles = QHash<QString, QString>;
    // The titles of the library's tags (from the model environment, like QYSnippet::tags()).
    static TagTitles currentTagTitles();

    // The snippet's document; tag names come from the given titles so that a whole library
    // costs one look-up of the tags.
    static QYSearchDocument fromSnippet(const QYSnippet::Ptr& snippet, const TagTitles& tagTitles,
                                        bool makeText = true);
    static QYSearchDocument fromSnippet(const QYSnippet::Ptr& snippet);
};
