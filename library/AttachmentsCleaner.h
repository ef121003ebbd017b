#pragma once

#include "library/QYAttachmentFile.h"
#include "library/QYSnippet.h"

#include <QList>

// Keeps the library's stored attachment files and the fragments' references to them in step.
// Files and references are matched by the stored file's name only.
//
// Stateless; make one, use it, drop it. Main thread: it reads and changes the model.
class AttachmentsCleaner {
public:
    AttachmentsCleaner() = default;

    // Removes the library's stored files that no fragment refers to, through the library store.
    // Does nothing without a valid library. Run once per run of the program, after loading.
    void cleanUpUnusedAttachments();

    // Drops, from the fragments of the given snippets, every reference whose file is not among
    // `knownFiles` (stamping the fragment), and answers the snippets it changed, each once.
    QList<QYSnippet::Ptr> removeInvalidAttachmentsInSnippets(const QList<QYSnippet::Ptr>& snippets,
                                                             const QList<QYAttachmentFile::Ptr>& knownFiles);

    // The stored files, in their order, that no fragment of the snippets refers to.
    static QList<QYAttachmentFile::Ptr> unusedAttachments(const QList<QYSnippet::Ptr>& snippets,
                                                          const QList<QYAttachmentFile::Ptr>& files);
};

using QYAttachmentsCleaner = AttachmentsCleaner;
