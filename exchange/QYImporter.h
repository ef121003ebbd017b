#pragma once

#include "exchange/QYImportOperation.h"
#include "github/QYGitHubGist.h"
#include "platform/foundation/OperationQueue.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// Runs one import at a time on an operation queue of its own and reports the outcome and the
// counts on the main queue, followed by the usage event "Import". Made on the main thread.
class QYImporter : public std::enable_shared_from_this<QYImporter> {
public:
    using CompletionHandler = std::function<void(bool cancelled, bool success, const platform::Error& error,
                                                 quint64 foldersImported, quint64 snippetsImported,
                                                 quint64 tagsImported, quint64 smartGroupsImported)>;

    static std::shared_ptr<QYImporter> importerWithMode(QYImportMode mode);
    explicit QYImporter(QYImportMode mode);

    QYImportMode mode() const { return m_mode; }
    platform::OperationQueue& operationQueue() { return m_operationQueue; }
    std::shared_ptr<QYImportOperation> importOperation() const { return m_importOperation; }

    // Starts a file import. False, without starting anything or ever calling the handler, while an
    // earlier import of this importer runs or for a mode this build does not import from.
    bool importFromFileURLs(const QList<QUrl>& urls, qint64 options, CompletionHandler completionHandler);

    using GistCompletionHandler =
        std::function<void(bool success, const platform::Error& error, quint64 snippetsImported)>;
    // Starts a gist import into the folder, whatever the importer's mode; false, without calling
    // the handler, while an earlier import of this importer runs.
    bool importGists(const QList<QYGitHubGist::Ptr>& gists, const QString& folderUUID, qint64 options,
                     GistCompletionHandler completionHandler);
    void cancelOperation();

private:
    const QYImportMode m_mode;
    platform::OperationQueue m_operationQueue;
    std::shared_ptr<QYImportOperation> m_importOperation;
};
