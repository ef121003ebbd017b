#pragma once

#include "library/QYUserAttachment.h"
#include "snippetview/Attachments/QYAttachmentsCollectionControllerDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AttachmentsCollectionView;
class AttachmentsInsertionIndicatorView;
class AttachmentsListModel;
class AttachmentsViewItem;
class QMimeData;
class QWidget;

// The attachments strip of the snippet view: a horizontal row of items, one per attachment of the
// displayed fragment. It keeps the list shown, sizes and selects the items, shows the selection in
// the preview panel, lets an item be dragged out as a file or to another place in the row, and
// runs the Rename, Save As and Delete flows of an item. It changes the model only by renaming;
// removals and new orders are its delegate's to store.
class AttachmentsCollectionController : public QObject {
    Q_OBJECT
public:
    enum class ItemStyle { compact = 0 };
    static inline const QString sectionIdentifier = QStringLiteral("Section");

    explicit AttachmentsCollectionController(AttachmentsCollectionView* collectionView);
    ~AttachmentsCollectionController() override;

    AttachmentsCollectionView* collectionView() const { return m_collectionView; }
    QYAttachmentsCollectionControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(QYAttachmentsCollectionControllerDelegate* delegate) { m_delegate = delegate; }
    ItemStyle style() const { return m_style; }
    void setStyle(ItemStyle style) { m_style = style; }

    QList<QYUserAttachment::Ptr> attachments() const { return m_attachments; }
    void setAttachments(const QList<QYUserAttachment::Ptr>& attachments, bool animated = false,
                        std::function<void()> completion = {});
    void applySnapshot(bool animated, std::function<void()> completion = {});
    // Selects those of the attachments that are shown, focusing the strip and scrolling them in.
    void selectAttachments(const QList<QYUserAttachment::Ptr>& attachments);
    QList<QYUserAttachment::Ptr> selectedAttachments() const;

    void deleteAttachment(AttachmentsViewItem* item);
    void renameAttachment(AttachmentsViewItem* item);
    void saveAttachmentAs(AttachmentsViewItem* item);

    // The item of a row (null outside the list) and the first selected one.
    AttachmentsViewItem* itemAt(int row) const;
    AttachmentsViewItem* firstSelectedItem() const;
    int count() const { return int(m_attachments.size()); }
    // Width: the name in the 12-point system font + 36 (+ up to 0.1 so equal names never tie);
    // height 24.
    QSizeF itemSize(int row) const;

    // ---- Dragging ----
    // What a drag of the row carries: the promised file, the strip's own type and the name.
    QMimeData* pasteboardWriter(int row);
    void draggingSessionWillBegin(const QList<int>& rows);
    void draggingSessionEnded();
    std::optional<QList<int>> draggingIndexes() const { return m_draggingIndexes; }
    // A drop proposed before `proposedRow` (count() for past the end): whether it is a move; shows
    // or removes the insertion indicator.
    bool validateDrop(int proposedRow);
    bool acceptDrop(int proposedRow);
    AttachmentsInsertionIndicatorView* insertionIndicatorView();
    bool isShowingInsertionIndicator() const;

    // ---- Preview panel ----
    void toggleQuickLookPanel();

    // ---- Seams ----
    QWidget* window() const;
    // The rename prompt (current name → the typed text, nothing when dismissed).
    void setNamePrompt(std::function<std::optional<QString>(QWidget* window, const QString& current)> prompt) {
        m_namePrompt = std::move(prompt);
    }
    // The save panel (proposed name, extension → chosen path, empty when cancelled).
    void setSavePathPrompt(std::function<QString(QWidget* window, const QString& proposed, const QString& extension)> prompt) {
        m_savePathPrompt = std::move(prompt);
    }
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }
    bool openURL(const QUrl& url);

    // The rename's cleaning: no line breaks or "/", spaces and tabs trimmed, at most 128 characters.
    static QString cleanedName(const QString& text);

signals:
    void selectionChanged();

private:
    void rebuildItems();
    int rowOf(const QYUserAttachment::Ptr& attachment) const;

    AttachmentsCollectionView* m_collectionView;
    QYAttachmentsCollectionControllerDelegate* m_delegate = nullptr;
    ItemStyle m_style = ItemStyle::compact;
    QList<QYUserAttachment::Ptr> m_attachments;
    QList<AttachmentsViewItem*> m_items;
    AttachmentsListModel* m_model = nullptr;
    std::optional<QList<int>> m_draggingIndexes;
    QPointer<AttachmentsInsertionIndicatorView> m_insertionIndicatorView;
    std::function<std::optional<QString>(QWidget*, const QString&)> m_namePrompt;
    std::function<QString(QWidget*, const QString&, const QString&)> m_savePathPrompt;
    std::function<bool(const QUrl&)> m_urlOpener;
};
