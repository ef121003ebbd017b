#include "browser/QYContentListTableView.h"

#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "browser/BrowserPanes.h"
#include "browser/QYSidebarViewController.h"
#include "snippetview/QYSnippetViewController.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>

QYContentListTableView::QYContentListTableView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void QYContentListTableView::keyPressEvent(QKeyEvent* event) {
    using namespace EventQuillery;
    const int code = virtualKeyCode(event);
    const int rows = model() ? model()->rowCount() : 0;
    if (code == 123) { // Left arrow, whatever the modifiers
        if (QYSidebarViewController* sidebar = BrowserPanes::sidebarViewController())
            sidebar->moveFocusToOutlineView();
        return;
    }
    if (code == 124) { // Right arrow
        if (QYSnippetViewController* snippetView = BrowserPanes::snippetViewController())
            snippetView->switchFocusToEditor();
        return;
    }
    if (rows > 0) {
        if (exclusivelyMatchKey(event, 126, Command)) {
            TableViewQuillery::selectRowAndScrollToVisibleAt(this, 0);
            return;
        }
        if (exclusivelyMatchKey(event, 125, Command)) {
            TableViewQuillery::selectRowAndScrollToVisibleAt(this, rows - 1);
            return;
        }
        if (exclusivelyMatchKey(event, 126, Option)) {
            TableViewQuillery::performScrollPageUpAndSelect(this);
            return;
        }
        if (exclusivelyMatchKey(event, 125, Option)) {
            TableViewQuillery::performScrollPageDownAndSelect(this);
            return;
        }
    }
    bool handled = false;
    emit keyPressed(event, &handled);
    if (!handled)
        QListView::keyPressEvent(event);
}

void QYContentListTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    m_clickedRow = index.isValid() ? index.row() : -1;
    // A right click on a row leaves the selection as it is: the menu decides its own target.
    if (event->button() == Qt::RightButton)
        return;
    QListView::mousePressEvent(event);
}

void QYContentListTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseDoubleClickEvent(event);
    emit doubleClickedRow(index.isValid() ? index.row() : -1);
}

void QYContentListTableView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        m_clickedRow = index.isValid() ? index.row() : -1;
    }
    QListView::contextMenuEvent(event);
}

void QYContentListTableView::focusInEvent(QFocusEvent* event) {
    viewport()->update();
    QListView::focusInEvent(event);
}

void QYContentListTableView::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QListView::focusOutEvent(event);
}

void QYContentListTableView::startDrag(Qt::DropActions supportedActions) {
    const QModelIndexList indexes = selectionModel()->selectedRows();
    if (indexes.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(indexes));
    // The dragged row as it looks, over a faint backing.
    const QRect rect = visualRect(indexes.first());
    QPixmap image = viewport()->grab(rect);
    drag->setPixmap(image);
    drag->setHotSpot(mapFromGlobal(QCursor::pos()) - rect.topLeft());
    drag->exec(supportedActions | Qt::CopyAction, Qt::CopyAction);
}
