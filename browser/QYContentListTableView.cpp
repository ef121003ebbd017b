#include "browser/QYContentListTableView.h"

#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "browser/BrowserPanes.h"
#include "browser/QYSidebarViewController.h"
#include "exchange/UI/DragImportHelper.h"
#include "exchange/UI/DragImportOverlayWindowController.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "snippetview/QYSnippetViewController.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

QYContentListTableView::QYContentListTableView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    // Drops are handled here (file imports), never by the model: the rows cannot be reordered.
    setDragDropMode(QAbstractItemView::DragDrop);
    setAcceptDrops(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list: it never scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
        // With no row selected, Down and Home both start at the first row (the current row may
        // be any, even the first one, which Home would then not move from).
        if ((exclusivelyMatchKey(event, 125) || exclusivelyMatchKey(event, 115)) &&
            (!selectionModel() || !selectionModel()->hasSelection())) {
            TableViewQuillery::selectRowAndScrollToVisibleAt(this, 0);
            return;
        }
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
    // The copy key copies the selected snippet, as Edit › Copy does here; the toolkit's own copy
    // would put the row's title on the clipboard instead.
    if (event->matches(QKeySequence::Copy)) {
        platform::MenuCommandRouter::shared().sendCommand(platform::CommandId::Copy, this);
        return;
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
    QPoint origin;
    const QPixmap image = draggingImage(indexes, &origin);
    // Rows that are not on screen have no cell to show: the system's default image then.
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - origin);
    }
    drag->exec(supportedActions | Qt::CopyAction, Qt::CopyAction);
}

QColor QYContentListTableView::draggingBackingColor(bool darkTheme) {
    return QColor::fromRgbF(1, 1, 1, darkTheme ? 0.1f : 0.5f);
}

QPixmap QYContentListTableView::draggingImage(const QModelIndexList& indexes, QPoint* origin) {
    // Each dragged row on screen as its cell draws it, unselected, over a faint white backing
    // of the row's size.
    QList<QPair<QModelIndex, QRect>> rows;
    QRect bounds;
    const QRect visible = viewport()->rect();
    for (const QModelIndex& index : indexes) {
        const QRect rect = visualRect(index);
        if (!rect.isValid() || !rect.intersects(visible))
            continue;
        rows.append({index, rect});
        bounds = bounds.united(rect);
    }
    if (rows.isEmpty())
        return {};
    const qreal scale = devicePixelRatioF();
    QPixmap image(bounds.size() * scale);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor backing = draggingBackingColor(Theme::current()->isDark());
    for (const auto& [index, rect] : rows) {
        const QRect local = rect.translated(-bounds.topLeft());
        painter.fillRect(local, backing);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = local;
        option.widget = nullptr; // drawn on its own: no selection, no focus
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    if (origin)
        *origin = bounds.topLeft();
    return image;
}

QString QYContentListTableView::dropTargetFolderUUID() {
    QYSidebarViewController* sidebar = BrowserPanes::sidebarViewController();
    const QYCategoryNode::Ptr node = sidebar ? sidebar->lastSelectedCategory() : nullptr;
    // A shortcut carries the UUID of the folder it points at.
    if (node && (node->isFolder() || node->isFolderShortcut()))
        return node->UUID();
    return QYCategoryNode::UncategorizedUUID;
}

DragImportHelper* QYContentListTableView::dragImportHelper() {
    if (!m_dragImportHelper)
        m_dragImportHelper = new DragImportHelper(this);
    return m_dragImportHelper;
}

bool QYContentListTableView::acceptsImportDrag(const QMimeData* mimeData) const {
    if (!mimeData || !QYDataCenter::hasValidLibrary())
        return false;
    // A sheet on our window or any modal window keeps drops out.
    if (QApplication::activeModalWidget())
        return false;
    bool offersFileURLs = false;
    for (const QString& type : DragImportHelper::pasteboardTypes())
        offersFileURLs = offersFileURLs || mimeData->hasFormat(type);
    if (!offersFileURLs)
        return false;
    return DragImportHelper::canImportFromMimeData(*mimeData);
}

void QYContentListTableView::dragEnterEvent(QDragEnterEvent* event) {
    // Our own rows dragged within the list are not imports.
    if (event->source() == this || !acceptsImportDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    dragImportHelper();
    showOverlay();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QYContentListTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_isShowingOverlay) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QYContentListTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    hideOverlay();
    event->accept();
}

void QYContentListTableView::dropEvent(QDropEvent* event) {
    hideOverlay();
    if (event->source() == this) {
        event->ignore();
        return;
    }
    // Every URL goes to the importer, which lists the files it skips.
    QList<QUrl> urls;
    DragImportHelper::appendDraggedItemURLs(*event->mimeData(), urls);
    const QString folder = dropTargetFolderUUID();
    QPointer<DragImportHelper> helper = dragImportHelper();
    // The drag source's own event loop ends first; the import sheet then opens on a quiet window.
    QTimer::singleShot(100, this, [helper, urls, folder] {
        if (helper)
            helper->importItems(urls, folder);
    });
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void QYContentListTableView::showOverlay() {
    if (m_isShowingOverlay || !window())
        return;
    if (!m_dragOverlay)
        m_dragOverlay = new DragImportOverlayWindowController(this);
    m_dragOverlay->showOver(this);
    m_isShowingOverlay = true;
}

void QYContentListTableView::hideOverlay() {
    if (m_isShowingOverlay && m_dragOverlay)
        m_dragOverlay->hide();
    m_isShowingOverlay = false;
}
