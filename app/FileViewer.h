#pragma once

#include <QList>
#include <QUrl>

// Shows files in the desktop's file manager.
namespace FileViewer {

// Asks the file manager to show the items selected (org.freedesktop.FileManager1.ShowItems);
// without one on the session bus, opens the folder of the first item instead.
void activateFileViewerSelectingURLs(const QList<QUrl>& urls);

} // namespace FileViewer
