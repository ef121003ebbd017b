#pragma once

#include <QList>
#include <QListView>

// The list of the search completion window. The window never takes the keyboard focus, so the
// list keeps a highlight of its own apart from the selection, moved by the search field's
// commands and by the pointer. The highlight only lands on rows the model marks selectable
// (filters), never on group titles or separators; it moves row by row or group by group, wraps
// at both ends, and is cleared by every reload.
//
// Row 0 is always a group title, so row 1 is the first filter of the list.
class QYSearchCompletionTableView : public QListView {
    Q_OBJECT
public:
    explicit QYSearchCompletionTableView(QWidget* parent = nullptr);

    int highlightedRowIndex() const { return m_highlightedRowIndex; }
    void setHighlightedRowIndex(int row);
    // Call after the model changed its rows: clears the highlight and finds the groups again.
    void reloadData();

    void highlightNextRow();
    void highlightPreviousRow();
    void advanceHighlightBySection();
    void recedeHighlightBySection();
    void moveToFirstRow();
    void moveToLastRow();
    // Highlights the row and scrolls it (or, moving up onto a group's first filter, the group's
    // title) into view; false, changing nothing, for a row that cannot be highlighted.
    bool tryToHighlightRow(int row);
    void rebuildFirstRowInSectionIndexes();
    // The first filter of each run of filters, ascending.
    QList<int> firstRowInSectionIndexes() const { return m_firstRowsOfSections; }

    int rowCount() const;
    bool shouldSelectRow(int row) const;

    // The pointer moved to `position` (viewport coordinates). Only while the completion window is
    // open (not fading out): a filter row under the pointer is highlighted, empty space clears
    // the highlight, a title or separator leaves it.
    void pointerMovedTo(const QPoint& position);

signals:
    // A click picked the filter of that row.
    void rowClicked(int row, Qt::KeyboardModifiers modifiers);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isWindowActive() const;

    int m_highlightedRowIndex = -1;
    QList<int> m_firstRowsOfSections;
};
