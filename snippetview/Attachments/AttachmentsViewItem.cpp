/*
 * Ties an attachment to the controller of its strip and carries out the menu's commands. Opening
 * and previewing both go through temporaryFileURL(), which finds or writes a copy on disk;
 * renaming, saving and deleting are passed to the controller with this item as argument. The
 * controller is held weakly and tested before each use, so those commands do nothing once it is
 * gone.
 */
#include "snippetview/Attachments/AttachmentsViewItem.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "library/QYAttachmentFile.h"
#include "services/AnalyticsManager.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/Attachments/PrivateTemporaryFolder.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QUrl>

AttachmentsViewItem::AttachmentsViewItem(QObject* parent) : QObject(parent) {}

AttachmentsViewItem::~AttachmentsViewItem() = default;

AttachmentsCollectionController* AttachmentsViewItem::parentController() const {
    return m_parentController.data();
}

void AttachmentsViewItem::configure(AttachmentsCollectionController* parentController,
                                    const QYUserAttachment::Ptr& userAttachment) {
    m_parentController = parentController;
    m_userAttachment = userAttachment;
}

void AttachmentsViewItem::prepareForReuse() {
    // The controller is kept; the next configure() replaces both. Until then temporaryFileURL()
    // fails with code 105.
    m_userAttachment.reset();
}

void AttachmentsViewItem::setSelected(bool selected) {
    // Stored before the hook runs, because overrides read isSelected() to choose their colours.
    m_selected = selected;
    selectionDidChange();
}

QMenu* AttachmentsViewItem::makeContextMenu(QWidget* parent) {
    // The actions are connected with the item as context. If the item is destroyed while the menu
    // is open, they are disconnected and their lambdas do not run on a dead object.
    auto* menu = new QMenu(parent);
    // Not localised: the titles are the same in every language.
    menu->addAction(QStringLiteral("Open"), this, [this] { openItem(); });
    menu->addAction(QStringLiteral("Rename"), this, [this] { renameItem(); });
    menu->addAction(QStringLiteral("Save As…"), this, [this] { saveItemAs(); });
    menu->addAction(QStringLiteral("Delete…"), this, [this] { deleteItem(); });
    return menu;
}

// Returns the path of an existing or newly written copy, or nothing with the reason in `error`,
// which may be null.
std::optional<QString> AttachmentsViewItem::temporaryFileURL(platform::Error* error) {
    if (!m_userAttachment) {
        if (error)
            *error = errorWithCode(105, QStringLiteral("Attachment cannot be found."));
        return std::nullopt;
    }
    QString reason;
    const std::optional<QString> folder = PrivateTemporaryFolder::folder(QStringLiteral("Attachments"), &reason);
    if (!folder) {
        if (error)
            *error = errorWithCode(105, reason);
        return std::nullopt;
    }
    // The name becomes part of a path below, so it is checked before it is joined to the folder.
    const QYAttachmentFile::Ptr file = m_userAttachment->file();
    // The stored file's own name: a UUID and an extension, never a name from outside.
    if (!file || !QYAttachmentFile::isSafeStoredFilename(file->filename())) {
        if (error)
            *error = errorWithCode(105, QStringLiteral("Attachment cannot be found."));
        return std::nullopt;
    }
    const QString path = QDir(*folder).filePath(file->filename());
    // An existing copy is returned without reading or comparing the stored data. A symbolic link
    // under this name does not count as a regular file.
    if (PrivateTemporaryFolder::isRegularFile(path))
        return path;
    const std::optional<QByteArray> data = file->data();
    // Read only when a copy has to be written. This failure has its own code, 292, unlike the
    // others here.
    if (!data) {
        if (error)
            *error = errorWithCode(292, QStringLiteral("The attachment cannot be found."));
        return std::nullopt;
    }
    // Fails if the name is already taken. With a symbolic link at the path, the first check
    // rejects it, the write refuses the name, the second check rejects it again, and the caller
    // gets code 105.
    if (!PrivateTemporaryFolder::writeExclusively(path, *data, &reason)) {
        // Another copy may have appeared meanwhile: that one is as good.
        if (PrivateTemporaryFolder::isRegularFile(path))
            return path;
        if (error)
            *error = errorWithCode(105, reason);
        return std::nullopt;
    }
    return path;
}

void AttachmentsViewItem::openAttachment() {
    platform::Error error;
    const std::optional<QString> path = temporaryFileURL(&error);
    if (!path) {
        QY_LOG(error, general, QStringLiteral("Failed to write item to temporary url for open: ") + error.localizedDescription());
        // A null window is passed when the controller has gone.
        presentModalForWindow(error, m_parentController ? m_parentController->window() : nullptr);
        return;
    }
    if (m_parentController)
        m_parentController->openURL(QUrl::fromLocalFile(*path));
    // Failures to make the copy return earlier, so they are not counted as opens.
    AnalyticsManager::shared().track(QStringLiteral("Attachment: Action"), QStringLiteral("open"), {});
}

std::optional<QString> AttachmentsViewItem::previewItemURL() {
    // The reason is dropped on purpose of the signature: the preview panel treats a missing path
    // as a case for its icon page.
    return temporaryFileURL(nullptr);
}

QString AttachmentsViewItem::previewItemTitle() const {
    return m_userAttachment ? m_userAttachment->customName() : QString();
}

void AttachmentsViewItem::openItem(QObject*) {
    // The sender is not used, here or in the three slots below; the menu calls them without one.
    openAttachment();
}

void AttachmentsViewItem::renameItem(QObject*) {
    if (m_parentController)
        m_parentController->renameAttachment(this);
}

void AttachmentsViewItem::saveItemAs(QObject*) {
    if (m_parentController)
        m_parentController->saveAttachmentAs(this);
}

void AttachmentsViewItem::deleteItem(QObject*) {
    // Nothing touches the item after this call, so the controller may let go of it while deleting.
    if (m_parentController)
        m_parentController->deleteAttachment(this);
}
