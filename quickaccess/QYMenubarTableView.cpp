/*
 * Turns mouse events on the list into row selection and signals. A left press selects and starts
 * the tracking, moves decide whether it has become a drag, and the release reports the click if it
 * has not. A double click ends the tracking, so its own release reports nothing more. The two
 * showing flags hold off selection by hovering and decide the emphasis of the selection.
 */
#include "quickaccess/QYMenubarTableView.h"

#include "QuilleryKit/UI/Categories/TableViewQuillery.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

QYMenubarTableView::QYMenubarTableView(QWidget* parent) : QTableView(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is held, and hovering could not
    // select.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void QYMenubarTableView::setShowingPopover(bool showing) {
    m_showingPopover = showing;
    // Neither the model nor the selection changes here, so the repaint with the new emphasis has
    // to be asked for.
    viewport()->update();
}

void QYMenubarTableView::setShowingSearchCompletion(bool showing) {
    m_showingSearchCompletion = showing;
    viewport()->update();
}

int QYMenubarTableView::rowAtPoint(const QPoint& point) const {
    // Outside the cells indexAt() gives an invalid index, whose row is -1.
    return indexAt(point).row();
}

void QYMenubarTableView::mousePressEvent(QMouseEvent* event) {
    // The base class gets the other buttons only; a left press is handled here alone, so the base
    // class does not act on it as well.
    if (event->button() != Qt::LeftButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressDragged = false;
    m_pressPosition = event->position().toPoint();
    const int row = rowAtPoint(m_pressPosition);
    if (row >= 0)
        TableViewQuillery::selectRowAt(this, row);
}

void QYMenubarTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // A press that became a drag is no click.
    if (m_pressDragged)
        return;
    // The row is the one under the release, not the press, and is -1 off the rows, so receivers
    // must expect that.
    emit singleAction(rowAtPoint(event->position().toPoint()), event->modifiers());
}

void QYMenubarTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The release of the second click is no further click.
    m_pressed = false;
    // The first click's release came before this event, so a receiver normally gets singleAction
    // first and then doubleAction.
    emit doubleAction(rowAtPoint(event->position().toPoint()));
}

void QYMenubarTableView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and 4
    // down is a drag. Moving back does not undo it.
    if (m_pressed && (position - m_pressPosition).manhattanLength() >= QApplication::startDragDistance())
        m_pressDragged = true;
    if (m_showingPopover || m_showingSearchCompletion)
        return;
    const int row = rowAtPoint(position);
    if (row >= 0 && !(m_pressed && m_pressDragged))
        TableViewQuillery::selectRowAt(this, row);
}

void QYMenubarTableView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAtPoint(event->pos());
    if (row < 0)
        return;
    emit rowActionsRequested(row, event->globalPos());
}

void QYMenubarTableView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Sent after the base class has scrolled, so rowAtPoint() already answers for the new
    // position.
    emit didScroll();
}
