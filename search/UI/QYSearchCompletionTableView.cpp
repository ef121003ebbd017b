/*
 * Keeps a highlight of its own over a list that selects nothing, and moves it for both the
 * keyboard commands and the pointer. Nearly every move goes through tryToHighlightRow(), which
 * refuses rows the model does not mark selectable, so callers can simply try rows in turn. Group
 * jumps use a list of first rows that reloadData() rebuilds, so it has to run after each change of
 * the model's rows. A left press on a highlighted filter is announced through rowClicked.
 */
#include "search/UI/QYSearchCompletionTableView.h"

#include "search/UI/QYSearchCompletionWindow.h"

#include <QMouseEvent>

QYSearchCompletionTableView::QYSearchCompletionTableView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("searchCompletionTableView"));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would come just while a button is held, and hovering would not
    // highlight.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

int QYSearchCompletionTableView::rowCount() const {
    return model() ? model()->rowCount() : 0;
}

bool QYSearchCompletionTableView::shouldSelectRow(int row) const {
    if (!model() || row < 0 || row >= rowCount())
        return false;
    return model()->flags(model()->index(row, 0)).testFlag(Qt::ItemIsSelectable);
}

void QYSearchCompletionTableView::setHighlightedRowIndex(int row) {
    if (row == m_highlightedRowIndex)
        return;
    m_highlightedRowIndex = row;
    viewport()->update();
}

void QYSearchCompletionTableView::reloadData() {
    setHighlightedRowIndex(-1);
    viewport()->update();
    rebuildFirstRowInSectionIndexes();
}

void QYSearchCompletionTableView::rebuildFirstRowInSectionIndexes() {
    m_firstRowsOfSections.clear();
    const int count = rowCount();
    // Starts at 1 because each row is compared with the one before. For title, filter, filter,
    // separator, title, filter the result is 1 and 5.
    for (int row = 1; row < count; ++row)
        if (shouldSelectRow(row) && !shouldSelectRow(row - 1))
            m_firstRowsOfSections.append(row);
}

bool QYSearchCompletionTableView::tryToHighlightRow(int row) {
    if (!model() || row < 0 || row >= rowCount() || !shouldSelectRow(row))
        return false;
    // The comparison below needs the old highlight, so the scroll target is worked out before the
    // highlight changes. With no highlight (-1) the row itself is the target.
    int visibleRow = row;
    // Moving up onto the first filter of a group shows the group's title too.
    if (row > 0 && row < m_highlightedRowIndex && !shouldSelectRow(row - 1))
        visibleRow = row - 1;
    scrollTo(model()->index(visibleRow, 0));
    setHighlightedRowIndex(row);
    return true;
}

void QYSearchCompletionTableView::highlightNextRow() {
    const int current = m_highlightedRowIndex;
    if (current == -1) {
        tryToHighlightRow(1);
        return;
    }
    const int last = rowCount() - 1;
    if (current == last) {
        tryToHighlightRow(1);
        return;
    }
    // Refused rows are stepped over: from filter 2, with a separator at 3 and a title at 4, the
    // highlight lands on 5.
    for (int row = current + 1; row <= last; ++row)
        if (tryToHighlightRow(row))
            return;
}

void QYSearchCompletionTableView::highlightPreviousRow() {
    const int current = m_highlightedRowIndex;
    if (current == -1) {
        tryToHighlightRow(1);
        return;
    }
    // From the first filter the search wraps to the end of the list; otherwise it begins one row
    // up and passes over titles and separators.
    const int start = current == 1 ? rowCount() - 1 : current - 1;
    for (int row = start; row >= 0; --row)
        if (tryToHighlightRow(row))
            return;
}

void QYSearchCompletionTableView::advanceHighlightBySection() {
    const int current = m_highlightedRowIndex;
    if (current == -1) {
        tryToHighlightRow(1);
        return;
    }
    if (m_firstRowsOfSections.isEmpty())
        return;
    // The starts are ascending, so the first one beyond the highlight is the next group. Past the
    // last start it wraps to the first.
    for (int start : m_firstRowsOfSections)
        if (start > current) {
            tryToHighlightRow(start);
            return;
        }
    tryToHighlightRow(m_firstRowsOfSections.first());
}

void QYSearchCompletionTableView::recedeHighlightBySection() {
    const int current = m_highlightedRowIndex;
    if (current == -1) {
        tryToHighlightRow(1);
        return;
    }
    if (m_firstRowsOfSections.isEmpty())
        return;
    // From inside a group this goes to that group's own first filter. With starts 1 and 5, row 6
    // goes to 5, row 5 to 1, and row 1 wraps to 5.
    for (auto it = m_firstRowsOfSections.crbegin(); it != m_firstRowsOfSections.crend(); ++it)
        if (*it < current) {
            tryToHighlightRow(*it);
            return;
        }
    tryToHighlightRow(m_firstRowsOfSections.last());
}

void QYSearchCompletionTableView::moveToFirstRow() {
    tryToHighlightRow(1);
}

void QYSearchCompletionTableView::moveToLastRow() {
    if (m_highlightedRowIndex == -1) {
        tryToHighlightRow(1);
        return;
    }
    tryToHighlightRow(rowCount() - 1);
}

bool QYSearchCompletionTableView::isWindowActive() const {
    // The cast gives null when the list sits in some other kind of window, which then counts as
    // inactive.
    const auto* completionWindow = qobject_cast<const QYSearchCompletionWindow*>(window());
    return completionWindow && completionWindow->isActive();
}

void QYSearchCompletionTableView::pointerMovedTo(const QPoint& position) {
    if (!isWindowActive())
        return;
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        setHighlightedRowIndex(-1);
        return;
    }
    tryToHighlightRow(index.row());
}

void QYSearchCompletionTableView::mouseMoveEvent(QMouseEvent* event) {
    pointerMovedTo(event->position().toPoint());
}

void QYSearchCompletionTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Highlighting first lets a press without an earlier move pick its row. A press on a title
    // leaves the highlight elsewhere, so the check below drops it.
    pointerMovedTo(event->position().toPoint());
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && shouldSelectRow(index.row()) && index.row() == m_highlightedRowIndex)
        emit rowClicked(index.row(), event->modifiers());
}

void QYSearchCompletionTableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void QYSearchCompletionTableView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    setHighlightedRowIndex(-1);
}
