#pragma once

#include "exchange/QYImportOperation.h"

#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>

// Each text file of a list becomes one snippet with one fragment, all in one folder. Used by the
// importer (mode 6, into Uncategorized) and by the drag import (into the drop's folder, with a
// progress block). Files that cannot be read as text are listed in failedURLs; the rest are
// still imported. When no file could be read the import fails with the first file's reading
// error; when only some could, it ends with an error that counts the failed files.
class PlainTextImportOperation : public QYImportOperation {
public:
    static inline const QString RuntimeClassName = QStringLiteral("QYPlainTextImportOperation");
    using UpdateProgressBlock = std::function<void(qint64 handled)>;

    PlainTextImportOperation(const QString& folder, const QList<QUrl>& urls,
                             UpdateProgressBlock updateProgressBlock = {});

    QList<QUrl> urls() const { return m_urls; }
    QString folder() const { return m_folder; }
    // Complete once the operation has finished.
    QList<QUrl> failedURLs() const;
    QList<QPair<QUrl, QYSnippet::Ptr>> imported() const;

    // One "Import Plain Text" usage event per imported file; its creator calls it once the
    // operation has finished.
    void sendTrackingEventsWithIsDragAndDrop(bool isDragAndDrop) const;

protected:
    void main() override;

private:
    void process(const QUrl& url, qsizetype index);
    void finalizeImport();

    const QString m_folder;
    const QList<QUrl> m_urls;
    const UpdateProgressBlock m_updateProgressBlock;
    mutable std::mutex m_listsMutex;
    QList<QUrl> m_failedURLs;
    platform::Error m_firstReadError;
    QList<QPair<QUrl, QYSnippet::Ptr>> m_imported;
};

namespace importsupport {

// The file name without its last extension, the platform's way ("notes.tar.gz" gives "notes.tar";
// ".bashrc" keeps its name).
QString filenameWithoutExtension(const QString& filename);
QString filenameExtension(const QString& filename);
// The type name the MIME database derives from the extension alone; null when it knows none.
QString typeNameForExtension(const QString& extension);

} // namespace importsupport
