// The snippet view's attachment steps: the strip and its delegate, adding files from the open
// panel or a paste (with the one-time question about optimising images), and the paste hook.

#include "snippetview/QYSnippetViewController.h"

#include "platform/appkit/Command.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "services/AnalyticsManager.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/Attachments/AttachmentsCollectionView.h"
#include "snippetview/Attachments/PrivateTemporaryFolder.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Carries files into the attachments of the displayed fragment and keeps the strip of attachments
// in step with them. Both ways in, the open panel and a paste, end as a list of URLs in
// performAddAttachmentsWithURLs, which may first ask about optimising images and then hands the
// list to addAttachments. There the data center turns the URLs into attachment files, and the
// fragment and the strip receive the longer list. Removals and reorderings travel the other way,
// from the strip through the delegate methods into the fragment. setUpAttachments has to run
// first, because it creates the strip controller that other methods use without a check.
QList<QUrl> runOpenPanel(QWidget* window) {
    QFileDialog panel(window);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setLabelText(QFileDialog::Accept, QYLocalizedString("Choose"));
    panel.setWindowTitle(QYLocalizedString("Attach files to the current fragment."));
    panel.setWindowModality(Qt::WindowModal);
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.selectedUrls();
}

} // namespace

// Needs m_addMenu, which buildMenus creates, so it has to run after that method. The item added
// here is then covered by the handler buildMenus connected, since that walks the menu's actions
// afresh at each opening.
void QYSnippetViewController::setUpAttachments() {
    auto* layout = new QVBoxLayout(m_attachmentBarContainer);
    layout->setContentsMargins(12, 5, 12, 5);
    auto* strip = new AttachmentsCollectionView(m_attachmentBarContainer);
    strip->setFixedHeight(24);
    layout->addWidget(strip);
    m_attachmentsController = new AttachmentsCollectionController(strip);
    m_attachmentsController->setDelegate(this);

    auto* add = new QAction(QYLocalizedString("Add Attachments…"), m_addMenu);
    platform::setCommand(add, platform::CommandId::SelectFileAttachments);
    connect(add, &QAction::triggered, this, [this] { selectFileAttachments(nullptr); });
    m_addMenu->addAction(add);

}

// Empties the strip before filling it, so with no fragment on display it stays empty. The scroll
// bar goes back to 0 so that a fragment is not shown at the scroll offset of the one before it.
void QYSnippetViewController::reloadAttachmentsStrip() {
    const QYSnippetPart::Ptr part = displayedPart();
    m_attachmentsController->setAttachments({}, false);
    m_attachmentsController->collectionView()->horizontalScrollBar()->setValue(0);
    if (part)
        m_attachmentsController->setAttachments(part->attachments(), false);
}

// ===== Adding =====

void QYSnippetViewController::selectFileAttachments(QObject*) {
    if (!window()) {
        QApplication::beep();
        return;
    }
    // m_openPanelRunner takes the place of the file dialog when it is set. An empty list means
    // that nothing was chosen, and ends the step without a message.
    const QList<QUrl> urls = m_openPanelRunner ? m_openPanelRunner(window()) : runOpenPanel(window());
    if (urls.isEmpty())
        return;
    // The adding starts from the event loop a quarter of a second later, when the local panel of
    // runOpenPanel has been destroyed. The target fragment is looked up only then, in
    // addAttachments, so the files go to the one on display at that moment.
    QPointer<QYSnippetViewController> self(this);
    QTimer::singleShot(250, this, [self, urls] {
        if (self)
            self->performAddAttachmentsWithURLs(urls, false);
    });
}

// Judges by the extension alone and never opens the file: "photo.png" is looked up as "x.png",
// whose first type is image/png, so the answer is true. No extension, or "psd", is answered with
// false before the lookup.
bool QYSnippetViewController::isImageFile(const QUrl& url) {
    const QString extension = QFileInfo(url.path()).suffix();
    if (extension.isEmpty() || extension == QLatin1String("psd"))
        return false;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension);
    return !types.isEmpty() && types.first().name().startsWith(QLatin1String("image/"));
}

// The question is due only while it has not been put before, optimising is off and at least one
// URL looks like an image. Adding two PDFs therefore leaves it pending, and a later PNG still
// brings it up.
bool QYSnippetViewController::shouldAskToOptimizeImages(const QList<QUrl>& urls) {
    if (SuppressibleAlertDefaults::shared().optimizeImagesPrompt() ||
        QYUserDefaults::standardUserDefaults().optimizeImages())
        return false;
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return isImageFile(url); });
}

void QYSnippetViewController::performAddAttachmentsWithURLs(const QList<QUrl>& urls, bool byPasting) {
    if (!window()) {
        QApplication::beep();
        return;
    }
    QYAttachmentFile::AnalyticsSource source;
    // The way in makes a difference only to the recorded source; pasted and chosen files are
    // handled alike from here on.
    source.kind = byPasting ? QYAttachmentFile::AnalyticsSource::pasteToEditor
                            : QYAttachmentFile::AnalyticsSource::addMenu;
    if (!shouldAskToOptimizeImages(urls)) {
        addAttachments(urls, source);
        return;
    }
    QMessageBox* alert = AlertQuillery::informative(
        QYLocalizedString("Automatically optimize images?"),
        QYLocalizedString("You can change this setting later in Preferences."),
        QYLocalizedString("Save Optimized Copy"), QYLocalizedString("Save Original"), this);
    // The alert runs while other events may be handled, so the view can be gone when the answer
    // arrives. The pointer is tested before any member is touched again.
    QPointer<QYSnippetViewController> self(this);
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    if (!self)
        return;
    // Any answer but the first button counts as keeping the original. The choice is stored before
    // addAttachments runs, so whatever reads the setting during the intake finds the new value.
    const bool optimize = response == AlertQuillery::FirstButtonReturn;
    QYUserDefaults::standardUserDefaults().setOptimizeImages(optimize);
    track(QStringLiteral("Attachment: Compress Image Prompt"), optimize ? QStringLiteral("true") : QStringLiteral("false"));
    // Set whichever button was chosen: from now on shouldAskToOptimizeImages answers false.
    SuppressibleAlertDefaults::shared().setOptimizeImagesPrompt(true);
    addAttachments(urls, source);
}

void QYSnippetViewController::addAttachments(const QList<QUrl>& urls, const QYAttachmentFile::AnalyticsSource& source) {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part || !window())
        return;
    // The batch is taken whole or not at all. Were the limit 10, eight attachments and two new
    // URLs would pass, while eight and three would be refused without adding any.
    if (urls.size() + part->attachments().size() > maximumAttachmentsPerFragment) {
        QMessageBox* alert = AlertQuillery::informative(
            QYLocalizedString("The number of attachments per fragment cannot exceed %ld.")
                .replace(QStringLiteral("%ld"), QString::number(maximumAttachmentsPerFragment)),
            QYLocalizedString("Please reduce the number of attachments for the fragment and try again."), this);
        m_alertRunner(alert);
        alert->deleteLater();
        return;
    }
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    if (!store)
        return;
    platform::Error error;
    const std::optional<QYDataCenter::AttachmentIntakeResult> pairs = store->createAttachmentFiles(urls, source, &error);
    // No value means that the intake failed, and the error is shown; an empty result means there
    // is nothing to add, and ends quietly.
    if (!pairs) {
        presentModalForWindow(error, window());
        return;
    }
    if (pairs->isEmpty())
        return;
    QList<QYUserAttachment::Ptr> attachments = part->attachments();
    QList<QYUserAttachment::Ptr> added;
    for (const auto& [url, file] : *pairs) {
        // Only the last extension goes: "a.b.c" shows "a.b".
        const QString fileName = QFileInfo(url.path()).fileName();
        // A dot at position 0 does not start an extension: ".env" keeps its whole name, as does
        // "README", where the search gives -1. A URL path ending in a slash has no file name and
        // falls back to "Attachment".
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        QString name = dot > 0 ? fileName.left(dot) : fileName;
        if (name.isEmpty())
            name = QStringLiteral("Attachment");
        // Each attachment gets a fresh UUID, so the same file added twice makes two entries that
        // can be removed one by one.
        auto attachment = std::make_shared<QYUserAttachment>(QUuid::createUuid(), name, file);
        attachments.append(attachment);
        added.append(attachment);
    }
    part->setAttachments(attachments);
    updateNotesArea();
    QPointer<AttachmentsCollectionController> strip(m_attachmentsController);
    // The new entries are selected from the controller's callback. The guarded pointer covers the
    // case that the controller is gone by the time it is called.
    m_attachmentsController->setAttachments(attachments, true, [strip, added] {
        if (strip)
            strip->selectAttachments(added);
    });
    sendSnippetContentUpdateEvents();
}

// ===== Pastes =====

QList<QUrl> QYSnippetViewController::fileURLsForPastedItems(const QVariantList& items) {
    // Keeps the order of the items. Local file URLs pass through, images become PNG files, and
    // everything else, remote URLs included, is left out; one item that fails does not stop the
    // others.
    QList<QUrl> urls;
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QUrl) {
            if (item.toUrl().isLocalFile())
                urls.append(item.toUrl());
            continue;
        }
        if (item.typeId() != QMetaType::QImage && item.typeId() != QMetaType::QPixmap)
            continue;
        const QImage image = item.value<QImage>();
        if (image.isNull())
            continue;
        // The image is encoded in memory first, so one that cannot be encoded leaves no folder
        // behind.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            continue;
        // A pasted image gets a folder of its own in the user's private temporary folder.
        QString error;
        const std::optional<QString> folder = PrivateTemporaryFolder::freshFolder(QStringLiteral("PastedGraphics"), &error);
        const QString path = folder ? QDir(*folder).filePath(QStringLiteral("PastedGraphics.png")) : QString();
        // The folder is tested first: without one the path is empty, and the short circuit keeps
        // the write from being tried.
        if (!folder || !PrivateTemporaryFolder::writeExclusively(path, png, &error)) {
            QY_LOG(error, general, QStringLiteral("Failed to write a pasted image: ") + error);
            continue;
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

bool QYSnippetViewController::textViewDidPasteAttachmentItems(QYSyntaxHighlightedTextView*, const QVariantList& items) {
    const QList<QUrl> urls = fileURLsForPastedItems(items);
    if (urls.isEmpty())
        return false;
    // The true that follows says that the paste held files or images, not that they were attached:
    // the steps behind this call can still refuse them.
    performAddAttachmentsWithURLs(urls, true);
    return true;
}

// ===== The strip's delegate =====

bool QYSnippetViewController::attachmentsCollectionControllerShouldRemoveAttachments(
    AttachmentsCollectionController*, const QList<QYUserAttachment::Ptr>& attachments) {
    // This fragment is kept for comparison after the alert, because the selection may change while
    // the question is open.
    const QYSnippetPart::Ptr part = displayedPart();
    if (!m_displayedSnippet || !part) {
        QApplication::beep();
        return false;
    }
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to delete the selected attachment?"),
        AlertQuillery::standardCannotUndoText(), AlertQuillery::deleteButtonTitle(),
        AlertQuillery::cancelButtonTitle(), this);
    QPointer<QYSnippetViewController> self(this);
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    if (!self || response != AlertQuillery::FirstButtonReturn || displayedPart() != part)
        return false;
    // Entries are matched by UUID, not by pointer, so another object for the same attachment is
    // recognised too. Null entries in the request match nothing.
    QList<QYUserAttachment::Ptr> remaining;
    for (const QYUserAttachment::Ptr& attachment : part->attachments()) {
        const bool removed = std::any_of(attachments.begin(), attachments.end(), [&](const QYUserAttachment::Ptr& gone) {
            return gone && gone->uuid() == attachment->uuid();
        });
        if (!removed)
            remaining.append(attachment);
    }
    part->setAttachments(remaining);
    sendSnippetContentUpdateEvents();
    // With the last attachment gone the notes area is updated from the event loop, after this
    // method has given its answer to the controller that is waiting for it.
    if (remaining.isEmpty())
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->updateNotesArea();
        });
    return true;
}

void QYSnippetViewController::attachmentsCollectionControllerDidRenameAttachment(AttachmentsCollectionController*,
                                                                                const QYUserAttachment::Ptr&,
                                                                                const QString&) {
    sendSnippetContentUpdateEvents();
}

void QYSnippetViewController::attachmentsCollectionControllerDidReorderAttachments(
    AttachmentsCollectionController*, const QList<QYUserAttachment::Ptr>& attachments) {
    // The given list replaces the fragment's list as a whole, so it has to hold every attachment
    // in its new order; one left out would be dropped.
    if (const QYSnippetPart::Ptr part = displayedPart())
        part->setAttachments(attachments);
    sendSnippetContentUpdateEvents();
}
