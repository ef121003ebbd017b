/*
 * Filters the URLs of a drag and runs the import of dropped files in a dialog. The pointer to the
 * current dialog doubles as the busy flag: it is set before the dialog opens and cleared when it
 * finishes.
 */
#include "exchange/UI/DragImportHelper.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/MainWindowProvider.h"

#include <QMimeData>

DragImportHelper::DragImportHelper(QObject* parent) : QObject(parent) {}

void DragImportHelper::appendDraggedItemURLs(const QMimeData& mimeData, QList<QUrl>& urls) {
    if (!mimeData.hasUrls())
        return;
    for (const QUrl& url : mimeData.urls()) {
        if (url.isValid())
            urls.append(url);
    }
}

bool DragImportHelper::canImportFromMimeData(const QMimeData& mimeData) {
    QList<QUrl> urls;
    appendDraggedItemURLs(mimeData, urls);
    for (const QUrl& url : urls) {
        if (dragimport::isImportable(url))
            return true;
    }
    return false;
}

void DragImportHelper::importItems(const QList<QUrl>& urls, const QString& folder) {
    if (m_progressWindowController) {
        QY_LOG(error, general,
               QStringLiteral("Cannot start drag-import becase there is already an import session!"));
        return;
    }
    const auto split = dragimport::splitURLs(urls);
    auto* controller = new DragImportProgressWindowController(MainWindowProvider::mainWindow());
    controller->urls = split.importable;
    controller->folder = folder;
    controller->skippedURLs = split.skipped;
    m_progressWindowController = controller;
    QPointer<DragImportHelper> weakSelf(this);
    // The comparison makes sure a finishing dialog clears only its own entry. Deletion is deferred
    // because the dialog is still emitting its signal here.
    connect(controller, &QDialog::finished, this, [weakSelf, controller] {
        if (weakSelf && weakSelf->m_progressWindowController == controller)
            weakSelf->m_progressWindowController = nullptr;
        controller->deleteLater();
    });
    // open returns at once, so windowDidLoad runs with the sheet already up; the URLs and folder
    // must be set before this.
    controller->open();
    controller->windowDidLoad();
}
