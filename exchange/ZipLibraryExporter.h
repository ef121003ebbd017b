#pragma once

#include "exchange/LibraryExporter.h"
#include "exchange/UniqueNameHelper.h"
#include "exchange/ZipArchive.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <optional>

// Writes the library as one zip archive of plain files: one file per fragment in directories
// that mirror the folder tree, snippets without a folder under "(Uncategorized)", an optional
// front-matter block at the top of each file and the fragments' attachment files beside them.
class ZipLibraryExporter : public LibraryExporter {
public:
    enum ZipError : qint64 {
        failedToOpenArchive = 281,
        pathExceeds255Characters = 282,
        failedToConvertData = 283,
        failedToWriteToZipArchive = 284,
    };

    explicit ZipLibraryExporter(const QString& destinationURL);

    bool includesMetadata() const { return m_includesMetadata; }
    void setIncludesMetadata(bool include) { m_includesMetadata = include; }
    bool includesAttachments() const { return m_includesAttachments; }
    void setIncludesAttachments(bool include) { m_includesAttachments = include; }

    bool exportLibrary(const ExportedLibrary& library, platform::Error* error) override;
    using LibraryExporter::exportLibrary;

    // The front-matter lines of one fragment file, without the "---" lines around them.
    static QString frontMatterString(const QMap<QString, QString>& frontMatter);
    // A title as one entry-name component: "/" and "\" become ":", control characters go; empty,
    // "." and ".." give `untitled`.
    static QString nameComponent(const std::optional<QString>& title, const QString& untitled);

    static platform::Error zipError(ZipError code, const QString& path = QString());

private:
    bool processFolder(const ExportedCategory& folder, const QString& parentPath, platform::Error* error);
    bool processFolders(const QList<ExportedCategory>& folders, const QString& parentPath,
                        platform::Error* error);
    bool processSnippets(const QList<ExportedSnippet>& snippets, const std::optional<QString>& folderName,
                         const QString& fullPath, platform::Error* error);
    bool processFragment(const ExportedFragment& fragment, const ExportedSnippet& snippet,
                         const std::optional<QString>& folderName, const QString& fullPath,
                         platform::Error* error);
    void processAttachment(const ExportedUserAttachment& attachment, const QString& basePath,
                           platform::Error* error, bool* failed);
    QMap<QString, QString> frontMatter(const ExportedFragment& fragment, const ExportedSnippet& snippet,
                                       const std::optional<QString>& folderName) const;
    QString fileExtension(const ExportedFragment& fragment) const;
    // The candidate with the fragment's extension when it has none, made unique and taken.
    QString uniqueFragmentPath(const QString& candidate, const ExportedFragment& fragment);

    bool m_includesMetadata = false;
    bool m_includesAttachments = true;
    ZipArchive m_file;
    const ExportedLibrary* m_library = nullptr;
    QHash<QString, QList<ExportedSnippet>> m_flatSnippetsMap;
    QHash<QString, QString> m_flatTagsMap;
    UniqueNameHelper m_uniquingHelper{QStringLiteral("(%d)")};
    QHash<QString, QYAttachmentFile::Ptr> m_attachmentFiles; // stored name -> file
};
