#pragma once

#include <QListView>

class AttachmentsCollectionController;

// The row of the attachments strip. Delete removes the selected item, space shows or hides the
// preview panel, leaving the strip clears the selection, and drags go through the controller.
class AttachmentsCollectionView : public QListView {
    Q_OBJECT
public:
    explicit AttachmentsCollectionView(QWidget* parent = nullptr);

    AttachmentsCollectionController* controller() const { return m_controller; }
    void setController(AttachmentsCollectionController* controller) { m_controller = controller; }
    // The row a drop at `position` goes before: the item under the point, count() past the end.
    int proposedRowAt(const QPoint& position) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AttachmentsCollectionController* m_controller = nullptr;
};
