#pragma once

#include <QMimeData>
#include <QPointer>
#include <QStringList>

#include <optional>

class AttachmentsCollectionController;

// What a drag out of the attachments strip carries: a promise of the attachment as a file. The
// file is written the first time a receiver asks for the URL list, into a fresh folder of the
// user's private temporary folder, under the attachment's name made safe for a file name. The
// strip's own type (no data) marks drags that began in a strip; plain text is the display name.
class AttachmentPromiseProvider : public QMimeData {
    Q_OBJECT
public:
    static inline const QString uriListType = QStringLiteral("text/uri-list");

    AttachmentPromiseProvider(AttachmentsCollectionController* controller, int row, const QString& pasteboardString);

    int indexPath() const { return m_row; }
    QString pasteboardString() const { return m_pasteboardString; }
    // The file name of the promise: the attachment's filename, "Attachment" when it has gone.
    QString fileName() const;
    // Writes the promised file (once); its path, or nothing with the reason.
    std::optional<QString> writePromisedFile(QString* error = nullptr) const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<AttachmentsCollectionController> m_controller;
    int m_row;
    QString m_pasteboardString;
    mutable std::optional<QString> m_writtenPath;
};
