/*
 * Sends the URLs to the file manager as one D-Bus call and, unless a normal reply comes back,
 * opens a location for the first URL only.
 */
#include "app/FileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace FileViewer {

void activateFileViewerSelectingURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    QStringList uris;
    for (const QUrl& url : urls)
        uris.append(url.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Blocks the calling thread for up to 3000 ms; an error or a timeout is not a ReplyMessage, so
    // both reach the fallback.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    const QUrl& first = urls.first();
    // For a local /a/b.txt this opens /a; a URL that is not local is opened itself.
    QDesktopServices::openUrl(first.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).absolutePath())
                                                  : first);
}

} // namespace FileViewer
