/*
 * Runs one import at a time on its own operation queue and reports the outcome on the main queue.
 * Both import methods refuse to start while the previous operation is unfinished, then configure a
 * new one, keep it in m_importOperation and queue it. Its completion block hops to the main queue,
 * reads the results back from that member, calls the handler and sends the usage event. The member
 * has no lock, so these methods belong on the main thread as well.
 */
#include "exchange/QYImporter.h"

#include "QuilleryKit/Categories/DispatchQueueQuillery.h"
#include "exchange/JSONImportOperation.h"
#include "exchange/PlainTextImportOperation.h"
#include "exchange/QYCodeBoxImportOperation.h"
#include "exchange/QYGitHubGistImportOperation.h"
#include "exchange/QYQuilleryImportOperation.h"
#include "exchange/QuiverImportOperation.h"
#include "library/QYCategoryNode.h"
#include "services/AnalyticsManager.h"

// The importer has to be owned by a shared pointer: without one, weak_from_this() is empty and the
// completion reports failure with zero counts.
std::shared_ptr<QYImporter> QYImporter::importerWithMode(QYImportMode mode) {
    return std::make_shared<QYImporter>(mode);
}

QYImporter::QYImporter(QYImportMode mode) : m_mode(mode), m_operationQueue(QStringLiteral("QYImporter")) {}

// Returns false without calling the handler when nothing was started; true means only that the
// operation was queued.
bool QYImporter::importFromFileURLs(const QList<QUrl>& urls, qint64 options,
                                    CompletionHandler completionHandler) {
    if (m_importOperation && !m_importOperation->isFinished())
        return false;
    std::shared_ptr<QYImportOperation> operation;
    switch (m_mode) {
    case QYImportMode::Quillery:
        operation = std::make_shared<QYQuilleryImportOperation>();
        break;
    case QYImportMode::CodeBox:
        operation = std::make_shared<QYCodeBoxImportOperation>();
        break;
    case QYImportMode::Quiver:
        operation = std::make_shared<QuiverImportOperation>();
        break;
    case QYImportMode::JSON:
        operation = std::make_shared<JSONImportOperation>();
        break;
    case QYImportMode::PlainText:
        // Plain text takes the whole URL list, while the other modes get just the first URL
        // through setFileURL() below.
        operation = std::make_shared<PlainTextImportOperation>(QYCategoryNode::UncategorizedUUID, urls);
        break;
    // The gist mode ends here too, as gists come in through importGists(). The previous operation
    // stays in place because the member is not assigned yet.
    default:
        return false;
    }
    m_importOperation = operation;
    operation->setFileURL(urls.isEmpty() ? QUrl() : urls.first());
    operation->setOptions(options);

    // The importer holds the operation and the operation holds the block, so a strong pointer in
    // the block would close an ownership cycle.
    const std::weak_ptr<QYImporter> weakSelf = weak_from_this();
    const QYImportMode mode = m_mode;
    operation->setCompletionBlock([weakSelf, mode, completionHandler] {
        executeOrDispatchAsyncOnMain([weakSelf, mode, completionHandler] {
            const auto self = weakSelf.lock();
            // This local pointer keeps the finished operation alive for the tracking below, even
            // if the handler starts another import. If the importer is gone it is null, and the
            // handler still runs, with success false and zero counts.
            const auto operation = self ? self->m_importOperation : nullptr;
            const bool cancelled = operation && operation->isCancelled();
            const bool success = operation && operation->success();
            const quint64 snippets = operation ? operation->snippetsImported() : 0;
            if (completionHandler) {
                completionHandler(cancelled, success, operation ? operation->error() : platform::Error(),
                                  operation ? operation->foldersImported() : 0, snippets,
                                  operation ? operation->tagsImported() : 0,
                                  operation ? operation->smartGroupsImported() : 0);
            }
            const QString description = descriptionText(mode);
            // A JSON import of 12 snippets sends "Batch Size (JSON)" as "12" and "Success" as
            // "JSON - YES".
            const AnalyticsProperties properties{
                {QStringLiteral("Batch Size (%1)").arg(description), QString::number(snippets)},
                {QStringLiteral("Success"),
                 QStringLiteral("%1 - %2").arg(description,
                                               success ? QStringLiteral("YES") : QStringLiteral("NO"))}};
            // The cast gives null for the other modes and for a null operation, so only plain text
            // imports send these extra events.
            if (const auto plainText = std::dynamic_pointer_cast<PlainTextImportOperation>(operation))
                plainText->sendTrackingEventsWithIsDragAndDrop(false);
            AnalyticsManager::shared().track(QStringLiteral("Import"), description, properties);
        });
    });
    // Queued last, since the operation may start at once and needs its URL, options and completion
    // block by then.
    m_operationQueue.addOperation(operation);
    return true;
}

// Works whatever mode the importer was made with, but shares the single operation slot with the
// file imports.
bool QYImporter::importGists(const QList<QYGitHubGist::Ptr>& gists, const QString& folderUUID, qint64 options,
                             GistCompletionHandler completionHandler) {
    if (m_importOperation && !m_importOperation->isFinished())
        return false;
    auto operation = std::make_shared<QYGitHubGistImportOperation>();
    operation->setOptions(options);
    operation->setGists(gists);
    operation->setDestFolderUUID(folderUUID);
    m_importOperation = operation;

    const std::weak_ptr<QYImporter> weakSelf = weak_from_this();
    operation->setCompletionBlock([weakSelf, completionHandler] {
        executeOrDispatchAsyncOnMain([weakSelf, completionHandler] {
            const auto self = weakSelf.lock();
            const auto operation = self ? self->m_importOperation : nullptr;
            if (completionHandler) {
                // Unlike the file import, this handler gets no separate cancelled flag.
                completionHandler(operation && operation->success(),
                                  operation ? operation->error() : platform::Error(),
                                  operation ? operation->snippetsImported() : 0);
            }
            AnalyticsManager::shared().track(QStringLiteral("Import"), descriptionText(QYImportMode::GitHubGist));
        });
    });
    m_operationQueue.addOperation(operation);
    return true;
}

// The operation stays in the member after the request, so new imports are refused until it has
// really finished and its completion block can still read it.
void QYImporter::cancelOperation() {
    if (m_importOperation)
        m_importOperation->cancel();
}
