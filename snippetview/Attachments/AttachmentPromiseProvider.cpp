/*
 * Serves the data of a drag lazily: the text and the marker type are answered from memory, while a
 * request for the URL list goes through retrieveData to writePromisedFile, which puts the
 * attachment's bytes on disk and remembers the path. The attachment is not held; it is looked up
 * through the controller by row at the moment it is needed. A strip or item that has gone by then
 * yields an error text, which retrieveData logs before returning an empty value.
 */
#include "snippetview/Attachments/AttachmentPromiseProvider.h"

#include "QuilleryKit/Logging/Logger.h"
#include "library/QYAttachmentFile.h"
#include "library/QYSnippetPart.h"
#include "library/QYUserAttachment.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/Attachments/AttachmentsViewItem.h"
#include "snippetview/Attachments/PrivateTemporaryFolder.h"

#include <QDir>
#include <QUrl>

AttachmentPromiseProvider::AttachmentPromiseProvider(AttachmentsCollectionController* controller, int row,
                                                     const QString& pasteboardString)
    : m_controller(controller), m_row(row), m_pasteboardString(pasteboardString) {}

QString AttachmentPromiseProvider::fileName() const {
    AttachmentsViewItem* item = m_controller ? m_controller->itemAt(m_row) : nullptr;
    if (!item || !item->userAttachment())
        return QStringLiteral("Attachment");
    return item->userAttachment()->filename();
}

QStringList AttachmentPromiseProvider::formats() const {
    return {uriListType, QYUserAttachment::PasteboardType, QStringLiteral("text/plain")};
}

// Answers from the fixed list, so a drop target can test for URLs while hovering without causing
// the file to be written.
bool AttachmentPromiseProvider::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

std::optional<QString> AttachmentPromiseProvider::writePromisedFile(QString* error) const {
    // A receiver may ask for the URL list several times; later requests get the same file instead
    // of another folder and copy.
    if (m_writtenPath)
        return m_writtenPath;
    AttachmentsViewItem* item = m_controller ? m_controller->itemAt(m_row) : nullptr;
    const QYUserAttachment::Ptr attachment = item ? item->userAttachment() : nullptr;
    const QYAttachmentFile::Ptr file = attachment ? attachment->file() : nullptr;
    if (!file) {
        if (error)
            *error = QStringLiteral("Something went wrong (291).");
        return std::nullopt;
    }
    const std::optional<QByteArray> data = file->data();
    if (!data) {
        if (error)
            *error = QStringLiteral("The attachment cannot be found.");
        return std::nullopt;
    }
    // The display name is the user's: it becomes a file name only made safe, alone in a new folder.
    const std::optional<QString> folder = PrivateTemporaryFolder::freshFolder(QStringLiteral("Drags"), error);
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(QYSnippetPart::safeFilenameComponent(attachment->filename()));
    if (!PrivateTemporaryFolder::writeExclusively(path, *data, error))
        return std::nullopt;
    // Set only after the write has succeeded, so a failed attempt is tried again on the next
    // request.
    m_writtenPath = path;
    return path;
}

QVariant AttachmentPromiseProvider::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == QLatin1String("text/plain"))
        return m_pasteboardString;
    if (mimeType == QYUserAttachment::PasteboardType)
        return QByteArray();
    if (mimeType == uriListType) {
        QString error;
        const std::optional<QString> path = writePromisedFile(&error);
        if (!path) {
            QY_LOG(error, general, QStringLiteral("Failed to write a dragged attachment: ") + error);
            return {};
        }
        const QUrl url = QUrl::fromLocalFile(*path);
        // A request for raw bytes gets the text/uri-list form, one encoded URL ended by CRLF;
        // other requests get the variant list that QMimeData::urls() reads.
        if (type.id() == QMetaType::QByteArray)
            return url.toEncoded() + "\r\n";
        return QVariant(QList<QVariant>{url});
    }
    return QMimeData::retrieveData(mimeType, type);
}
