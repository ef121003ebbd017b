#pragma once

#include <QColor>
#include <QListView>
#include <QPixmap>
#include <QPointer>

class DragImportHelper;
class DragImportOverlayWindowController;
class QMimeData;

// The snippet list's one-column table: its own keys (Left to the sidebar, Right into the editor,
// Ctrl+Up/Down to the first and last row, Alt+Up/Down by a page), a selection that switches
// colour with the focus, the rows as drag sources, and text files dropped from outside imported
// into the folder last selected in the sidebar.
class QYContentListTableView : public QListView {
    Q_OBJECT
public:
    explicit QYContentListTableView(QWidget* parent = nullptr);

    // The row of the last mouse press while the press (or its context menu) is handled; -1 when
    // the press was on empty space.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }

    // The folder dropped files go to: the sidebar's last selected folder (or the folder a shortcut
    // points at), else Uncategorized.
    static QString dropTargetFolderUUID();
    // Whether a drag from outside may be imported here now: a library is open, no sheet or modal
    // window is up, and the drag offers at least one text file.
    bool acceptsImportDrag(const QMimeData* mimeData) const;
    bool isShowingOverlay() const { return m_isShowingOverlay; }
    DragImportHelper* dragImportHelper();

    // The image of a drag of these rows: the rows on screen, each over a backing of white at
    // alpha 0.1 in a dark theme and 0.5 in a light one; null when none is on screen. `origin`
    // gets the image's top left in the viewport.
    QPixmap draggingImage(const QModelIndexList& indexes, QPoint* origin = nullptr);
    static QColor draggingBackingColor(bool darkTheme);

signals:
    // Return, Delete, Ctrl+F and the other keys the controller handles; `handled` set to true
    // consumes the key.
    void keyPressed(QKeyEvent* event, bool* handled);
    void doubleClickedRow(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showOverlay();
    void hideOverlay();

    int m_clickedRow = -1;
    QPointer<DragImportHelper> m_dragImportHelper;
    QPointer<DragImportOverlayWindowController> m_dragOverlay;
    bool m_isShowingOverlay = false;
};
