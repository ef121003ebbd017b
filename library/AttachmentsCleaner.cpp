/*
 * Compares two sets of file names, those the snippets refer to and those that are stored, and
 * removes what stands on one side only. cleanUpUnusedAttachments deletes stored files through the
 * data center, with unusedAttachments making the choice; removeInvalidAttachmentsInSnippets works
 * the other way and edits the parts in memory, leaving it to the caller to act on the snippets it
 * returns. Null entries in the lists are skipped.
 */
#include "library/AttachmentsCleaner.h"

#include "QuilleryKit/Logging/Logger.h"
#include "library/QYDataCenter.h"

#include <QSet>

// Collects every referenced name first, so a file shared by several snippets is kept as long as
// one of them still uses it. With no snippets, every non-null file counts as unused, which is why
// the caller must be sure its snippet list is complete.
QList<QYAttachmentFile::Ptr>
AttachmentsCleaner::unusedAttachments(const QList<QYSnippet::Ptr>& snippets,
                                      const QList<QYAttachmentFile::Ptr>& files) {
    QSet<QString> referenced;
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (!snippet)
            continue;
        for (const QYSnippetPart::Ptr& part : snippet->parts()) {
            if (!part)
                continue;
            for (const QYUserAttachment::Ptr& attachment : part->attachments()) {
                if (attachment && attachment->file())
                    referenced.insert(attachment->file()->filename());
            }
        }
    }
    QList<QYAttachmentFile::Ptr> unused;
    for (const QYAttachmentFile::Ptr& file : files) {
        if (file && !referenced.contains(file->filename()))
            unused.append(file);
    }
    return unused;
}

void AttachmentsCleaner::cleanUpUnusedAttachments() {
    if (!QYDataCenter::hasValidLibrary())
        return;
    QYDataCenter& store = QYDataCenter::defaultCenter();
    // Without a readable attachments.json the list of stored files is not the library's.
    if (store.attachmentsIndexUnreadable())
        return;
    // A snippet file that could not be read may use any of the files: none is known to be unused.
    const QList<QYSnippet::Ptr> snippets = store.snippets();
    if (const QStringList unreadable = store.unreadableSnippetFiles(); !unreadable.isEmpty()) {
        QY_LOG(warning, library,
               QStringLiteral("Kept the attachment files: %1 snippet files could not be read.")
                   .arg(unreadable.size()));
        return;
    }
    const QList<QYAttachmentFile::Ptr> unused = unusedAttachments(snippets, store.attachments());
    if (unused.isEmpty())
        return;
    store.removeAttachmentsInArray(unused);
    QY_LOG(info, library, QStringLiteral("Cleaned up %1 unused attachments.").arg(unused.size()));
}

// An empty `knownFiles` strips every attachment from the given snippets, so pass the full list of
// stored files.
QList<QYSnippet::Ptr>
AttachmentsCleaner::removeInvalidAttachmentsInSnippets(const QList<QYSnippet::Ptr>& snippets,
                                                       const QList<QYAttachmentFile::Ptr>& knownFiles) {
    QSet<QString> known;
    for (const QYAttachmentFile::Ptr& file : knownFiles) {
        if (file)
            known.insert(file->filename());
    }
    QList<QYSnippet::Ptr> changed;
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (!snippet)
            continue;
        bool snippetChanged = false;
        for (const QYSnippetPart::Ptr& part : snippet->parts()) {
            if (!part)
                continue;
            const QList<QYUserAttachment::Ptr> attachments = part->attachments();
            if (attachments.isEmpty())
                continue;
            QList<QYUserAttachment::Ptr> kept;
            for (const QYUserAttachment::Ptr& attachment : attachments) {
                // An attachment that is null or has no file is dropped as well, and counts as a
                // change.
                if (attachment && attachment->file() && known.contains(attachment->file()->filename()))
                    kept.append(attachment);
            }
            // Since `kept` is a subset in the same order, comparing sizes is enough to detect a
            // change: with a, b and c attached and only a and c known, 2 < 3 writes the shorter
            // list back. Untouched parts are never set.
            if (kept.size() < attachments.size()) {
                part->setAttachments(kept);
                snippetChanged = true;
            }
        }
        if (snippetChanged && !changed.contains(snippet))
            changed.append(snippet);
    }
    return changed;
}
