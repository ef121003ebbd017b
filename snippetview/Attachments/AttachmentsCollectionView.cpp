/*
 * Turns the key, mouse and drag events of a one-row list into calls on the controller, which holds
 * the items and decides about drops. For a drag, startDrag() gets the data, announces the row and
 * blocks in exec(). Meanwhile the enter, move and drop handlers ask the controller whether and
 * where the drag may land, and the session is ended after exec() returns. Moves and drops share
 * proposedRowAt(), so both use the same rule for the target row. The controller may be null, and
 * the handlers test it before use.
 */
#include "snippetview/Attachments/AttachmentsCollectionView.h"

#include "library/QYUserAttachment.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/Attachments/AttachmentsInsertionIndicatorView.h"
#include "snippetview/Attachments/AttachmentsViewItem.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

AttachmentsCollectionView::AttachmentsCollectionView(QWidget* parent) : QListView(parent) {
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setSpacing(4);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// The result lies between 0 and the row count. With 3 items, a point on the second gives 1 and a
// point that no item covers gives 3, which means append.
int AttachmentsCollectionView::proposedRowAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (index.isValid())
        return index.row(); // a drop onto an item goes before it
    return model() ? model()->rowCount() : 0;
}

void AttachmentsCollectionView::keyPressEvent(QKeyEvent* event) {
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (!m_controller || selected.isEmpty()) {
        QListView::keyPressEvent(event);
        return;
    }
    // The mask leaves out the keypad flag, so Delete on the numeric keypad still counts as a key
    // without modifiers.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        // One key press deletes at most one attachment, the first index of the selection, though
        // the selection mode allows several. The event is accepted even when no item is found, so
        // the key goes no further.
        if (AttachmentsViewItem* item = m_controller->itemAt(selected.first().row()))
            m_controller->deleteAttachment(item);
        event->accept();
        return;
    }
    // Handled before the base class, which has its own use for space in item views.
    if (event->text() == QLatin1String(" ")) {
        m_controller->toggleQuickLookPanel();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void AttachmentsCollectionView::focusOutEvent(QFocusEvent* event) {
    // Leaving the strip for another view of the window clears its selection; the item's menu and
    // other windows (the preview panel among them) leave it as it is.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        clearSelection();
    QListView::focusOutEvent(event);
}

void AttachmentsCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    // A double-click on empty space gets only the base handling.
    if (m_controller && indexAt(event->position().toPoint()).isValid())
        m_controller->toggleQuickLookPanel();
}

void AttachmentsCollectionView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    AttachmentsViewItem* item = m_controller && index.isValid() ? m_controller->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    QMenu* menu = item->makeContextMenu(this);
    // popup() returns while the menu is still open, so the menu has to free itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void AttachmentsCollectionView::startDrag(Qt::DropActions) {
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // A drag carries exactly one attachment.
    if (!m_controller || selected.size() != 1)
        return;
    const int row = selected.first().row();
    // Asked for before the session is announced: without data the drag ends here and the
    // controller has no session to close.
    QMimeData* data = m_controller->pasteboardWriter(row);
    if (!data)
        return;
    // The drag takes ownership of the data, and Qt deletes the drag object once it is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Has to come before exec(), because dragEnterEvent() accepts a drag only while the controller
    // reports dragging indexes.
    m_controller->draggingSessionWillBegin({row});
    // Runs its own event loop until the drag finishes, so the controller is tested again
    // afterwards. Copy is the default action; the strip's own handlers change it to a move.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (m_controller)
        m_controller->draggingSessionEnded();
}

void AttachmentsCollectionView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags of a strip: files from elsewhere are added with the add menu or a paste.
    if (m_controller && event->mimeData()->hasFormat(QYUserAttachment::PasteboardType) &&
        m_controller->draggingIndexes())
        event->acceptProposedAction();
    else
        event->ignore();
}

void AttachmentsCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    if (m_controller && m_controller->validateDrop(proposedRowAt(event->position().toPoint()))) {
        // Set explicitly because the proposed action can be the default copy from startDrag().
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void AttachmentsCollectionView::dragLeaveEvent(QDragLeaveEvent* event) {
    // proposedRowAt() cannot return -1, so this value tells the controller that the drag has no
    // target row any more.
    if (m_controller)
        m_controller->validateDrop(-1);
    QListView::dragLeaveEvent(event);
}

void AttachmentsCollectionView::dropEvent(QDropEvent* event) {
    // The row is worked out afresh from the drop point, not remembered from the last move.
    if (m_controller && m_controller->acceptDrop(proposedRowAt(event->position().toPoint()))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
