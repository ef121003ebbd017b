#pragma once

#include <QListView>

// The snippet list's one-column table: its own keys (Left to the sidebar, Right into the editor,
// Ctrl+Up/Down to the first and last row, Alt+Up/Down by a page), a selection that switches
// colour with the focus, and the rows as drag sources.
class QYContentListTableView : public QListView {
    Q_OBJECT
public:
    explicit QYContentListTableView(QWidget* parent = nullptr);

    // The row of the last mouse press while the press (or its context menu) is handled; -1 when
    // the press was on empty space.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }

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

private:
    int m_clickedRow = -1;
};
