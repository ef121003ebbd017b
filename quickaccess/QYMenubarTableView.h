#pragma once

#include <QPoint>
#include <QTableView>

// The assistant's list of snippets. It never takes the keyboard focus (typing stays in the search
// field); the row under the pointer becomes the selected row while no preview popover or search
// completion window is open; scrolling is reported so that the preview closes.
//
// A click is reported on release, unless the press turned into a drag; a double click is reported
// on its second press. The right button asks for the row's actions.
//
// Main thread.
class QYMenubarTableView : public QTableView {
    Q_OBJECT
public:
    explicit QYMenubarTableView(QWidget* parent = nullptr);

    // Whether a preview popover or the search completion window is open: rows then draw their
    // selection unemphasized and hovering selects nothing.
    bool showingPopover() const { return m_showingPopover; }
    void setShowingPopover(bool showing);
    bool showingSearchCompletion() const { return m_showingSearchCompletion; }
    void setShowingSearchCompletion(bool showing);
    bool isEmphasized() const { return !m_showingPopover && !m_showingSearchCompletion; }

    // The row under a point of the viewport; -1 for none.
    int rowAtPoint(const QPoint& point) const;

signals:
    void singleAction(int row, Qt::KeyboardModifiers modifiers);
    void doubleAction(int row);
    void rowActionsRequested(int row, const QPoint& globalPosition);
    void didScroll();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPoint m_pressPosition;
    bool m_pressDragged = false;
    bool m_pressed = false;
    bool m_showingPopover = false;
    bool m_showingSearchCompletion = false;
};
