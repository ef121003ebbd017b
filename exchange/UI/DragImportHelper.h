#pragma once

#include "exchange/DragImportSupport.h"
#include "exchange/UI/DragImportProgressWindowController.h"

#include <QObject>
#include <QPointer>

class QMimeData;

// What a view that takes file drops for import uses: the types to accept, the dropped URLs, and
// importItems, which runs the import in a progress sheet on the main window. One helper per
// view; at most one drag import runs per helper.
class DragImportHelper : public QObject {
    Q_OBJECT
public:
    explicit DragImportHelper(QObject* parent = nullptr);

    static const QStringList& pasteboardTypes() { return dragimport::pasteboardTypes(); }
    // Appends the URLs a drag offers (its file-URL list) to `urls`.
    static void appendDraggedItemURLs(const QMimeData& mimeData, QList<QUrl>& urls);
    // Whether a drag offers at least one importable file.
    static bool canImportFromMimeData(const QMimeData& mimeData);

    // Starts the import of the importable URLs into `folder` (a folder UUID) and lists the others
    // as not imported; ignored, with an error in the log, while an earlier import's sheet is up.
    void importItems(const QList<QUrl>& urls, const QString& folder);

    DragImportProgressWindowController* progressWindowController() const {
        return m_progressWindowController;
    }

private:
    QPointer<DragImportProgressWindowController> m_progressWindowController;
};
