#pragma once

#include "exchange/QYImportOperation.h"
#include "exchange/QuiverCellConversion.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>

// A failure met while reading Quiver data; every case but the first two is logged, reported as a
// handled error and skipped.
struct QuiverImportError {
    enum Case {
        unsupportedFileURL,            // 275
        invalidLibrary,                // 276
        invalidNotebook,               // 277
        invalidNote,                   // 278
        unexpectedCellType,            // 279
        failedToConvertHTMLToMarkdown, // 280
        attachmentTooLarge,            // 286
    };
    Case kind = unsupportedFileURL;
    QString path;   // the folder, as a file-system path
    QString detail; // reason, cell type or resource file name

    qint64 code() const;
    QString message() const;
    // The case name and its values, for the log.
    QString textualForm() const;
};

// Import mode 4: a Quiver library (".qvlibrary"), notebook (".qvnotebook") or note (".qvnote").
// Notebooks become top-level folders, notes snippets of one fragment, their tags tags of the
// library and the files of a note's "resources" folder attachments of the fragment.
//
// Folder listings skip hidden entries and never follow symbolic links; a note's JSON files and
// resources are read only when they are regular files inside the note's folder.
class QuiverImportOperation : public QYImportOperation {
public:
    static constexpr qint64 MaximumAttachmentSize = 100000000;

    QuiverImportOperation();
    ~QuiverImportOperation() override;

    // The cell conversion of this import (tests and benchmarks hand it a converter of their own).
    QuiverCellConverter& cellConverter() { return m_cellConverter; }

protected:
    void main() override;

private:
    void importLibrary(const QString& path);
    void importNotebook(const QString& path);
    void importNote(const QString& path, const QString& folderUUID);
    QuiverResources importResources(const QString& notePath);
    QString tagUUID(const QString& name);
    void reportError(const QuiverImportError& error, const QString& underlyingError = QString());
    QYCategoryNode::Ptr makeFolder(const QString& title) const;

    QYCategoryNode::Ptr m_containerFolder;
    QList<QYCategoryNode::Ptr> m_folders;
    QList<QYTag::Ptr> m_tags;
    QSet<QString> m_createdTagUUIDs;
    QList<QYSnippet::Ptr> m_snippets;
    QHash<QString, QYAttachmentFile::Ptr> m_filesMap;
    // The first notebook or note that could not be read, with the underlying failure.
    std::optional<std::pair<QuiverImportError, QString>> m_firstSkipped;
    // The library folder held at least one notebook (the Trash counts).
    bool m_sawNotebook = false;
    QuiverCellConverter m_cellConverter;
};
