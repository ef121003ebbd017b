/*
 * Paints a row of tabs and turns mouse events into clicks, renames and a context menu for its
 * delegate, which is asked for titles and the active index at each paint. The list of column
 * widths is the shared state: painting, hit testing, scrolling and the placement of the rename
 * field go through rectOfColumn, which sums them. The length of that list decides how many columns
 * exist, so a change in the number of fragments has to be announced through
 * noteNumberOfPartsChanged.
 */
#include "snippetview/QYPartSelectorView.h"

#include "snippetview/QYPartSelectorDelegate.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

QYPartSelectorView::QYPartSelectorView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYPartSelectorView"));
    setMouseTracking(true);
    // The selector never takes the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    m_editor = new QLineEdit(this);
    m_editor->setAlignment(Qt::AlignCenter);
    m_editor->setFrame(false);
    m_editor->hide();
    connect(m_editor, &QLineEdit::editingFinished, this, [this] { endEditing(true); });
}

// With spacing 3, 500 pixels for 3 columns give 166 - 3 = 163 each; the first two use 332 and the
// last gets 500 - 332 - 3 = 165, so widths and gaps fill the 500. With 200 pixels the minimum
// wins: three columns of 120, wider than the space there is.
QList<int> QYPartSelectorView::distributedColumnWidths(int width, qint64 count, int spacing) {
    QList<int> widths;
    if (count <= 0)
        return widths;
    const int each = std::max<int>(minimumColumnWidth, int(width / count) - spacing);
    for (qint64 column = 0; column < count; ++column)
        widths.append(each);
    // The last column fits what remains of the width.
    int used = 0;
    for (qint64 column = 0; column + 1 < count; ++column)
        used += widths[column] + spacing;
    widths.last() = std::max(widths.last(), width - used - spacing);
    return widths;
}

int QYPartSelectorView::visibleWidth() const {
    // The strip itself may be wider than what is seen, because its minimum width follows its
    // columns; the parent's width is the space really on show.
    return parentWidget() ? parentWidget()->width() : width();
}

void QYPartSelectorView::noteNumberOfPartsChanged() {
    if (!m_menuAsked && m_delegate) {
        // Set before the answer is known, so a delegate that offers no menu is not asked again.
        m_menuAsked = true;
        m_menu = m_delegate->contextualMenuForEachSegment();
    }
    const qint64 count = m_delegate ? std::max<qint64>(0, m_delegate->numberOfParts()) : 0;
    // Titles may differ even when the count does not, so the tabs are still repainted.
    if (count == m_columnWidths.size()) {
        update();
        return;
    }
    while (m_columnWidths.size() < count)
        m_columnWidths.append(minimumColumnWidth);
    while (m_columnWidths.size() > count)
        m_columnWidths.removeLast();
    // The values appended above just give the list its length; the real widths are worked out
    // here.
    distributeColumnsApproximately();
}

void QYPartSelectorView::distributeColumnsApproximately() {
    m_columnWidths = distributedColumnWidths(visibleWidth(), m_columnWidths.size());
    int total = 0;
    for (int width : m_columnWidths)
        total += width + intercellSpacing;
    // Three columns at the minimum ask for 3 * (120 + 3) = 369 pixels; a narrower scroll area then
    // scrolls instead of squeezing them.
    setMinimumWidth(total);
    update();
}

void QYPartSelectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_columnWidths.isEmpty()) {
        const QList<int> widths = distributedColumnWidths(visibleWidth(), m_columnWidths.size());
        if (widths != m_columnWidths)
            m_columnWidths = widths;
    }
    if (isEditing())
        m_editor->setGeometry(rectOfColumn(m_editingColumn));
}

void QYPartSelectorView::scrollColumnToVisible(qint64 column) {
    auto scroll = [this, column] {
        const QRect rect = rectOfColumn(column);
        QWidget* viewport = parentWidget();
        auto* scrollArea = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
        if (rect.isNull() || !scrollArea)
            return;
        scrollArea->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2, 0);
    };
    scroll();
    // Columns just added widen the strip only when its scroll area lays out again: once more then.
    QTimer::singleShot(0, this, scroll);
}

double QYPartSelectorView::rowHeight() const {
    return m_delegate ? m_delegate->heightOfPartSelector(const_cast<QYPartSelectorView*>(this))
                      : double(defaultRowHeight);
}

QRect QYPartSelectorView::rectOfColumn(qint64 column) const {
    if (column < 0 || column >= m_columnWidths.size())
        return QRect();
    int x = 0;
    for (qint64 index = 0; index < column; ++index)
        x += m_columnWidths[index] + intercellSpacing;
    // The gap belongs to the column on its left, so neighbouring rectangles touch and a click
    // between two tabs still finds a column.
    return QRect(x, 0, m_columnWidths[column] + intercellSpacing, height());
}

qint64 QYPartSelectorView::columnAtPoint(const QPoint& point) const {
    for (qint64 column = 0; column < m_columnWidths.size(); ++column)
        if (rectOfColumn(column).contains(point))
            return column;
    return -1;
}

void QYPartSelectorView::setColumnWithMouseOver(qint64 column) {
    if (column == m_columnWithMouseOver)
        return;
    m_columnWithMouseOver = column;
    update();
}

void QYPartSelectorView::setActiveSegmentTextColor(const QColor& color) {
    m_activeText = color;
    update();
}

void QYPartSelectorView::setInactiveSegmentTextColor(const QColor& color) {
    m_inactiveText = color;
    update();
}

void QYPartSelectorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), m_inactiveBackground);
    // The starting value is neither -1 nor a real column; rectOfColumn answers a null rectangle
    // for it, and nothing is lit.
    if (m_columnWithMouseOver != -1) {
        const QColor light = m_mouseOverBackground.isValid() ? m_mouseOverBackground : m_inactiveBackground;
        painter.fillRect(rectOfColumn(m_columnWithMouseOver), light);
    }
    const qint64 active = m_delegate ? m_delegate->indexOfPartForHighlight() : -1;
    // Painted after the hover colour, so the active tab keeps its own colour under the pointer.
    painter.fillRect(rectOfColumn(active), m_activeBackground);
    QFont font = painter.font();
    font.setPointSizeF(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (qint64 column = 0; column < m_columnWidths.size(); ++column) {
        if (column == m_editingColumn)
            continue;
        const QRect cell = rectOfColumn(column).adjusted(4, 0, -4, 0);
        const QString title = m_delegate ? m_delegate->titleOfPartAtIndex(column) : QString();
        painter.setPen(column == active ? m_activeText : m_inactiveText);
        painter.drawText(cell, Qt::AlignCenter, metrics.elidedText(title, Qt::ElideMiddle, cell.width()));
    }
}

void QYPartSelectorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qint64 column = columnAtPoint(event->position().toPoint());
    if (column < 0)
        return;
    if (m_delegate)
        m_delegate->userDidClickPartAtIndex(column);
    update();
}

void QYPartSelectorView::mouseDoubleClickEvent(QMouseEvent* event) {
    const qint64 column = columnAtPoint(event->position().toPoint());
    if (column < 0 || event->button() != Qt::LeftButton)
        return;
    if (m_delegate && m_delegate->shouldBeginEditingPartAtIndex(column))
        beginEditingPartAtIndex(column);
}

void QYPartSelectorView::mouseMoveEvent(QMouseEvent* event) {
    setColumnWithMouseOver(columnAtPoint(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void QYPartSelectorView::leaveEvent(QEvent* event) {
    setColumnWithMouseOver(-1);
    QWidget::leaveEvent(event);
}

void QYPartSelectorView::contextMenuEvent(QContextMenuEvent* event) {
    // exec blocks until the menu closes, so the menu's actions can read clickedColumn while it
    // runs; afterwards it is -1 again.
    m_clickedColumn = columnAtPoint(event->pos());
    if (m_menu) {
        m_menu->exec(event->globalPos());
    }
    m_clickedColumn = -1;
}

void QYPartSelectorView::beginEditingPartAtIndex(qint64 index) {
    if (index < 0 || index >= m_columnWidths.size())
        return;
    m_editingColumn = index;
    m_editor->setText(m_delegate ? m_delegate->titleOfPartAtIndex(index) : QString());
    m_editor->setGeometry(rectOfColumn(index));
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->selectAll();
    update();
}

bool QYPartSelectorView::isEditing() const {
    return m_editingColumn >= 0;
}

void QYPartSelectorView::abortEditing() {
    endEditing(false);
}

void QYPartSelectorView::endEditing(bool commit) {
    if (m_editingColumn < 0)
        return;
    const qint64 column = m_editingColumn;
    // Cleared before the field is hidden: hiding a focused field ends its editing, which calls
    // endEditing(true) again. The check at the top then returns, so an aborted rename is not
    // committed after all.
    m_editingColumn = -1;
    m_editor->hide();
    // The fragment may have been removed during the rename.
    if (commit && m_delegate && column < m_columnWidths.size())
        m_delegate->setTitleForPartAtIndex(column, m_editor->text());
    update();
}
